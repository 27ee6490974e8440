// Prints the program's windows and their controls as the tests read them: one line per window
// (class, shown, minimised, title) and one per control (id, class, shown, state, keyboard focus,
// rectangle on the screen, text). With "taskbar-created", tells every program that Explorer has
// started anew.

#include <windows.h>

#include <cstdio>

static HWND focus = nullptr;

static void print(HWND window, const wchar_t *indent)
{
    wchar_t className[64] = {}, text[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, text, 256);
    // A list's selected index, a check box's state; 0 for anything else. Asked with a time
    // limit: a program that is not yet reading its messages must not hold the probe up.
    DWORD_PTR state = 0;
    const UINT question = !wcscmp(className, L"ComboBox") ? CB_GETCURSEL
        : !wcscmp(className, L"Button")                   ? BM_GETCHECK
                                                          : 0;
    if (question)
        SendMessageTimeoutW(window, question, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
    RECT rect = {};
    GetWindowRect(window, &rect);
    wprintf(L"%lsid=%d class=%ls visible=%d iconic=%d state=%d focus=%d rect=%ld,%ld,%ld,%ld "
            L"text=%ls\n",
            indent, GetDlgCtrlID(window), className, IsWindowVisible(window) ? 1 : 0,
            IsIconic(window) ? 1 : 0, int(state), window == focus ? 1 : 0, rect.left, rect.top,
            rect.right, rect.bottom, text);
}

static BOOL CALLBACK child(HWND window, LPARAM)
{
    print(window, L"  ");
    return TRUE;
}

static BOOL CALLBACK topLevel(HWND window, LPARAM)
{
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (!wcscmp(className, L"TForm1") || !wcscmp(className, L"#32770")) {
        GUITHREADINFO thread = {};
        thread.cbSize = sizeof thread;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
        focus = thread.hwndFocus;
        print(window, L"");
        EnumChildWindows(window, child, 0);
    }
    return TRUE;
}

int wmain(int argc, wchar_t **argv)
{
    // What Explorer broadcasts when it starts, to every program with an icon in its tray.
    if (argc > 1 && !wcscmp(argv[1], L"taskbar-created")) {
        wprintf(L"tray=%d\n", FindWindowW(L"Shell_TrayWnd", nullptr) ? 1 : 0);
        SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        return 0;
    }
    EnumWindows(topLevel, 0);
    fflush(stdout);
    return 0;
}
