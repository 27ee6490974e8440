#pragma once

// The notification-area icon: added with the window, added again whenever Explorer starts anew,
// removed with the window; it reports clicks and shows balloons.

#include <windows.h>

#include <shellapi.h>

#include <string>

class Services;

class TrayIcon
{
public:
    // The icon reports to window with callbackMessage, which the window hands to handle().
    TrayIcon(Services &services, HWND window, UINT callbackMessage, HICON image,
             const wchar_t *tip);
    ~TrayIcon();
    TrayIcon(const TrayIcon &) = delete;
    TrayIcon &operator=(const TrayIcon &) = delete;

    // Whether the icon is in the notification area, so that a hidden window can come back.
    bool present() const { return added; }

    enum class Event { None, Click, BalloonClick };
    // What a callback message from the icon amounts to.
    Event handle(WPARAM wParam, LPARAM lParam);
    // Explorer started anew with an empty notification area (the TaskbarCreated message).
    void taskbarCreated();

    enum class BalloonKind { Info, Warning, Error };
    void showBalloon(const std::wstring &title, const std::wstring &text, BalloonKind kind);

private:
    NOTIFYICONDATAW data() const;
    bool add();

    Services &system;
    HWND window;
    UINT callbackMessage;
    HICON image;
    std::wstring tip;
    bool added = false;
    // The button whose press on the icon is waiting for its release to make a click.
    UINT pressed = 0;
};
