#pragma once

// Draws a seven-segment display with GDI from the shared segment shapes.

#include "segments.h"

#include <windows.h>

#include <string_view>

// Paints the two digits of text into dc, the first cell's top-left corner at origin; each segment
// is outlined with a pen outline pixels wide (one at 96 dpi), so that a segment of no thickness
// still scales with the screen.
void paintDigits(HDC dc, POINT origin, const DigitShape &shape, int digitSpacing,
                 std::string_view text, COLORREF lit, COLORREF unlit, int outline = 1);
