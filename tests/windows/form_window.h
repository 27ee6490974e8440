// The window on the services seam, shown at a time of the test's choosing, and what a user does
// with its controls.
#pragma once

#include "fake_services.h"
#include "form1.h"

#include <windowsx.h>

#include <string>

struct FormWindow
{
    FakeServices system;
    FixedOffsetZone zone;
    TForm1 form {GetModuleHandleW(nullptr), system, zone};

    explicit FormWindow(int hour = 22, int minute = 0)
    {
        system.setTime(hour, minute, 0);
        form.show(SW_SHOWNOACTIVATE);
    }

    // As the user picks an item: the list tells its parent.
    void choose(int id, int index)
    {
        HWND list = form.control(id);
        ComboBox_SetCurSel(list, index);
        SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }
    void click(int id) { SendMessageW(form.control(id), BM_CLICK, 0, 0); }
    void arm(int hour, int minute)
    {
        choose(layout::ChId, hour);
        choose(layout::CmId, minute);
        click(layout::CshutId);
    }
    void tickAt(int hour, int minute, int second)
    {
        system.setTime(hour, minute, second);
        form.Timer1Timer();
    }
    // The status line's text, or "(hidden)"; shown means shown within the window, which may
    // itself be hidden. In UTF-8, so that a failure prints it.
    std::string status() const
    {
        HWND line = form.control(layout::Label2Id);
        if (!(GetWindowLongW(line, GWL_STYLE) & WS_VISIBLE))
            return "(hidden)";
        wchar_t text[64] = {};
        GetWindowTextW(line, text, 64);
        return std::string(text, text + wcslen(text));
    }
};
