#include "segments.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>

TEST_CASE("the segments each character lights")
{
    const char *const lit[]
        = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
    for (int digit = 0; digit <= 9; ++digit) {
        CAPTURE(digit);
        std::string segments;
        for (int s = 0; s < 7; ++s) {
            if (segmentsFor(U'0' + char32_t(digit)) & (1 << s))
                segments += char('a' + s);
        }
        CHECK(segments == lit[digit]);
    }
    for (char32_t blank : {U' ', U'/', U':', U'a', U'\0', U'\u0660'})
        CHECK(segmentsFor(blank) == 0);
}

// The hours', minutes' and seconds' digits: every segment inside its cell, each where its name
// puts it, and the two digits side by side from the left edge.
TEST_CASE("the segments' shapes in the displays' cells")
{
    for (const DisplayShape &display : {HoursShape, MinutesShape, SecondsShape}) {
        const DigitShape &shape = display.digit;
        CAPTURE(shape.width);
        const auto polygons = segmentPolygons(shape);
        for (const SegmentPolygon &polygon : polygons) {
            for (const SegmentPoint &p : polygon) {
                CHECK(p.x >= 0);
                CHECK(p.x < shape.width);
                CHECK(p.y >= 0);
                CHECK(p.y < shape.height);
            }
        }
        const auto centre = [&](int s) {
            const auto &p = polygons[s];
            const auto [left, right] = std::ranges::minmax(p, {}, &SegmentPoint::x);
            const auto [top, bottom] = std::ranges::minmax(p, {}, &SegmentPoint::y);
            return SegmentPoint {(left.x + right.x) / 2, (top.y + bottom.y) / 2};
        };
        const int middle = (shape.height - 1) / 2;
        CHECK(centre(0).y < middle); // a on top
        CHECK(centre(3).y > middle); // d at the bottom
        CHECK(centre(6).y == middle); // g in the middle
        CHECK(centre(1).x > shape.width / 2); // b and c on the right
        CHECK(centre(2).x > shape.width / 2);
        CHECK(centre(4).x < shape.width / 2); // e and f on the left
        CHECK(centre(5).x < shape.width / 2);
        CHECK(centre(1).y < middle); // b and f above c and e
        CHECK(centre(5).y < middle);
        CHECK(centre(2).y > middle);
        CHECK(centre(4).y > middle);
    }
    CHECK(digitLeft(0, 20, 2) == 0);
    CHECK(digitLeft(1, 20, 2) == 22);
    CHECK(displayWidth(20, 2) == 42);
    CHECK(displayWidth(10, 2) == 22);
    CHECK(displayWidth(7, 1) == 15);
}
