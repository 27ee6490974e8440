#include "tray_icon.h"

#include "services.h"

#include <algorithm>

TrayIcon::TrayIcon(Services &services, HWND window_, UINT callbackMessage_, HICON image_,
                   const wchar_t *tip_)
    : system(services)
    , window(window_)
    , callbackMessage(callbackMessage_)
    , image(image_)
    , tip(tip_)
{
    add();
}

TrayIcon::~TrayIcon()
{
    if (added) {
        NOTIFYICONDATAW icon = data();
        system.notifyIcon(NIM_DELETE, icon);
    }
}

NOTIFYICONDATAW TrayIcon::data() const
{
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    return icon;
}

bool TrayIcon::add()
{
    NOTIFYICONDATAW icon = data();
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = callbackMessage;
    icon.hIcon = image;
    const size_t length = std::min(tip.size(), std::size(icon.szTip) - 1);
    std::copy_n(tip.c_str(), length, icon.szTip);
    added = system.notifyIcon(NIM_ADD, icon);
    // Told that Explorer started anew while the icon is still there (Explorer also says so when
    // only its taskbar was rebuilt): the icon is brought up to date instead.
    if (!added)
        added = system.notifyIcon(NIM_MODIFY, icon);
    pressed = 0;
    return added;
}

void TrayIcon::taskbarCreated()
{
    // Whatever was there went with the old Explorer.
    added = false;
    add();
}

// A press and release of the same button on the icon is a click; the middle button makes none.
// The second press of a double click arrives as a double-click message and waits for nothing,
// so a double click toggles once.
TrayIcon::Event TrayIcon::handle(WPARAM, LPARAM lParam)
{
    const UINT message = LOWORD(lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        pressed = message;
        return Event::None;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        const UINT down = message == WM_LBUTTONUP ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
        const bool click = pressed == down;
        pressed = 0;
        return click ? Event::Click : Event::None;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
        pressed = 0;
        return Event::None;
    case NIN_BALLOONUSERCLICK:
        return Event::BalloonClick;
    default:
        return Event::None;
    }
}

void TrayIcon::showBalloon(const std::wstring &title, const std::wstring &text, BalloonKind kind)
{
    if (!added)
        return;
    NOTIFYICONDATAW icon = data();
    icon.uFlags = NIF_INFO;
    std::copy_n(title.c_str(), std::min(title.size(), std::size(icon.szInfoTitle) - 1),
                icon.szInfoTitle);
    std::copy_n(text.c_str(), std::min(text.size(), std::size(icon.szInfo) - 1), icon.szInfo);
    icon.dwInfoFlags = kind == BalloonKind::Error ? NIIF_ERROR
        : kind == BalloonKind::Warning            ? NIIF_WARNING
                                                  : NIIF_INFO;
    system.notifyIcon(NIM_MODIFY, icon);
}
