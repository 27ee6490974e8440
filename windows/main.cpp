// The Windows program: one window, its tray icon and the message loop.

#include "form1.h"
#include "local_zone.h"
#include "single_instance.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // Started again while it runs: the running clock comes to the front, and this start ends
    // before it opens a window or an icon.
    SingleInstance oneClock;
    if (!oneClock.first())
        return oneClock.showRunning() ? 0 : 1;

    // The window's accessible objects are handed to screen readers through COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WindowsServices services;
    WindowsZone zone;
    TForm1 Form1(instance, services, zone);
    Form1.show(showCommand);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab and the arrow keys move between the controls as in a dialog.
        if (Form1.Handle() && IsDialogMessageW(Form1.Handle(), &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}
