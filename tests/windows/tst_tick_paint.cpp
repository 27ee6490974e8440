// A tick repaints only what changed: the screen after each tick must equal a repaint of the whole
// panel, through minute, hour and colour changes and a countdown, at 100 %, 150 % and 200 %.

#include <doctest/doctest.h>

#include "fake_services.h"
#include "form1.h"

#include <vector>

namespace {

// The panel's pixels as they are on screen now.
std::vector<COLORREF> pixels(HWND panel)
{
    RECT client;
    GetClientRect(panel, &client);
    std::vector<COLORREF> seen;
    HDC dc = GetDC(panel);
    HDC copy = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto *words = static_cast<const COLORREF *>(bits);
    seen.assign(words, words + client.right * client.bottom);
    SelectObject(copy, old);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(panel, dc);
    return seen;
}

} // namespace

TEST_CASE("each tick's partial repaint equals a repaint of the whole panel")
{
    for (UINT dpi : {96u, 144u, 192u}) {
        CAPTURE(dpi);
        FakeServices system;
        FixedOffsetZone zone;
        system.setTime(9, 58, 50);
        TForm1 form(GetModuleHandleW(nullptr), system, zone);
        form.show(SW_SHOWNOACTIVATE);
        const RECT suggested = {0, 0, 108 * int(dpi) / 96, 98 * int(dpi) / 96};
        SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        HWND panel = GetParent(form.control(layout::ChId));
        // Armed for 10:00, so that the countdown's red comes and goes with the ticks.
        SendMessageW(form.control(layout::ChId), CB_SETCURSEL, 10, 0);
        SendMessageW(panel, WM_COMMAND, MAKEWPARAM(layout::ChId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(form.control(layout::ChId)));
        SendMessageW(form.control(layout::CshutId), BM_CLICK, 0, 0);
        UpdateWindow(panel);
        int differing = 0;
        for (int s = 58 * 60 + 50; s <= 60 * 60 + 12; ++s) {
            system.setTime(9 + s / 3600, (s / 60) % 60, s % 60);
            form.Timer1Timer();
            UpdateWindow(panel);
            const auto partial = pixels(panel);
            InvalidateRect(panel, nullptr, TRUE);
            UpdateWindow(panel);
            differing += partial != pixels(panel);
        }
        CHECK(differing == 0);
    }
}
