/*
 * Gives the lit segments of a character as bits and the outlines of a digit's segments as
 * hexagons. Both follow the order a to g, so bit i of segmentsFor tells whether polygon i of
 * segmentPolygons is lit; a change of order in one needs the same in the other.
 */
#include "segments.h"

std::uint8_t segmentsFor(char32_t c)
{
    static constexpr std::array<std::uint8_t, 10> digits = {
        SegA | SegB | SegC | SegD | SegE | SegF, // 0
        SegB | SegC, // 1
        SegA | SegB | SegD | SegE | SegG, // 2
        SegA | SegB | SegC | SegD | SegG, // 3
        SegB | SegC | SegF | SegG, // 4
        SegA | SegC | SegD | SegF | SegG, // 5
        SegA | SegC | SegD | SegE | SegF | SegG, // 6
        SegA | SegB | SegC, // 7
        SegA | SegB | SegC | SegD | SegE | SegF | SegG, // 8
        SegA | SegB | SegC | SegD | SegF | SegG, // 9
    };
    return c >= U'0' && c <= U'9' ? digits[c - U'0'] : 0;
}

std::array<SegmentPolygon, 7> segmentPolygons(const DigitShape &shape)
{
    // Integer halves: a thickness of 0 or 1 makes half 0, and the hexagon shrinks to a line. A 20
    // by 30 cell with thickness 2 and gap 2 has half 1, inset 1, right 18, middle 14 and bottom
    // 28.
    const int half = shape.thickness / 2;
    const int inset = shape.gap / 2;
    const int right = shape.width - 1 - half;
    const int top = half;
    const int middle = (shape.height - 1) / 2;
    const int bottom = shape.height - 1 - half;

    auto horizontal = [&](int y) {
        const int x0 = half + inset, x1 = right - inset;
        return SegmentPolygon {{{x0, y},
                                {x0 + half, y - half},
                                {x1 - half, y - half},
                                {x1, y},
                                {x1 - half, y + half},
                                {x0 + half, y + half}}};
    };
    // In that cell segment b runs from y 2 to 13 and c from 15, which leaves the gap at the
    // middle.
    auto vertical = [&](int x, int y0, int y1) {
        y0 += inset;
        y1 -= inset;
        return SegmentPolygon {{{x, y0},
                                {x + half, y0 + half},
                                {x + half, y1 - half},
                                {x, y1},
                                {x - half, y1 - half},
                                {x - half, y0 + half}}};
    };
    return {
        horizontal(top), // a
        vertical(right, top, middle), // b
        vertical(right, middle, bottom), // c
        horizontal(bottom), // d
        vertical(half, middle, bottom), // e
        vertical(half, top, middle), // f
        horizontal(middle), // g
    };
}
