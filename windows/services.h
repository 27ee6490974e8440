#pragma once

// Everything the window asks of Windows, behind one seam so that a test can put a fake in its
// place: the clock, the beep, the window move, the power-off request and the check before it.

#include <windows.h>

#include <shellapi.h>

#include <string>

// What the system said to a power-off request: accepted, or refused with its error code.
struct PowerOffAnswer
{
    bool accepted = false;
    DWORD error = ERROR_SUCCESS;
};

class Services
{
public:
    virtual ~Services() = default;

    // The wall clock, in 100-ns units since 1601 (UTC).
    virtual ULONGLONG now() = 0;
    virtual void beep() = 0;
    // Moves window with the mouse while button is held; returns when it comes up, or puts the
    // window back where it was on Escape.
    virtual void moveWindow(HWND window, UINT button) = 0;
    // Enables the shutdown privilege and asks Windows to end the session as flags say.
    virtual PowerOffAnswer powerOff(UINT flags) = 0;
    // Why a power-off would not go through, in words; empty where nothing stands in the way
    // that Windows can tell beforehand.
    virtual std::wstring powerOffObstacle() = 0;
    // Adds, changes or removes a notification-area icon (Shell_NotifyIcon).
    virtual bool notifyIcon(DWORD message, NOTIFYICONDATAW &icon) = 0;
    // Lets message through to window from processes of lower integrity than this one's
    // (ChangeWindowMessageFilterEx), as for an elevated clock.
    virtual bool allowMessage(HWND window, UINT message) = 0;
    // Has screen readers read out text, just shown in the live region window.
    virtual void announce(HWND window, const std::wstring &text) = 0;
    // Whether the user has asked for high contrast (SPI_GETHIGHCONTRAST): colours then come from
    // the system's scheme.
    virtual bool highContrast() = 0;
    // The window's one timer: set (or set anew) to fire after delay ms, or stopped.
    virtual void setTimer(HWND window, UINT_PTR id, UINT delay) = 0;
    virtual void killTimer(HWND window, UINT_PTR id) = 0;
    // Who runs this clock: the user's SID from the process's own token, and the session. A
    // second start names both, and only its own user's clock in its own session answers it.
    virtual std::wstring userSid() = 0;
    virtual DWORD session() = 0;
};

// The system's own description of an error code, without the line break it ends with.
std::wstring describeError(DWORD error);

class WindowsServices final : public Services
{
public:
    ULONGLONG now() override;
    void beep() override;
    void moveWindow(HWND window, UINT button) override;
    PowerOffAnswer powerOff(UINT flags) override;
    std::wstring powerOffObstacle() override;
    bool notifyIcon(DWORD message, NOTIFYICONDATAW &icon) override;
    bool allowMessage(HWND window, UINT message) override;
    void announce(HWND window, const std::wstring &text) override;
    bool highContrast() override;
    void setTimer(HWND window, UINT_PTR id, UINT delay) override;
    void killTimer(HWND window, UINT_PTR id) override;
    std::wstring userSid() override;
    DWORD session() override;
};

// Asks Windows to end the session as Flags say, after enabling the shutdown privilege of the
// process, which Windows requires of a caller that ends the session. Failing to enable it only
// means that the request is likely to be refused; it is made all the same.
BOOL ExitWindowsWithPrivilege(UINT Flags);
