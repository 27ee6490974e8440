#include "segment_painter.h"

#include "gdi.h"

#include <algorithm>
#include <climits>

void paintDigits(HDC dc, POINT origin, const DigitShape &shape, int digitSpacing,
                 std::string_view text, COLORREF lit, COLORREF unlit, int outline)
{
    const auto polygons = segmentPolygons(shape);
    const Pen litPen(CreatePen(PS_SOLID, outline, lit)),
        unlitPen(CreatePen(PS_SOLID, outline, unlit));
    const Brush litBrush(CreateSolidBrush(lit)), unlitBrush(CreateSolidBrush(unlit));
    const HGDIOBJ oldPen = SelectObject(dc, unlitPen.get());
    const HGDIOBJ oldBrush = SelectObject(dc, unlitBrush.get());
    for (int digit = 0; digit < DigitCount; ++digit) {
        const std::uint8_t segments
            = digit < int(text.size()) ? segmentsFor(char32_t(text[digit])) : 0;
        const int left = origin.x + digitLeft(digit, shape.width, digitSpacing);
        // A digit's segments lie within its cell and their outline's width around it: one
        // outside the area being painted is left.
        const RECT cell = {left - outline, origin.y - outline, left + shape.width + outline,
                           origin.y + shape.height + outline};
        if (!RectVisible(dc, &cell))
            continue;
        // Unlit first, so that lit segments own the corners they share.
        for (bool litPass : {false, true}) {
            SelectObject(dc, litPass ? litPen.get() : unlitPen.get());
            SelectObject(dc, litPass ? litBrush.get() : unlitBrush.get());
            for (int s = 0; s < 7; ++s) {
                if (bool(segments & (1 << s)) != litPass)
                    continue;
                POINT corners[6];
                RECT reach = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
                for (int i = 0; i < 6; ++i) {
                    corners[i] = {left + polygons[s][i].x, origin.y + polygons[s][i].y};
                    reach = {std::min(reach.left, corners[i].x), std::min(reach.top, corners[i].y),
                             std::max(reach.right, corners[i].x),
                             std::max(reach.bottom, corners[i].y)};
                }
                // A neighbour's cell reaches a little into the area a tick repaints: of that
                // digit only the segments whose outline reaches the area are drawn.
                InflateRect(&reach, outline + 1, outline + 1);
                if (RectVisible(dc, &reach))
                    Polygon(dc, corners, 6);
            }
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}
