#pragma once

// The clock's one window: the layout, the displays, the gestures and the tray icon. It reads the
// controls, applies what the shared clock decides and talks to Windows through the services.

#include "clock_tick.h"
#include "gdi.h"
#include "layout.h"
#include "services.h"
#include "tray_icon.h"
#include "type_ahead.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A seven-segment display painted on the panel. Setting what it already shows does nothing.
struct SegmentDisplay
{
    const layout::Display &place; // where and how large, in the layout
    std::string text = "00";
    COLORREF lit; // as the layout names it; painted as the colour scheme has it

    bool setText(std::string_view value);
    bool setLitColour(COLORREF colour);
};

class TForm1
{
public:
    TForm1(HINSTANCE instance, Services &services, const LocalZone &zone);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    HWND Handle() const { return window; }
    // The window as the launching shortcut asks for it (normal, minimised or maximised).
    void show(int showCommand);

    void Timer1Timer();
    void Panel1MouseDown(UINT button);
    void Label1Click();
    void Label3Click();
    LRESULT WMNCHitTest(WPARAM wParam, LPARAM lParam);
    void iconClick();

    // The controls by their layout id, for whoever drives the window as a user would.
    HWND control(int id) const { return GetDlgItem(Panel1, id); }
    const SegmentDisplay &display(int index) const;
    const TrayIcon &trayIcon() const { return *icon; }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Plain window procedures in front of the controls' own: comctl32's subclassing would have
    // Wine ask the window server for its window property on every message to the control.
    static LRESULT CALLBACK listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK labelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam);
    void relayToTips(HWND label, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK checkProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
    void subclass(HWND control, WNDPROC procedure, WNDPROC &own);
    LRESULT dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    void allowMessages();
    bool otherProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &answer);
    void createControls();
    void applyDpi(UINT newDpi);
    Font makeFont(int height) const;
    void setItemHeights(HWND list);
    // A control's place in the panel at the window's density.
    RECT controlRect(const layout::Control &entry, HFONT labelFont) const;
    RECT firstPlace() const;
    int scaled(int pixels) const { return MulDiv(pixels, dpi, 96); }
    // The segments' outline: one pixel for each whole multiple of 96 dpi.
    int outlineWidth() const { return std::max(1, int(dpi) / 96); }
    RECT displayRect(const SegmentDisplay &display) const;
    void paintPanel(HDC dc, const RECT &dirty);
    COLORREF shade(COLORREF designColour) const;
    void followColours();
    void setDisplayText(SegmentDisplay &display, std::string_view text);
    void setDisplayColour(SegmentDisplay &display, COLORREF colour);

    const TickControls &tickControls() const { return controls; }
    std::int64_t clockMs() const;
    ClockReading readClock() const;
    bool shownOnScreen() const;
    void runTick(const ClockReading &now);
    void planTick();
    void applyWakeup(const Wakeup &wakeup);
    void showStatus(StatusLine status, const std::string &text);
    void controlChanged(int id, int code);
    void typeInto(HWND list, wchar_t character);
    void powerOffAhead(bool counting);
    void tell(const PowerNotice &notice);
    void showWindowBack();
    void keepInFront(bool inFront);

    // Screen readers (form1_accessibility.cpp).
    static constexpr UINT AccessibleAction = WM_APP + 32; // wParam: the control's id
    void describeForScreenReaders();
    void accessibleAction(int id);
    std::string spokenTime() const;
    void timeSpokenChanged();

    HINSTANCE instance;
    Services &system;
    const LocalZone &zone;
    // The zone as the tick's decision asks it, with the target's moments kept from one tick to
    // the next.
    RememberedZone targetZone {zone};
    HWND window = nullptr;
    HWND Panel1 = nullptr;
    HWND ch = nullptr, cm = nullptr, cshut = nullptr, csound = nullptr;
    HWND Label1 = nullptr, Label2 = nullptr, Label3 = nullptr;
    HWND tips = nullptr;
    HWND lastFocus = nullptr;
    // "[X]" or "[M]" with Space or Enter down on it: the key's release clicks.
    std::pair<HWND, WPARAM> keyDownOn;
    SegmentDisplay jh, jm, js;
    // The controls' own procedures, behind listProc, labelProc and checkProc.
    WNDPROC listOwn = nullptr, labelOwn = nullptr, checkOwn = nullptr;
    // What the tick reads of the controls, kept as they tell of each change.
    TickControls controls;
    UINT dpi = 96;
    Font windowFont, smallFont;
    Brush windowBrush, panelBrush;
    Icon bigIcon, smallIcon;
    std::unique_ptr<TrayIcon> icon;
    UINT taskbarCreated = 0;
    UINT showRunning = 0, quitNow = 0;
    // Whose clock this is, as a second start names its user and session.
    std::uint64_t ownUser = 0;
    DWORD ownSession = 0;
    // Set as the window goes: a second start then waits for this process to end.
    bool ending = false;
    ClockMemory clock;
    TypeAhead chTyping, cmTyping;
    // Why the system would refuse the power-off, as asked when "Shutdown at" was last ticked.
    std::optional<std::string> refusal;
    bool noticeShown = false;
    // The timer runs with a period of one second, just past each boundary.
    bool steadyTimer = false;
    // Shown once: no tick runs while the window is still being made.
    bool started = false;
    // When the timer is due, ms since the epoch; 0 while there is none.
    std::int64_t timerDue = 0;
    // Kept in front of other windows for a countdown's minute.
    bool inFront = false;
    bool refusingFocus = false;
    // High contrast: every colour from the system's scheme.
    bool contrast = false;
};
