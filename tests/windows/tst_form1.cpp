// The window on the services seam, under Wine: what it asks of Windows on each tick, and what
// Wine cannot show: the beeps, a refused power-off, a tray that is not there.

#include <doctest/doctest.h>

#include "form_window.h"
#include "single_instance.h"
#include "text.h"

#include <windowsx.h>

#include <set>
#include <string>

namespace {

using Window = FormWindow;

std::wstring why(DWORD error)
{
    return describeError(error);
}

} // namespace

TEST_CASE("a countdown beeps once a tick and asks for a forced power-off once, on its second")
{
    for (bool sound : {true, false}) {
        CAPTURE(sound);
        Window window;
        if (!sound)
            window.click(layout::CsoundId);
        window.arm(22, 30);
        for (int s = 28 * 60 + 58; s <= 30 * 60 + 2; ++s)
            window.tickAt(22, s / 60, s % 60);
        CHECK(window.system.beeps == (sound ? 61 : 0));
        CHECK(window.system.powerOffs == std::vector<UINT> {EWX_FORCE | EWX_POWEROFF});
        CHECK(window.status() == "Shutdown in -0 s.");
        CHECK(window.form.display(0).lit == layout::Red);
    }
}

TEST_CASE("disarming during the countdown: navy digits, no line, no request")
{
    Window window;
    window.arm(22, 30);
    window.tickAt(22, 29, 30);
    CHECK(window.status() == "Shutdown in -30 s.");
    window.click(layout::CshutId);
    for (int s = 31; s < 62; ++s)
        window.tickAt(22, 29 + s / 60, s % 60);
    CHECK(window.system.powerOffs.empty());
    CHECK(window.status() == "(hidden)");
    CHECK(window.form.display(2).lit == layout::Navy);
}

// The tick takes the values the controls told of as they changed, not only a pick by mouse: the
// arrow keys in a closed list, digits typed into a list, the space bar on a check box.
TEST_CASE("values set with the keyboard or by typing are the ones the next tick uses")
{
    Window window(22, 29);
    auto key = [&](int id, WPARAM code) {
        HWND control = window.form.control(id);
        SendMessageW(control, WM_KEYDOWN, code, 0);
        SendMessageW(control, WM_KEYUP, code, LPARAM(0xC0000001));
    };
    SendMessageW(window.form.control(layout::ChId), WM_CHAR, L'2', 0);
    SendMessageW(window.form.control(layout::ChId), WM_CHAR, L'2', 0);
    for (int i = 0; i < 30; ++i)
        key(layout::CmId, VK_DOWN);
    key(layout::CshutId, VK_SPACE);
    window.tickAt(22, 29, 0);
    CHECK(window.status() == "Shutdown in -60 s.");
    CHECK(window.system.beeps == 1);
    key(layout::CsoundId, VK_SPACE);
    window.tickAt(22, 29, 1);
    CHECK(window.status() == "Shutdown in -59 s.");
    CHECK(window.system.beeps == 1);
    key(layout::CmId, VK_DOWN); // 22:31: the countdown is dropped
    window.tickAt(22, 29, 2);
    CHECK(window.form.display(2).lit == layout::Red);
    key(layout::CshutId, VK_SPACE);
    window.tickAt(22, 29, 3);
    CHECK(window.status() == "(hidden)");
    CHECK(window.form.display(2).lit == layout::Navy);
    CHECK(window.system.powerOffs.empty());
}

// Runs the message loop for a while, as the program's own does.
static void pumpMessages(DWORD milliseconds)
{
    const ULONGLONG until = GetTickCount64() + milliseconds;
    while (GetTickCount64() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

TEST_CASE("a timer only while a tick can be seen or heard: none while hidden and not armed")
{
    Window window;
    pumpMessages(2500);
    CHECK(window.system.clockReadings >= 4); // ticks, each planning the next
    window.form.Label3Click();
    const int readings = window.system.clockReadings;
    pumpMessages(2500);
    CHECK(window.system.clockReadings == readings);
    window.arm(22, 30); // an armed clock wakes for its countdown, hours away: not now
    const int armed = window.system.clockReadings;
    pumpMessages(1500);
    CHECK(window.system.clockReadings == armed);
}

TEST_CASE("hidden and armed, a clock that is set or a resume from sleep plans again at once")
{
    const std::pair<UINT, WPARAM> messages[]
        = {{WM_TIMECHANGE, 0}, {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC}};
    for (auto [message, wParam] : messages) {
        CAPTURE(message);
        Window window;
        window.arm(22, 30);
        window.form.Label3Click();
        REQUIRE(!IsWindowVisible(window.form.Handle()));
        // The clock jumps into the countdown; no timer set for the old time would see it soon.
        window.system.setTime(22, 29, 30);
        SendMessageW(window.form.Handle(), message, wParam, 0);
        CHECK(window.status() == "Shutdown in -30 s.");
        CHECK(window.system.beeps == 1);
    }
}

TEST_CASE("a refused power-off is told on the status line and in a notice with Windows' reason")
{
    Window window;
    window.system.answer = {false, ERROR_PRIVILEGE_NOT_HELD};
    window.arm(22, 30);
    window.tickAt(22, 29, 59);
    window.tickAt(22, 30, 0);
    CHECK(window.system.powerOffs.size() == 1);
    CHECK(window.status() == "Power-off refused");
    const auto balloons = window.system.balloons();
    REQUIRE(!balloons.empty());
    CHECK(balloons.back().first == widen(refusedNotice({}).summary));
    // The system's own words for the error, not a number.
    CHECK(balloons.back().second == why(ERROR_PRIVILEGE_NOT_HELD));
    CHECK(balloons.back().second.find(L"1314") == std::wstring::npos);
    // The clock goes on.
    window.tickAt(22, 30, 1);
    CHECK(window.status() == "Power-off refused");
}

TEST_CASE("notices: a warning on arming when the power-off cannot go through, one as the countdown "
          "begins")
{
    SUBCASE("nothing in the way")
    {
        Window window;
        window.arm(22, 30);
        CHECK(window.system.balloons().empty());
        window.tickAt(22, 29, 0);
        window.tickAt(22, 29, 1);
        REQUIRE(window.system.balloons().size() == 1);
        CHECK(window.system.balloons()[0].first == L"The computer will switch off at 22:30");
        // A balloon has no button: it says how the power-off is called off.
        CHECK(window.system.balloons()[0].second
              == L"Applications will be closed without asking. Save your work, or click here to "
                 L"show the clock and untick \"Shutdown at\".");
    }
    SUBCASE("the shutdown privilege is not held")
    {
        Window window;
        window.system.obstacle = why(ERROR_PRIVILEGE_NOT_HELD);
        window.arm(22, 30);
        REQUIRE(window.system.balloons().size() == 1);
        CHECK(window.system.balloons()[0].first == L"The computer will not switch off at 22:30");
        CHECK(window.system.balloons()[0].second == why(ERROR_PRIVILEGE_NOT_HELD));
    }
}

TEST_CASE("without a tray icon, \"[M]\" minimises instead of hiding, and a lost icon never strands "
          "the window")
{
    SUBCASE("no notification area at start")
    {
        Window bare;
        bare.system.trayPresent = false;
        bare.system.iconCalls.clear();
        // Explorer restarts without a notification area that takes the icon.
        SendMessageW(bare.form.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        CHECK(bare.system.iconsAdded() == 1);
        bare.form.Label3Click();
        CHECK(IsWindowVisible(bare.form.Handle()));
        CHECK(IsIconic(bare.form.Handle()));
    }
    SUBCASE("Explorer restarts while the window is hidden")
    {
        Window window;
        window.form.Label3Click();
        CHECK(!IsWindowVisible(window.form.Handle()));
        window.system.trayPresent = false;
        SendMessageW(window.form.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        CHECK(IsWindowVisible(window.form.Handle()));
        window.system.trayPresent = true;
        SendMessageW(window.form.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        CHECK(window.system.iconsAdded() == 3);
    }
}

TEST_CASE("tray clicks: a press and release of one button, a double click once, never the middle")
{
    struct Case
    {
        const char *name;
        std::vector<UINT> messages;
        int clicks;
    };
    const Case cases[] = {
        {"left", {WM_LBUTTONDOWN, WM_LBUTTONUP}, 1},
        {"right", {WM_RBUTTONDOWN, WM_RBUTTONUP}, 1},
        {"middle", {WM_MBUTTONDOWN, WM_MBUTTONUP}, 0},
        {"double left", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}, 1},
        {"double right", {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP}, 1},
        {"release with no press on the icon", {WM_LBUTTONUP}, 0},
        {"left press, right release", {WM_LBUTTONDOWN, WM_RBUTTONUP}, 0},
        {"a click on the balloon", {NIN_BALLOONUSERCLICK}, 0},
    };
    FakeServices system;
    TrayIcon icon(system, nullptr, WM_APP, nullptr, L"Dorvex");
    for (const Case &c : cases) {
        CAPTURE(c.name);
        int clicks = 0;
        for (UINT message : c.messages)
            clicks += icon.handle(1, message) == TrayIcon::Event::Click;
        CHECK(clicks == c.clicks);
    }
    CHECK(icon.handle(1, NIN_BALLOONUSERCLICK) == TrayIcon::Event::BalloonClick);
}

TEST_CASE("another process's messages: Explorer's and a second start's let in for an elevated "
          "clock, the installer's end without the question")
{
    Window window;
    const HWND form = window.form.Handle();
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    const UINT showRunning = RegisterWindowMessageW(ShowRunningMessage);
    const UINT quitNow = RegisterWindowMessageW(QuitNowMessage);
    auto allowed = [&](UINT message) {
        for (const auto &[to, what] : window.system.allowed) {
            if (to == form && what == message)
                return true;
        }
        return false;
    };
    CHECK(allowed(taskbarCreated));
    CHECK(allowed(showRunning));
    CHECK(!allowed(quitNow));

    SUBCASE("a second start shows a hidden or minimised window, as it was")
    {
        window.arm(22, 30);
        window.form.Label3Click();
        REQUIRE(!IsWindowVisible(form));
        SendMessageW(form, showRunning, 0, 0);
        CHECK(IsWindowVisible(form));
        CHECK(Button_GetCheck(window.form.control(layout::CshutId)) == BST_CHECKED);
        CHECK(ComboBox_GetCurSel(window.form.control(layout::ChId)) == 22);
        CHECK(ComboBox_GetCurSel(window.form.control(layout::CmId)) == 30);
        ShowWindow(form, SW_MINIMIZE);
        SendMessageW(form, showRunning, 0, 0);
        CHECK(!IsIconic(form));
        CHECK(window.system.iconsAdded() == 1);
    }
    SUBCASE("the installer's message ends the program at once, with no question")
    {
        SendMessageW(form, quitNow, 0, 0);
        CHECK(window.form.Handle() == nullptr);
        CHECK(!IsWindow(form));
        // The icon went with the window.
        CHECK(window.system.iconCalls.back().message == NIM_DELETE);
        MSG quit;
        CHECK(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    }
}

TEST_CASE("no tick while the window is being made: the displays read 00 until it is shown")
{
    FakeServices system;
    system.setTime(22, 0, 0);
    FixedOffsetZone zone;
    TForm1 form(GetModuleHandleW(nullptr), system, zone);
    // A tick then would repaint before the panel exists, that is every window on the desktop.
    CHECK(system.clockReadings == 0);
    CHECK(system.timerCalls.empty());
    CHECK(form.display(0).text == "00");
    form.show(SW_SHOWNOACTIVATE);
    CHECK(form.display(0).text == "00"); // the first tick comes at the next second
    CHECK(!system.timerCalls.empty());
}

TEST_CASE("\"Shutdown at\" unticked and ticked again between two ticks: a new countdown and notice")
{
    Window window;
    window.arm(22, 30);
    window.tickAt(22, 29, 10);
    REQUIRE(window.system.balloons().size() == 1);
    window.click(layout::CshutId);
    window.click(layout::CshutId);
    window.tickAt(22, 29, 11);
    const auto balloons = window.system.balloons();
    REQUIRE(balloons.size() == 2);
    CHECK(balloons[1].first == L"The computer will switch off at 22:30");
    CHECK(window.status() == "Shutdown in -49 s.");
}

TEST_CASE("\"[M]\" acts on a click: a press and a release on it, not a press alone")
{
    Window window;
    HWND label = window.form.control(layout::Label3Id);
    HWND form = window.form.Handle();
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    CHECK(IsWindowVisible(form));
    // Slid off before the release: taken back.
    SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(3, 40));
    CHECK(IsWindowVisible(form));
    SendMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    CHECK(!IsWindowVisible(form));
    // A release with no press on the label does nothing.
    window.form.iconClick();
    REQUIRE(IsWindowVisible(form));
    SendMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    CHECK(IsWindowVisible(form));
}

TEST_CASE("a timer that fires up to 16 ms early neither repeats nor skips a second")
{
    for (int early : {0, 14}) {
        CAPTURE(early);
        Window window;
        window.arm(22, 30);
        const int first = 22 * 3600 + 28 * 60 + 50, last = 22 * 3600 + 30 * 60 + 2;
        for (int second = first; second <= last; ++second) {
            CAPTURE(second);
            // Set for 2 ms past each second, the timer fires on time and early by turns.
            const int ms = second % 2 ? 2 - early : 2;
            window.system.setTime(0, 0, 0, 0);
            window.system.time += ULONGLONG(std::int64_t(second) * 10000000 + ms * 10000);
            SendMessageW(window.form.Handle(), WM_TIMER, 1, 0);
            CHECK(window.form.display(2).text == std::to_string(second % 60));
        }
        CHECK(window.system.beeps == 61);
        CHECK(window.system.powerOffs.size() == 1);
    }
}

TEST_CASE("at most one timer call per tick: a steady tick none, a late one one")
{
    Window window;
    window.system.timerCalls.clear();
    // Just past each boundary: the one-second timer set when the window was shown runs on.
    for (int second = 1; second <= 3; ++second) {
        window.system.setTime(22, 0, second);
        SendMessageW(window.form.Handle(), WM_TIMER, 1, 0);
        CHECK(window.system.timerCalls.empty());
    }
    // Late by a third of a second: set once, for the next boundary.
    window.system.setTime(22, 0, 4, 330);
    SendMessageW(window.form.Handle(), WM_TIMER, 1, 0);
    REQUIRE(window.system.timerCalls.size() == 1);
    CHECK(window.system.timerCalls.back() == 672); // 2 ms past the boundary
    // Back on the boundary: a one-second timer again, once.
    window.system.setTime(22, 0, 5);
    SendMessageW(window.form.Handle(), WM_TIMER, 1, 0);
    window.system.setTime(22, 0, 6);
    SendMessageW(window.form.Handle(), WM_TIMER, 1, 0);
    REQUIRE(window.system.timerCalls.size() == 2);
    CHECK(window.system.timerCalls.back() == 1000);
}

TEST_CASE("a countdown keeps the window shown and in front for its minute, no longer")
{
    auto topmost
        = [](HWND window) { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    struct Case
    {
        const char *name;
        bool minimise;
        void (*end)(Window &);
    };
    const Case cases[] = {
        {"hidden; the request made", false, [](Window &w) { w.tickAt(22, 30, 0); }},
        {"minimised; unticked", true, [](Window &w) { w.click(layout::CshutId); }},
        {"hidden; the target moved away", false,
         [](Window &w) {
             w.choose(layout::CmId, 45);
             w.tickAt(22, 29, 31);
         }},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        Window window;
        HWND form = window.form.Handle();
        window.arm(22, 30);
        if (c.minimise)
            ShowWindow(form, SW_MINIMIZE);
        else
            window.form.Label3Click();
        window.tickAt(22, 28, 59);
        CHECK(!topmost(form));
        window.tickAt(22, 29, 0);
        CHECK(IsWindowVisible(form));
        CHECK(!IsIconic(form));
        CHECK(topmost(form));
        CHECK(window.system.balloons().size() == 1); // the notice all the same
        window.tickAt(22, 29, 30);
        c.end(window);
        CHECK(!topmost(form));
        CHECK(IsWindowVisible(form));
    }
}

namespace {

// What a user does while the close question is open, one step per firing of a thread timer:
// the message loop that runs them is the question's own.
struct QuestionSteps
{
    Window *window = nullptr;
    int step = 0;
    bool refusalSeen = false;
    bool enabledUnderQuestion = true;
};
QuestionSteps questionSteps;

void CALLBACK nextQuestionStep(HWND, UINT, UINT_PTR timer, DWORD)
{
    QuestionSteps &s = questionSteps;
    switch (s.step++) {
    case 0: // the target second: the request is refused, and its box opens
        s.window->tickAt(22, 30, 0);
        break;
    case 3:
        if (HWND box = FindWindowW(L"#32770", L"Dorvex")) {
            s.refusalSeen = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        break;
    case 6:
        s.enabledUnderQuestion = IsWindowEnabled(s.window->form.Handle());
        KillTimer(nullptr, timer);
        PostMessageW(FindWindowW(L"#32770", L"Error"), WM_COMMAND, IDCANCEL, 0);
        break;
    }
}

} // namespace

TEST_CASE("the clock stays disabled while the close question is open, whatever box opens meanwhile")
{
    Window window;
    window.system.trayPresent = false; // no notification area: a refusal gets a box of its own
    SendMessageW(window.form.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    REQUIRE(!window.form.trayIcon().present());
    window.system.answer = {false, ERROR_PRIVILEGE_NOT_HELD};
    window.arm(22, 30);
    window.tickAt(22, 29, 59);
    // The ends of earlier windows left their quit messages, which would end the question at once.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) { }
    questionSteps = {&window};
    SetTimer(nullptr, 0, 150, nextQuestionStep);
    window.form.Label1Click(); // returns when the question is answered
    CHECK(questionSteps.refusalSeen);
    CHECK(!questionSteps.enabledUnderQuestion);
    CHECK(IsWindowEnabled(window.form.Handle()));
}

namespace {

// The panel as it paints itself, and the colours of its pixels.
std::set<COLORREF> panelColours(const Window &window)
{
    HWND panel = GetParent(window.form.control(layout::ChId));
    RECT client;
    GetClientRect(panel, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(panel, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    std::set<COLORREF> colours;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x)
            colours.insert(GetPixel(dc, x, y));
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return colours;
}

// The text and background colours the window gives a control to draw with.
std::pair<COLORREF, COLORREF> controlColours(const Window &window, int id)
{
    HWND control = window.form.control(id);
    HDC dc = GetDC(control);
    SendMessageW(GetParent(control), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(control));
    const std::pair colours {GetTextColor(dc), GetBkColor(dc)};
    ReleaseDC(control, dc);
    return colours;
}

} // namespace

TEST_CASE("high contrast: every colour from the system's scheme, at once when it is switched on")
{
    Window window;
    window.arm(22, 30);
    window.tickAt(22, 29, 0); // red digits and the status line
    const COLORREF background = GetSysColor(COLOR_WINDOW), text = GetSysColor(COLOR_WINDOWTEXT),
                   emphasis = GetSysColor(COLOR_HIGHLIGHT);
    REQUIRE(panelColours(window).count(layout::PanelColour));
    REQUIRE(panelColours(window).count(layout::Red));

    window.system.contrast = true;
    SendMessageW(window.form.Handle(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    std::set<COLORREF> colours = panelColours(window);
    for (COLORREF fixed : {layout::PanelColour, layout::Unlit, layout::Red, layout::Navy})
        CHECK(!colours.count(fixed));
    CHECK(colours.count(background));
    CHECK(colours.count(emphasis));
    CHECK(controlColours(window, layout::CsoundId) == std::pair {text, background});
    CHECK(controlColours(window, layout::Label1Id) == std::pair {text, background});
    CHECK(controlColours(window, layout::Label2Id)
          == std::pair {GetSysColor(COLOR_HIGHLIGHTTEXT), emphasis});

    // Disarmed: the digits in the scheme's text colour.
    window.click(layout::CshutId);
    window.tickAt(22, 29, 1);
    colours = panelColours(window);
    CHECK(colours.count(text));
    CHECK(!colours.count(emphasis));

    window.system.contrast = false;
    SendMessageW(window.form.Handle(), WM_SYSCOLORCHANGE, 0, 0);
    colours = panelColours(window);
    CHECK(colours.count(layout::PanelColour));
    CHECK(colours.count(layout::Navy));
}
