// The least a Win32 clock does, for the benchmark to measure Dorvex against: a window that paints
// the local time as text, every second from a one-second SetTimer.

#include <windows.h>

#include <cwchar>

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        // Only marks the window stale; WM_PAINT draws the text. FALSE skips the background erase,
        // as DrawTextW fills behind the new characters itself.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also validates the update region; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t text[16];
        swprintf(text, 16, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
        RECT client;
        GetClientRect(window, &client);
        DrawTextW(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        // Makes GetMessageW return 0, which ends the loop in wWinMain.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW form = {};
    form.lpfnWndProc = windowProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A window class takes a system colour as its index plus one in place of a brush handle.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    form.lpszClassName = L"FloorClock";
    RegisterClassW(&form);
    // A popup without a border has no frame, so the client area is the full 108 by 98.
    HWND window = CreateWindowExW(0, form.lpszClassName, L"Win32 floor", WS_POPUP | WS_VISIBLE, 300,
                                  40, 108, 98, nullptr, nullptr, instance, nullptr);
    SetTimer(window, 1, 1000, nullptr);
    MSG msg;
    // The comparison with 0 also ends the loop on -1, which GetMessageW returns on an error.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
