#pragma once

// Reading a line out to a screen reader that is not looking at it: the status line is a live
// region, whose changes Narrator and NVDA read when told, and where the system has UI
// Automation's notification event (Windows 10 1709 and later), that is raised too.

#include <windows.h>

#include <string>

// The two functions of uiautomationcore.dll the announcement needs, found at run time: older
// systems, and Wine, may lack the second.
struct UiaNotifier
{
    // UiaHostProviderFromHwnd and UiaRaiseNotificationEvent, with the provider as IUnknown.
    using HostProvider = HRESULT(WINAPI *)(HWND, IUnknown **);
    using RaiseNotification
        = HRESULT(WINAPI *)(IUnknown *, int kind, int processing, BSTR text, BSTR activity);
    HostProvider hostProvider = nullptr;
    RaiseNotification raiseNotification = nullptr;

    // The system's, loaded on first use; both empty where it has no such event.
    static const UiaNotifier &system();
};

// Makes window a live region that screen readers read out assertively when it changes, through
// the system's annotation service; false where there is none.
bool markLiveRegion(HWND window);

// Reads text, just shown in the live region window, out: the live region's WinEvent and UI
// Automation's notification.
void announce(HWND window, const std::wstring &text,
              const UiaNotifier &uia = UiaNotifier::system());
