// The Windows program: one window, its tray icon and the message loop.

#include "form1.h"
#include "local_zone.h"
#include "single_instance.h"

#include <windows.h>

namespace {

// Why a second start could not bring the running clock to the front, told before it ends.
void tellNotShown(const wchar_t *why)
{
    MessageBoxW(nullptr, why, L"Dorvex", MB_OK | MB_ICONERROR);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // Started again while it runs: the running clock comes to the front, and this start ends
    // before it opens a window or an icon. A clock on its way out is waited for, and this start
    // takes its place.
    SingleInstance oneClock;
    if (!oneClock.first()) {
        switch (oneClock.handOver()) {
        case SingleInstance::HandOver::Shown:
            return 0;
        case SingleInstance::HandOver::First:
            break;
        case SingleInstance::HandOver::NoAnswer:
            tellNotShown(L"Dorvex is already running, but it did not answer within 10 seconds. "
                         L"It may be busy or hung: end it in Task Manager, then start it again.");
            return 1;
        case SingleInstance::HandOver::NotFound:
            tellNotShown(L"Dorvex is already running, but its window could not be found within "
                         L"10 seconds. End it in Task Manager, then start it again.");
            return 1;
        case SingleInstance::HandOver::Refused:
            tellNotShown(L"Dorvex is already running as administrator, and Windows does not let "
                         L"this start reach it. Start Dorvex as administrator to bring it to the "
                         L"front, or end it in Task Manager.");
            return 1;
        }
    }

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
