/*
 * Carries out the Services calls with Win32, keeping no state of its own between them. Many
 * methods are a single system call; moving the window and powering off take several steps.
 * powerOffObstacle only reads the process token, whereas powerOff goes through
 * ExitWindowsWithPrivilege, which changes the token just before making the request. Error codes
 * become readable text through describeError.
 */
#include "services.h"

#include "announcer.h"
#include "single_instance.h"

#include <windowsx.h>

std::wstring describeError(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // With no message for the code, length is 0 and text stays null, so 123456 would read "Error
    // 123456."; LocalFree accepts the null.
    std::wstring description
        = length ? std::wstring(text, length) : L"Error " + std::to_wstring(error) + L".";
    LocalFree(text);
    while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r'))
        description.pop_back();
    return description;
}

ULONGLONG WindowsServices::now()
{
    FILETIME time;
    GetSystemTimePreciseAsFileTime(&time);
    // The high half is widened before the shift, which would otherwise overflow 32 bits: high 1
    // and low 5 give 4294967301.
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void WindowsServices::beep()
{
    MessageBeep(0);
}

// The left button moves the window through the system's own move loop. That loop only ends on
// the left button's release, so the other buttons get a loop of their own that follows the
// pointer the same way until their button comes up; Escape ends it where it began, as the
// system's own loop does.
void WindowsServices::moveWindow(HWND window, UINT button)
{
    if (button == WM_LBUTTONDOWN) {
        // The system's move loop needs the mouse for itself, so any capture this thread holds goes
        // first. SendMessageW returns only when that loop has ended.
        ReleaseCapture();
        SendMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        return;
    }
    const UINT release = button == WM_RBUTTONDOWN ? WM_RBUTTONUP : WM_MBUTTONUP;
    POINT start;
    GetCursorPos(&start);
    RECT frame;
    GetWindowRect(window, &frame);
    // Capture keeps mouse messages coming when the pointer leaves the window. Losing it to another
    // window ends the loop below, leaving the window where it is.
    SetCapture(window);
    auto follow = [&](POINT at) {
        // Offsets count from the starting frame, not the last position, so rounding or skipped
        // moves never add up: left 100, pressed at 150, pointer at 170 gives 120.
        SetWindowPos(window, nullptr, frame.left + at.x - start.x, frame.top + at.y - start.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    MSG msg;
    while (GetCapture() == window && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_MOUSEMOVE || msg.message == release) {
            // The coordinates are signed, as they go negative left of or above the client area.
            // They are relative to the window that got the message, hence the conversion to screen
            // coordinates.
            POINT at = {GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ClientToScreen(msg.hwnd, &at);
            follow(at);
            if (msg.message == release)
                break;
            continue;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            SetWindowPos(window, nullptr, frame.left, frame.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));
            break;
        }
        // Everything else is dispatched as usual, so painting and timers go on during the move.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    ReleaseCapture();
}

BOOL ExitWindowsWithPrivilege(UINT Flags)
{
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
            TOKEN_PRIVILEGES previous;
            DWORD length = 0;
            AdjustTokenPrivileges(token, FALSE, &privileges, sizeof previous, &previous, &length);
        }
        CloseHandle(token);
    }
    return ExitWindowsEx(Flags, 0);
}

PowerOffAnswer WindowsServices::powerOff(UINT flags)
{
    if (ExitWindowsWithPrivilege(flags))
        return {true, ERROR_SUCCESS};
    // The code is still that of ExitWindowsEx, the last call made there; another API call in
    // between could overwrite it.
    return {false, GetLastError()};
}

// A process whose token lacks the shutdown privilege altogether (a restricted or low-rights
// account, a service) cannot enable it, and Windows refuses the request.
std::wstring WindowsServices::powerOffObstacle()
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return describeError(GetLastError());
    LUID shutdown;
    std::wstring obstacle;
    if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &shutdown)) {
        obstacle = describeError(GetLastError());
    } else {
        DWORD length = 0;
        // This first call has no buffer and only reports the size needed.
        GetTokenInformation(token, TokenPrivileges, nullptr, 0, &length);
        std::string buffer(length, '\0');
        if (length && GetTokenInformation(token, TokenPrivileges, buffer.data(), length, &length)) {
            const auto *held = reinterpret_cast<const TOKEN_PRIVILEGES *>(buffer.data());
            bool found = false;
            for (DWORD i = 0; i < held->PrivilegeCount; ++i) {
                const LUID &luid = held->Privileges[i].Luid;
                // Being listed is enough, even if disabled, because ExitWindowsWithPrivilege
                // enables the privilege before use. If the list can't be read, obstacle stays
                // empty.
                found |= luid.LowPart == shutdown.LowPart && luid.HighPart == shutdown.HighPart;
            }
            if (!found)
                obstacle = describeError(ERROR_PRIVILEGE_NOT_HELD);
        }
    }
    CloseHandle(token);
    return obstacle;
}

bool WindowsServices::notifyIcon(DWORD message, NOTIFYICONDATAW &icon)
{
    return Shell_NotifyIconW(message, &icon);
}

bool WindowsServices::allowMessage(HWND window, UINT message)
{
    return ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
}

void WindowsServices::announce(HWND window, const std::wstring &text)
{
    ::announce(window, text);
}

bool WindowsServices::highContrast()
{
    HIGHCONTRASTW contrast = {};
    contrast.cbSize = sizeof contrast;
    // A failed query counts as no high contrast.
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)
        && (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

void WindowsServices::setTimer(HWND window, UINT_PTR id, UINT delay)
{
    // Without a callback the timer arrives as WM_TIMER; reusing an id replaces the running timer.
    SetTimer(window, id, delay, nullptr);
}

void WindowsServices::killTimer(HWND window, UINT_PTR id)
{
    KillTimer(window, id);
}

std::wstring WindowsServices::userSid()
{
    return processUserSid(GetCurrentProcess());
}

DWORD WindowsServices::session()
{
    return currentSession();
}
