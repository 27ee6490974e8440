#pragma once

// The seven-segment digits as plain data: which segments each character lights, and the shape of
// each segment in a digit cell, for any painter to fill.

#include <array>
#include <cstdint>

// Segments a (top), b (upper right), c (lower right), d (bottom), e (lower left), f (upper left)
// and g (middle) as bits 0 to 6.
enum Segment : std::uint8_t {
    SegA = 1,
    SegB = 2,
    SegC = 4,
    SegD = 8,
    SegE = 16,
    SegF = 32,
    SegG = 64
};

// The lit segments of a character; anything but a decimal digit is blank.
std::uint8_t segmentsFor(char32_t c);

// Every display has two digits; characters of its text fill them from the left, and a digit
// without a character shows all its segments unlit.
inline constexpr int DigitCount = 2;

// The size of a digit cell and how its segments are drawn in it, in pixels.
struct DigitShape
{
    int width = 10;
    int height = 20;
    int thickness = 0; // of a segment; 0 still leaves a one-pixel line
    int gap = 0; // between neighbouring segments

    bool operator==(const DigitShape &) const = default;
};

struct SegmentPoint
{
    int x = 0;
    int y = 0;

    bool operator==(const SegmentPoint &) const = default;
};

// A segment is a hexagon along its centre line, its corners at pixel centres.
using SegmentPolygon = std::array<SegmentPoint, 6>;

// Segments a to g of a digit whose cell's top-left corner is at (0, 0). Each is filled and
// outlined with a one-pixel pen in its colour, so the outline reaches half a pixel beyond the
// corners; the unlit ones are painted first, so that lit ones own the corners they share.
std::array<SegmentPolygon, 7> segmentPolygons(const DigitShape &shape);

// The window's three displays: their digits and the space between the two.
struct DisplayShape
{
    DigitShape digit;
    int spacing = 2;
};
inline constexpr DisplayShape HoursShape = {{20, 30, 2, 2}, 2};
inline constexpr DisplayShape MinutesShape = {{10, 20, 0, 2}, 2};
inline constexpr DisplayShape SecondsShape = {{7, 10, 0, 0}, 1};

// The left edge of digit cell index, the cells laid out from the display's left edge.
constexpr int digitLeft(int index, int digitWidth, int digitSpacing)
{
    return index * (digitWidth + digitSpacing);
}

// The width of a display that takes the size of its digits.
constexpr int displayWidth(int digitWidth, int digitSpacing)
{
    return DigitCount * digitWidth + (DigitCount - 1) * digitSpacing;
}
