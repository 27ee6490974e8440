// Another program's window that looks like the clock's to a search by class and title: class
// "TForm1", title "Dorvex", hidden. Prints "ready" once it is there, then every message it gets
// from another program (a registered message) and every time it is shown, so that a test can
// tell that nothing reached it.

#include <windows.h>

#include <cstdio>

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= 0xC000 && message <= 0xFFFF) {
        wchar_t name[128] = {};
        GetClipboardFormatNameW(message, name, 128);
        wprintf(L"message %ls\n", name);
        fflush(stdout);
    }
    if (message == WM_SHOWWINDOW && wParam) {
        wprintf(L"shown\n");
        fflush(stdout);
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

int wmain()
{
    WNDCLASSW form = {};
    form.lpfnWndProc = windowProc;
    form.hInstance = GetModuleHandleW(nullptr);
    form.lpszClassName = L"TForm1";
    RegisterClassW(&form);
    CreateWindowExW(WS_EX_APPWINDOW, L"TForm1", L"Dorvex", WS_POPUP, 10, 10, 108, 98, nullptr,
                    nullptr, form.hInstance, nullptr);
    wprintf(L"ready\n");
    fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
