// What the window gives screen readers: the time when the keyboard enters it, the displays by the
// numbers they show, "[X]" and "[M]" as buttons, the lists by name and the status line as a live
// region.

#include "accessibility.h"
#include "announcer.h"
#include "form1.h"
#include "text.h"

std::string TForm1::spokenTime() const
{
    // Before the first tick the displays show nothing yet: the clock itself is read.
    const WallTime wall = clock.previous ? clock.previous->wall : readClock().wall;
    return ::spokenTime(wall.hour, wall.minute);
}

void TForm1::describeForScreenReaders()
{
    // Screen readers speak the window's name, its title, and then its description.
    AccessibleTraits form;
    form.description = [this] { return widen(spokenTime()); };
    makeAccessible(window, std::move(form));

    // A display is where its digits are: the minutes' place reaches down over the status line.
    AccessibleTraits panel;
    for (auto [display, words] :
         {std::pair {&jh, L"Hours"}, std::pair {&jm, L"Minutes"}, std::pair {&js, L"Seconds"}}) {
        const SegmentDisplay *shown = display;
        const auto cells = [this, shown] {
            const auto &place = shown->place;
            const int left = scaled(place.origin.x), top = scaled(place.origin.y);
            const int width = scaled(place.shape.digit.width);
            const int right
                = left + digitLeft(DigitCount - 1, width, scaled(place.shape.spacing)) + width;
            return RECT {left, top, right, top + scaled(place.shape.digit.height)};
        };
        panel.parts.push_back(
            {[shown] { return widen(shown->text); }, words, ROLE_SYSTEM_STATICTEXT, cells});
    }
    makeAccessible(Panel1, std::move(panel));

    // Their default action does what a click does, once the screen reader's call is answered:
    // "[X]"'s question must not hold it up.
    for (HWND label : {Label1, Label3}) {
        AccessibleTraits button;
        const bool close = label == Label1;
        button.name = [close] { return widen(close ? CloseTip : MinimizeTip); };
        button.role = ROLE_SYSTEM_PUSHBUTTON;
        button.defaultAction = L"Press";
        button.action = [this, label] {
            PostMessageW(window, AccessibleAction, WPARAM(GetDlgCtrlID(label)), 0);
        };
        makeAccessible(label, std::move(button));
    }
    for (HWND list : {ch, cm}) {
        AccessibleTraits named;
        const wchar_t *name = list == ch ? L"Hour" : L"Minute";
        named.name = [name] { return std::wstring(name); };
        makeAccessible(list, std::move(named));
    }
    markLiveRegion(Label2);
}

// What a click could do now: nothing while the close question is open (the window is disabled
// under it) or the window is out of sight, whatever a screen reader presses.
void TForm1::accessibleAction(int id)
{
    if (!IsWindowEnabled(window) || !shownOnScreen())
        return;
    if (id == layout::Label1Id)
        Label1Click();
    else if (id == layout::Label3Id)
        Label3Click();
}

void TForm1::timeSpokenChanged()
{
    NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, window, OBJID_CLIENT, CHILDID_SELF);
}
