#include "form1.h"

#include "resource.h"
#include "segment_painter.h"
#include "single_instance.h"
#include "text.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr const wchar_t *FormClass = FormClassName;
constexpr wchar_t PanelClass[] = L"TPanel";
constexpr UINT TrayMessage = WM_APP + 1;
constexpr UINT TellLater = WM_APP + 2;
constexpr UINT_PTR TimerId = 1;
// How far past a second's boundary a tick may land for the running one-second timer to be kept.
constexpr std::int64_t SteadySlackMs = 20;
constexpr std::int64_t HundredNsPerMs = 10000;
constexpr std::int64_t EpochIn1601Ms = 11644473600000;
// Windows rounds a timer to its clock's tick of about 15.6 ms, so it may fire that much before
// the moment it was set for.
constexpr std::int64_t EarlyTimerMs = 32;
// How often Wine looks whether the pointer has left a check box (below the eye's notice).
constexpr DWORD HoverCheckMs = 50;

std::int64_t epochMs(ULONGLONG fileTime)
{
    return std::int64_t(fileTime / HundredNsPerMs) - EpochIn1601Ms;
}

// The items of the hour and the minute list: "00" to "23" and "00" to "59".
const std::vector<std::string> &listItems(int count)
{
    static const auto make = [](int n) {
        std::vector<std::string> items;
        for (int i = 0; i < n; ++i)
            items.push_back({char('0' + i / 10), char('0' + i % 10)});
        return items;
    };
    static const std::vector<std::string> hours = make(24), minutes = make(60);
    return count == 24 ? hours : minutes;
}

const layout::Control &controlSpec(int id)
{
    for (const auto &control : layout::Controls) {
        if (control.id == id)
            return control;
    }
    return layout::Controls.front();
}

} // namespace

bool SegmentDisplay::setText(std::string_view value)
{
    if (text == value)
        return false;
    text = value;
    return true;
}

bool SegmentDisplay::setLitColour(COLORREF colour)
{
    if (lit == colour)
        return false;
    lit = colour;
    return true;
}

TForm1::TForm1(HINSTANCE instance_, Services &services, const LocalZone &zone_)
    : instance(instance_)
    , system(services)
    , zone(zone_)
    , jh {layout::Hours, "00", layout::Navy}
    , jm {layout::Minutes, "00", layout::WindowText}
    , js {layout::Seconds, "00", layout::WindowText}
    , windowBrush(CreateSolidBrush(layout::WindowColour))
    , contrast(services.highContrast())
{
    panelBrush.reset(CreateSolidBrush(shade(layout::PanelColour)));
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

    const int smallSize = GetSystemMetrics(SM_CXSMICON);
    bigIcon.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_DORVEX), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), 0)));
    smallIcon.reset(static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_DORVEX), IMAGE_ICON, smallSize, smallSize, 0)));

    WNDCLASSEXW form = {};
    form.cbSize = sizeof form;
    form.lpfnWndProc = windowProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = windowBrush.get();
    form.lpszClassName = FormClass;
    form.hIcon = bigIcon.get();
    form.hIconSm = smallIcon.get();
    RegisterClassExW(&form);
    WNDCLASSEXW panel = form;
    panel.lpszClassName = PanelClass;
    panel.hbrBackground = nullptr;
    panel.hIcon = panel.hIconSm = nullptr;
    RegisterClassExW(&panel);

    // Borderless: no caption, frame or system menu. The window owns its taskbar button. Made
    // where it opens and at its size, at the density the system gives new windows.
    dpi = GetDpiForSystem();
    const RECT place = firstPlace();
    window = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, FormClass,
                             widen(ProgramName).c_str(), WS_POPUP | WS_CLIPCHILDREN, place.left,
                             place.top, place.right - place.left, place.bottom - place.top,
                             nullptr, nullptr, instance, this);
    const UINT guessed = dpi;
    dpi = GetDpiForWindow(window);
    allowMessages();
    createControls();
    // On a monitor of another density than the system's, its place follows.
    if (dpi != guessed) {
        const RECT at = firstPlace();
        SetWindowPos(window, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Before the window is first shown, which plans the first tick.
    icon = std::make_unique<TrayIcon>(system, window, TrayMessage, smallIcon.get(),
                                      widen(ProgramName).c_str());
}

TForm1::~TForm1()
{
    icon.reset();
    if (window)
        DestroyWindow(window);
}

// Centred on the bounding rectangle of all monitors, but not left of or above its origin.
RECT TForm1::firstPlace() const
{
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = scaled(layout::ClientSize.cx), height = scaled(layout::ClientSize.cy);
    const int x = std::max(left, left + GetSystemMetrics(SM_CXVIRTUALSCREEN) / 2 - width / 2);
    const int y = std::max(top, top + GetSystemMetrics(SM_CYVIRTUALSCREEN) / 2 - height / 2);
    return {x, y, x + width, y + height};
}

// Explorer's TaskbarCreated and a second start's request to show the window come from processes
// of lower integrity when the clock runs elevated, which Windows would otherwise not deliver.
// The request to end without asking comes from the installer, elevated itself, and is not let in.
void TForm1::allowMessages()
{
    showRunning = RegisterWindowMessageW(ShowRunningMessage);
    quitNow = RegisterWindowMessageW(QuitNowMessage);
    system.allowMessage(window, taskbarCreated);
    system.allowMessage(window, showRunning);
    ownUser = userKey(system.userSid());
    ownSession = system.session();
    // The mark a second start looks for before it sends this window anything.
    SetPropW(window, ClockProperty, reinterpret_cast<HANDLE>(1));
}

// What the running clock does for another start and for the installer. A second start of
// another user or session is not answered; one that comes while the window goes is told so.
bool TForm1::otherProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &answer)
{
    if (message == showRunning && showRunning) {
        answer = 0;
        if (std::uint64_t(wParam) != ownUser || DWORD(lParam) != ownSession)
            return true;
        if (!ending)
            showWindowBack();
        answer = clockAnswer(GetCurrentProcessId(), !ending);
        return true;
    }
    if (message == quitNow && quitNow) {
        DestroyWindow(window);
        return true;
    }
    return false;
}

// Every control is made at its place and size with its font, its items and its value, and only
// then given the window's procedures, so that setting it up goes straight to the control.
void TForm1::createControls()
{
    windowFont = makeFont(layout::WindowFontHeight);
    smallFont = makeFont(layout::SmallFontHeight);
    const RECT &panel = layout::Panel;
    Panel1 = CreateWindowExW(WS_EX_CONTROLPARENT, PanelClass, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, scaled(panel.left),
                             scaled(panel.top), scaled(panel.right - panel.left),
                             scaled(panel.bottom - panel.top), window, nullptr, instance, this);
    for (const auto &entry : layout::Controls) {
        const wchar_t *className = WC_STATICW;
        DWORD style = WS_CHILD | WS_VISIBLE;
        switch (entry.kind) {
        case layout::Kind::Label:
            // A click on "[X]" or "[M]" is theirs, never a drag; they take the focus as buttons do.
            style |= SS_NOTIFY | WS_TABSTOP;
            break;
        case layout::Kind::Status:
            style = (style & ~WS_VISIBLE) | SS_CENTER; // hidden at start
            break;
        case layout::Kind::CheckBox:
            className = WC_BUTTONW;
            style |= BS_AUTOCHECKBOX | WS_TABSTOP;
            break;
        case layout::Kind::List:
            className = WC_COMBOBOXW;
            style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
            break;
        }
        const RECT at = controlRect(entry, windowFont.get());
        HWND control = CreateWindowExW(0, className, widen(entry.text).c_str(), style, at.left,
                                       at.top, at.right - at.left, at.bottom - at.top, Panel1,
                                       reinterpret_cast<HMENU>(INT_PTR(entry.id)), instance,
                                       nullptr);
        // A list's drawing is held while it is set up: every change of its font, field height
        // and items would otherwise redraw it at once.
        if (entry.kind == layout::Kind::List)
            SendMessageW(control, WM_SETREDRAW, FALSE, 0);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(entry.fontHeight == layout::WindowFontHeight
                                                  ? windowFont.get()
                                                  : smallFont.get()),
                     FALSE);
        switch (entry.id) {
        case layout::ChId:
            ch = control;
            break;
        case layout::CmId:
            cm = control;
            break;
        case layout::CshutId:
            cshut = control;
            break;
        case layout::CsoundId:
            csound = control;
            break;
        case layout::Label1Id:
            Label1 = control;
            break;
        case layout::Label2Id:
            Label2 = control;
            break;
        case layout::Label3Id:
            Label3 = control;
            break;
        }
    }
    // With the drawing held, the drop-down's scroll bar is set once rather than for every item.
    for (HWND list : {ch, cm}) {
        setItemHeights(list);
        const auto &items = listItems(list == ch ? 24 : 60);
        SendMessageW(list, CB_INITSTORAGE, items.size(), items.size() * 3 * sizeof(wchar_t));
        for (const std::string &item : items)
            ComboBox_AddString(list, widen(item).c_str());
        ComboBox_SetCurSel(list, 0);
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    }
    Button_SetCheck(csound, BST_CHECKED);
    controls = {0, 0, false, true};
    for (HWND list : {ch, cm})
        subclass(list, listProc, listOwn);
    for (HWND label : {Label1, Label3})
        subclass(label, labelProc, labelOwn);
    for (HWND box : {cshut, csound})
        subclass(box, checkProc, checkOwn);
    describeForScreenReaders();
}

// The tips of "[X]" and "[M]", made as the pointer first comes onto either: most starts never
// need them. The labels pass their mouse messages on themselves (a tooltip's own subclassing
// would cost every message to them a look-up in the window server under Wine).
void TForm1::relayToTips(HWND label, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!tips) {
        if (message != WM_MOUSEMOVE)
            return;
        // Not owned by the window: Wine keeps an owner with a topmost popup (as tooltips are)
        // from being made topmost itself, which a countdown needs. It goes with the window all
        // the same.
        tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        for (HWND tipped : {Label1, Label3}) {
            TOOLINFOW tool = {};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND;
            tool.hwnd = window;
            tool.uId = reinterpret_cast<UINT_PTR>(tipped);
            std::wstring tip = widen(controlSpec(GetDlgCtrlID(tipped)).tip);
            tool.lpszText = tip.data();
            SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        // No tip during a countdown (see keepInFront).
        SendMessageW(tips, TTM_ACTIVATE, !inFront, 0);
    }
    MSG relayed = {};
    relayed.hwnd = label;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    SendMessageW(tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

// The form is found from the control's own data, which Wine keeps in the process.
void TForm1::subclass(HWND control, WNDPROC procedure, WNDPROC &own)
{
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    own = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

Font TForm1::makeFont(int height) const
{
    return Font(CreateFontW(-scaled(height), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH, layout::FontFace));
}

// The closed field's height follows from its item height; the rest is the open list.
void TForm1::setItemHeights(HWND list)
{
    const RECT &b = controlSpec(GetDlgCtrlID(list)).bounds;
    SendMessageW(list, CB_SETITEMHEIGHT, WPARAM(-1), scaled(b.bottom) - scaled(6));
    SendMessageW(list, CB_SETITEMHEIGHT, 0, scaled(layout::ListItemHeight));
}

RECT TForm1::controlRect(const layout::Control &entry, HFONT labelFont) const
{
    const RECT &b = entry.bounds; // left, top, width, height
    if (entry.kind == layout::Kind::Label) {
        // "[X]" and "[M]" take the size of their text, in the window's top right corner: where
        // the text is wider than the layout allows, a label moves left, "[X]" to end at the
        // window's edge and "[M]" a gap before "[X]".
        HDC dc = CreateCompatibleDC(nullptr);
        const HGDIOBJ old = SelectObject(dc, labelFont);
        SIZE text;
        const std::wstring label = widen(entry.text);
        GetTextExtentPoint32W(dc, label.c_str(), int(label.size()), &text);
        SelectObject(dc, old);
        DeleteDC(dc);
        int limit = scaled(layout::ClientSize.cx);
        if (entry.id == layout::Label3Id)
            limit = controlRect(controlSpec(layout::Label1Id), labelFont).left
                - scaled(layout::LabelGap);
        const int left = std::min(scaled(b.left), limit - int(text.cx));
        return {left, scaled(b.top), left + text.cx, scaled(b.top) + text.cy};
    }
    int height = scaled(b.bottom);
    if (entry.kind == layout::Kind::List)
        height += scaled(layout::ListItemHeight) * layout::ListRowsShown + scaled(2);
    // Nothing reaches beyond the window: the last check box ends at its bottom edge.
    if (entry.kind == layout::Kind::CheckBox)
        height = std::min(height, scaled(layout::ClientSize.cy) - scaled(b.top));
    return {scaled(b.left), scaled(b.top), scaled(b.left) + scaled(b.right),
            scaled(b.top) + height};
}

// Everything in the layout is given at 96 dpi and scaled to the window's density, digits too, so
// that the window keeps its proportions on a dense screen.
void TForm1::applyDpi(UINT newDpi)
{
    dpi = newDpi;
    Font newWindowFont = makeFont(layout::WindowFontHeight),
         newSmallFont = makeFont(layout::SmallFontHeight);
    const RECT &panel = layout::Panel;
    MoveWindow(Panel1, scaled(panel.left), scaled(panel.top), scaled(panel.right - panel.left),
               scaled(panel.bottom - panel.top), FALSE);
    for (const auto &entry : layout::Controls) {
        HWND control = GetDlgItem(Panel1, entry.id);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(entry.fontHeight == layout::WindowFontHeight
                                                  ? newWindowFont.get()
                                                  : newSmallFont.get()),
                     FALSE);
        if (entry.kind == layout::Kind::List)
            setItemHeights(control);
        const RECT at = controlRect(entry, newWindowFont.get());
        MoveWindow(control, at.left, at.top, at.right - at.left, at.bottom - at.top, FALSE);
    }
    windowFont = std::move(newWindowFont);
    smallFont = std::move(newSmallFont);
    InvalidateRect(window, nullptr, TRUE);
}

const SegmentDisplay &TForm1::display(int index) const
{
    return index == 0 ? jh : index == 1 ? jm : js;
}

RECT TForm1::displayRect(const SegmentDisplay &display) const
{
    const auto &place = display.place;
    const int left = scaled(place.origin.x), top = scaled(place.origin.y);
    // The digits' own extent, which may be narrower than the display's place: the minutes' place
    // reaches under the seconds, and a seconds tick would repaint the minutes too. The segments'
    // outline reaches beyond the digits' cells by up to its width.
    const int width = scaled(place.shape.digit.width), outline = outlineWidth();
    const int right = left + digitLeft(DigitCount - 1, width, scaled(place.shape.spacing)) + width;
    return {left - outline, top - outline, right + outline, top + scaled(place.size.cy) + outline};
}

void TForm1::paintPanel(HDC dc, const RECT &dirty)
{
    FillRect(dc, &dirty, panelBrush.get());
    // The raised bevel, where the area reaches an edge (a tick's seconds do not); its right and
    // bottom edges lie beyond the window.
    RECT client;
    GetClientRect(Panel1, &client);
    if (dirty.left <= 0 || dirty.top <= 0 || dirty.right >= client.right
        || dirty.bottom >= client.bottom) {
        const Pen highlight(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)));
        const Pen shadow(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
        const HGDIOBJ old = SelectObject(dc, highlight.get());
        MoveToEx(dc, 0, client.bottom - 1, nullptr);
        LineTo(dc, 0, 0);
        LineTo(dc, client.right - 1, 0);
        SelectObject(dc, shadow.get());
        LineTo(dc, client.right - 1, client.bottom - 1);
        LineTo(dc, 0, client.bottom - 1);
        SelectObject(dc, old);
    }
    for (const SegmentDisplay *display : {&jh, &jm, &js}) {
        const RECT area = displayRect(*display);
        RECT overlap;
        if (!IntersectRect(&overlap, &area, &dirty))
            continue;
        const auto &place = display->place;
        const DigitShape &digit = place.shape.digit;
        const DigitShape shape {scaled(digit.width), scaled(digit.height), scaled(digit.thickness),
                                scaled(digit.gap)};
        paintDigits(dc, {scaled(place.origin.x), scaled(place.origin.y)}, shape,
                    scaled(place.shape.spacing), display->text, shade(display->lit),
                    shade(layout::Unlit), outlineWidth());
    }
}

// "[X]" and "[M]" act on a click: a press and a release on the label, so that a press can be
// taken back by sliding off before the release. (The static control tells of the press.) From
// the keyboard they are push buttons: Space or Enter does what a click does, on the key's
// release, so that a held key's repeats cannot answer the question "[X]" opens; the focus shows
// as a check box shows it.
LRESULT CALLBACK TForm1::labelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(label, GWLP_USERDATA));
    const auto click = [self, label] {
        if (label == self->Label1)
            self->Label1Click();
        else
            self->Label3Click();
    };
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        self->relayToTips(label, message, wParam, lParam);
        break;
    }
    switch (message) {
    case WM_GETDLGCODE:
        // Enter is the focused button's, not the window's default; Tab and the arrows stay the
        // dialog manager's.
        if (lParam && reinterpret_cast<const MSG *>(lParam)->message == WM_KEYDOWN
            && reinterpret_cast<const MSG *>(lParam)->wParam == VK_RETURN)
            return DLGC_WANTMESSAGE | DLGC_BUTTON;
        return DLGC_BUTTON;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE || wParam == VK_RETURN) {
            self->keyDownOn = {label, wParam};
            return 0;
        }
        break;
    case WM_KEYUP:
        if ((wParam == VK_SPACE || wParam == VK_RETURN)
            && std::exchange(self->keyDownOn, {}) == std::pair {label, wParam}) {
            click();
            return 0;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
        if (message != WM_UPDATEUISTATE)
            self->keyDownOn = {};
        InvalidateRect(label, nullptr, TRUE);
        break;
    case WM_PAINT: {
        const LRESULT painted = CallWindowProcW(self->labelOwn, label, message, wParam, lParam);
        if (GetFocus() == label && !(SendMessageW(label, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
            RECT area;
            GetClientRect(label, &area);
            HDC dc = GetDC(label);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, self->shade(layout::PanelColour));
            DrawFocusRect(dc, &area);
            ReleaseDC(label, dc);
        }
        return painted;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(label);
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != label)
            return 0;
        ReleaseCapture();
        RECT area;
        GetClientRect(label, &area);
        if (PtInRect(&area, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            click();
        return 0;
    }
    }
    return CallWindowProcW(self->labelOwn, label, message, wParam, lParam);
}

// The layout's colours, or in high contrast the system's for their role: the window's background
// for the panel and the unlit segments, the highlight for the countdown's red, window text for
// everything else.
COLORREF TForm1::shade(COLORREF designColour) const
{
    if (!contrast)
        return designColour == layout::WindowText ? GetSysColor(COLOR_WINDOWTEXT) : designColour;
    switch (designColour) {
    case layout::PanelColour:
    case layout::WindowColour:
    case layout::Unlit:
        return GetSysColor(COLOR_WINDOW);
    case layout::Red:
        return GetSysColor(COLOR_HIGHLIGHT);
    default:
        return GetSysColor(COLOR_WINDOWTEXT);
    }
}

// A new colour scheme, or high contrast switched on or off: everything is drawn again at once.
void TForm1::followColours()
{
    contrast = system.highContrast();
    panelBrush.reset(CreateSolidBrush(shade(layout::PanelColour)));
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Only the digits that change are painted again: a seconds tick mostly changes one.
void TForm1::setDisplayText(SegmentDisplay &display, std::string_view text)
{
    const auto &place = display.place;
    const int width = scaled(place.shape.digit.width), height = scaled(place.shape.digit.height);
    const int top = scaled(place.origin.y);
    for (int digit = 0; digit < DigitCount; ++digit) {
        const auto at = std::size_t(digit);
        const char before = at < display.text.size() ? display.text[at] : '\0';
        const char after = at < text.size() ? text[at] : '\0';
        if (before == after)
            continue;
        const int left
            = scaled(place.origin.x) + digitLeft(digit, width, scaled(place.shape.spacing));
        // The outline's width more on every side, as for the whole display.
        const int outline = outlineWidth();
        const RECT cell = {left - outline, top - outline, left + width + outline,
                           top + height + outline};
        InvalidateRect(Panel1, &cell, FALSE);
    }
    display.setText(text);
}

void TForm1::setDisplayColour(SegmentDisplay &display, COLORREF colour)
{
    if (display.setLitColour(colour)) {
        const RECT area = displayRect(display);
        InvalidateRect(Panel1, &area, FALSE);
    }
}

// A borderless clock has no way back from maximised: a launch that asks for it (a shortcut set
// to "Maximized") shows the normal window. Windows may take the first show's command from the
// launch instead of the one given, so a window that comes up maximised all the same is restored.
void TForm1::show(int showCommand)
{
    if (showCommand == SW_SHOWMAXIMIZED)
        showCommand = SW_SHOWNORMAL;
    started = true;
    ShowWindow(window, showCommand);
    if (IsZoomed(window))
        ShowWindow(window, SW_RESTORE);
    SetFocus(ch);
    planTick();
}

// A timer that fires a little early counts as on time: read in the second before, its tick
// would show that second again, and the one it was set for would go without a tick.
std::int64_t TForm1::clockMs() const
{
    const std::int64_t ms = epochMs(system.now());
    return timerDue && ms < timerDue && timerDue - ms <= EarlyTimerMs ? timerDue : ms;
}

ClockReading TForm1::readClock() const
{
    const std::int64_t ms = clockMs();
    return ::readClock(ms >= 0 ? ms / 1000 : (ms - 999) / 1000, zone);
}

bool TForm1::shownOnScreen() const
{
    return IsWindowVisible(window) && !IsIconic(window);
}

void TForm1::Timer1Timer()
{
    runTick(readClock());
}

void TForm1::runTick(const ClockReading &now)
{
    if (refusingFocus) {
        refusingFocus = false;
        SetWindowLongW(window, GWL_EXSTYLE,
                       GetWindowLongW(window, GWL_EXSTYLE) & ~WS_EX_NOACTIVATE);
    }
    targetZone.noteReading(now);
    const ClockStep step = stepClock(now, clock, tickControls(), shownOnScreen(), targetZone);
    clock = step.memory;
    applyWakeup(step.wakeup);

    const ClockTick &tick = step.tick;
    const bool newMinute = tick.hours != jh.text || tick.minutes != jm.text;
    setDisplayText(jh, tick.hours);
    setDisplayText(jm, tick.minutes);
    setDisplayText(js, tick.seconds);
    if (tick.colour != DigitColour::Unchanged) {
        const COLORREF colour = tick.colour == DigitColour::Red ? layout::Red : layout::Navy;
        for (SegmentDisplay *display : {&jh, &jm, &js})
            setDisplayColour(*display, colour);
    }
    if (newMinute)
        timeSpokenChanged();
    if (step.countdown == CountdownChange::Began) {
        keepInFront(true);
        powerOffAhead(true);
    } else if (step.countdown == CountdownChange::Dropped) {
        keepInFront(false);
        if (noticeShown)
            icon->showBalloon(L"", L"", TrayIcon::BalloonKind::Info);
    }
    if (tick.beep)
        system.beep();
    std::optional<PowerOffAnswer> answer;
    if (tick.powerOff) {
        answer = system.powerOff(EWX_FORCE | EWX_POWEROFF);
        keepInFront(false);
    }
    showStatus(tick.status, tick.statusText);
    if (tick.statusSpoken)
        system.announce(Label2, widen(tick.statusText));
    if (answer) {
        const RequestAnswer after = answerRequest(answer->accepted, tickControls());
        showStatus(after.status, after.statusText);
        if (after.statusSpoken)
            system.announce(Label2, widen(after.statusText));
        if (after.tellRefusal) {
            tell(refusedNotice(narrow(describeError(answer->error))));
        } else if (after.withdrawNotice && noticeShown) {
            icon->showBalloon(L"", L"", TrayIcon::BalloonKind::Info);
            noticeShown = false;
        }
    }
}

void TForm1::showStatus(StatusLine status, const std::string &text)
{
    const bool shown = GetWindowLongW(Label2, GWL_STYLE) & WS_VISIBLE;
    if (status == StatusLine::Hidden && shown) {
        ShowWindow(Label2, SW_HIDE);
        // Hidden, the line has nothing more to say to a screen reader either.
        SetWindowTextW(Label2, L"");
    } else if (status == StatusLine::Shown) {
        SetWindowTextW(Label2, widen(text).c_str());
        if (!shown)
            ShowWindow(Label2, SW_SHOWNA);
    }
}

// A tick owed now runs at once, before a window that is being shown is first painted.
void TForm1::planTick()
{
    if (!started)
        return;
    const ClockReading now = readClock();
    targetZone.noteReading(now);
    const Wakeup wakeup = planWakeup(now, clock, tickControls(), shownOnScreen(), targetZone);
    if (wakeup.kind == Wakeup::Now)
        runTick(now);
    else
        applyWakeup(wakeup);
}

// Each wake-up is one-shot and lands just past a second's boundary, so that ticks keep to the
// clock's seconds however late the previous one came.
void TForm1::applyWakeup(const Wakeup &wakeup)
{
    const std::int64_t real = epochMs(system.now()), now = clockMs();
    std::int64_t due = 0;
    const bool wasSteady = std::exchange(steadyTimer, false);
    switch (wakeup.kind) {
    case Wakeup::Never:
        timerDue = 0;
        system.killTimer(window, TimerId);
        return;
    case Wakeup::Now:
        due = now;
        break;
    case Wakeup::EverySecond:
        due = (now / 1000 + 1) * 1000;
        // Just past a boundary, a timer of one second keeps to the seconds by itself: it is set
        // once and left running, so that a steady tick asks nothing of the window server.
        if (const std::int64_t past = ((now % 1000) + 1000) % 1000; past < SteadySlackMs) {
            steadyTimer = true;
            timerDue = due;
            if (!wasSteady)
                system.setTimer(window, TimerId, 1000);
            return;
        }
        break;
    case Wakeup::At:
        due = wakeup.epochSecond * 1000;
        break;
    }
    // Setting the timer again replaces it; it fires once unless set again by the tick.
    timerDue = due;
    const std::int64_t delay
        = std::clamp<std::int64_t>(due - real + 2, USER_TIMER_MINIMUM, 0x7ffffff);
    system.setTimer(window, TimerId, UINT(delay));
}

// The tick's inputs are kept as the controls tell of them: whatever a list or a check box tells
// (a pick by mouse, keys or typing, a pick taken back, a click from any source), its value is
// read again then, and never asked of it by a tick.
void TForm1::controlChanged(int id, int code)
{
    TickControls read = controls;
    switch (id) {
    case layout::ChId:
        read.hour = ComboBox_GetCurSel(ch);
        break;
    case layout::CmId:
        read.minute = ComboBox_GetCurSel(cm);
        break;
    case layout::CshutId:
        read.armed = Button_GetCheck(cshut) == BST_CHECKED;
        break;
    case layout::CsoundId:
        read.sound = Button_GetCheck(csound) == BST_CHECKED;
        break;
    default:
        return;
    }
    const bool armedChanged = read.armed != controls.armed;
    const bool changed = read != controls;
    controls = read;
    if (!changed && code != CBN_SELCHANGE && code != BN_CLICKED)
        return;
    if (armedChanged) {
        if (controls.armed) {
            const std::wstring obstacle = system.powerOffObstacle();
            refusal.reset();
            if (!obstacle.empty())
                refusal = narrow(obstacle);
            powerOffAhead(false);
        } else {
            // Ticked again before the next tick, a countdown begins anew, with its notice.
            clock = afterDisarm(clock);
            keepInFront(false);
            if (noticeShown) {
                icon->showBalloon(L"", L"", TrayIcon::BalloonKind::Info);
                noticeShown = false;
            }
        }
    }
    planTick();
}

// Typed characters pick by the shared rule; the list's own search would jump to the next item
// with the last typed character ("22" would give "21").
LRESULT CALLBACK TForm1::listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(list, GWLP_USERDATA));
    if (message == WM_CHAR && wParam >= L' ') {
        self->typeInto(list, wchar_t(wParam));
        return 0;
    }
    return CallWindowProcW(self->listOwn, list, message, wParam, lParam);
}

// Wine's check box polls every millisecond for the pointer leaving it, from the first move over
// it until it leaves: it asks for its hover with a time of 1 ms, and the same timer then watches
// for the leaving. Asked first with a time of its own, the box finds the leaving watched and asks
// nothing itself; it still lights up on the hover and goes dark on the leaving, within that time.
LRESULT CALLBACK TForm1::checkProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(box, GWLP_USERDATA));
    if (message == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT tracking = {sizeof tracking, TME_QUERY, nullptr, 0};
        if (!TrackMouseEvent(&tracking) || tracking.hwndTrack != box
            || !(tracking.dwFlags & TME_LEAVE)) {
            tracking = {sizeof tracking, TME_HOVER | TME_LEAVE, box, HoverCheckMs};
            TrackMouseEvent(&tracking);
        }
    }
    return CallWindowProcW(self->checkOwn, box, message, wParam, lParam);
}

void TForm1::typeInto(HWND list, wchar_t character)
{
    TypeAhead &typing = list == ch ? chTyping : cmTyping;
    // The key's own time, so that keys waiting in the queue keep their spacing.
    const std::optional<int> match
        = typing.type(narrow({&character, 1}), std::int64_t(DWORD(GetMessageTime())),
                      listItems(list == ch ? 24 : 60));
    if (!match || *match == ComboBox_GetCurSel(list))
        return;
    ComboBox_SetCurSel(list, *match);
    // As the list tells of a pick of its own.
    SendMessageW(Panel1, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
}

void TForm1::powerOffAhead(bool counting)
{
    if (const auto notice = noticeAhead(controls.hour, controls.minute, controls.armed, counting,
                                        refusal, NoticeForm::Balloon))
        tell(*notice);
}

// Notices come from the tray icon, as a balloon (a toast on Windows 10 and 11) that shows the
// window when clicked. Without an icon, a countdown brings the window back instead, and what went
// wrong gets a message box of its own, opened once the tick is over.
void TForm1::tell(const PowerNotice &notice)
{
    if (icon->present()) {
        icon->showBalloon(widen(notice.summary), widen(notice.body),
                          notice.critical ? TrayIcon::BalloonKind::Error
                                          : TrayIcon::BalloonKind::Warning);
        noticeShown = true;
        return;
    }
    if (!notice.critical) {
        showWindowBack();
        return;
    }
    auto *text = new std::wstring(widen(notice.summary + "\n\n" + notice.body));
    PostMessageW(window, TellLater, 0, reinterpret_cast<LPARAM>(text));
}

// A question that was open when the window went keeps the keyboard: activated itself, the
// window (disabled while the question waits) would take the keys from it.
void TForm1::showWindowBack()
{
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(GetLastActivePopup(window));
}

// A countdown is for everyone to see: a balloon may be held back (a toast in do-not-disturb, a
// full-screen program), so the window comes back where it was, above other windows for the
// countdown's minute, without taking the keyboard from the window the user is typing in.
void TForm1::keepInFront(bool front)
{
    if (front) {
        if (!IsWindowVisible(window) || IsIconic(window)) {
            // Some X window managers (openbox under Wine) give a window the focus as it is
            // mapped, whatever the show command: it refuses activation until the next tick.
            SetWindowLongW(window, GWL_EXSTYLE,
                           GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
            refusingFocus = true;
            ShowWindow(window, SW_SHOWNOACTIVATE);
        }
    } else if (!inFront) {
        return;
    }
    inFront = front;
    // No tip covers the countdown, as "[M]"'s would where the pointer stayed since it was clicked.
    SendMessageW(tips, TTM_POP, 0, 0);
    SendMessageW(tips, TTM_ACTIVATE, !front, 0);
    SetWindowPos(window, front ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm1::Panel1MouseDown(UINT button)
{
    system.moveWindow(window, button);
}

void TForm1::Label1Click()
{
    if (MessageBoxW(window, L"Close application ?", L"Error", MB_OKCANCEL | MB_ICONERROR) == IDOK)
        DestroyWindow(window);
}

// Without a tray icon there would be no way back: the window is minimised instead.
void TForm1::Label3Click()
{
    ShowWindow(window, icon->present() ? SW_HIDE : SW_MINIMIZE);
}

LRESULT TForm1::WMNCHitTest(WPARAM wParam, LPARAM lParam)
{
    const LRESULT hit = DefWindowProcW(window, WM_NCHITTEST, wParam, lParam);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// A minimised window counts as out of sight: the click brings it back.
void TForm1::iconClick()
{
    if (shownOnScreen())
        ShowWindow(window, SW_HIDE);
    else
        showWindowBack();
}

LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *form = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return form->dispatch(hwnd, message, wParam, lParam);
}

// The one procedure of the window and its panel: it routes each message to its handler.
LRESULT TForm1::dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool panel = hwnd == Panel1 && Panel1;
    switch (message) {
    case WM_TIMER:
        if (wParam == TimerId)
            Timer1Timer(); // which plans the timer again or leaves it running
        return 0;
    case WM_NCHITTEST:
        if (!panel)
            return WMNCHitTest(wParam, lParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (panel) {
            Panel1MouseDown(message);
            return 0;
        }
        break;
    case WM_PAINT:
        if (panel) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            paintPanel(dc, paint.rcPaint);
            EndPaint(hwnd, &paint);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        if (panel)
            return 1;
        break;
    case WM_COMMAND: {
        controlChanged(LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        int id = GetDlgCtrlID(control);
        if (GetParent(control) != Panel1) // the open list of a drop-down
            id = GetDlgCtrlID(GetParent(control));
        COLORREF colour = shade(controlSpec(id).colour);
        if (id == layout::ChId || id == layout::CmId) {
            if (message == WM_CTLCOLORLISTBOX)
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            SetTextColor(dc, colour);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        if (contrast && id == layout::Label2Id) {
            // The countdown's emphasis: the scheme's highlighted text.
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        SetTextColor(dc, colour);
        SetBkColor(dc, shade(layout::PanelColour));
        return reinterpret_cast<LRESULT>(panelBrush.get());
    }
    case WM_WINDOWPOSCHANGED:
        if (!panel
            && (reinterpret_cast<WINDOWPOS *>(lParam)->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
            // A tip shown for "[M]" as it was clicked does not stay behind the window.
            if (reinterpret_cast<WINDOWPOS *>(lParam)->flags & SWP_HIDEWINDOW)
                SendMessageW(tips, TTM_POP, 0, 0);
            planTick();
        }
        break;
    case WM_SIZE:
        if (!panel && (wParam == SIZE_MINIMIZED || wParam == SIZE_RESTORED))
            planTick();
        break;
    // As in a dialog, the keyboard focus goes back to the control that had it, at first the hour
    // list; the default handling would give it to the window itself.
    case WM_ACTIVATE:
        if (panel)
            break;
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (HWND focus = GetFocus(); focus && IsChild(window, focus))
                lastFocus = focus;
        } else if (!HIWORD(wParam)) {
            SetFocus(lastFocus && IsWindow(lastFocus) ? lastFocus : ch);
        }
        return 0;
    // Windows tells of a new time zone as of a clock that was set.
    case WM_TIMECHANGE:
        targetZone.forget();
        planTick();
        return 0;
    case WM_SYSCOLORCHANGE:
        if (!panel)
            followColours();
        break;
    case WM_SETTINGCHANGE:
        if (panel)
            break;
        // Also for the zone's rules, updated without a new zone.
        targetZone.forget();
        if (system.highContrast() != contrast)
            followColours();
        break;
    case WM_PRINTCLIENT:
        if (panel) {
            RECT client;
            GetClientRect(Panel1, &client);
            paintPanel(reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) {
            targetZone.forget();
            planTick();
        }
        return TRUE;
    case WM_DPICHANGED:
        if (!panel) {
            applyDpi(HIWORD(wParam));
            const RECT *suggested = reinterpret_cast<RECT *>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        break;
    case TrayMessage:
        switch (icon->handle(wParam, lParam)) {
        case TrayIcon::Event::Click:
            iconClick();
            break;
        case TrayIcon::Event::BalloonClick:
            showWindowBack();
            break;
        case TrayIcon::Event::None:
            break;
        }
        return 0;
    case AccessibleAction:
        accessibleAction(int(wParam));
        return 0;
    case TellLater: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring *>(lParam));
        // Owned by the close question while it is open, so that closing this box gives the
        // question back its keyboard and leaves the clock disabled under it.
        MessageBoxW(GetLastActivePopup(window), text->c_str(), widen(ProgramName).c_str(),
                    MB_OK | MB_ICONERROR);
        return 0;
    }
    case WM_DESTROY:
        if (!panel) {
            ending = true;
            RemovePropW(window, ClockProperty);
            icon.reset();
            system.killTimer(window, TimerId);
            DestroyWindow(tips);
            window = nullptr;
            PostQuitMessage(0);
        }
        return 0;
    default:
        if (LRESULT answer = 0; !panel && otherProcessMessage(message, wParam, lParam, answer))
            return answer;
        if (message == taskbarCreated && taskbarCreated && !panel) {
            icon->taskbarCreated();
            // Had the icon not come back, a hidden window could never be shown again.
            if (!icon->present() && !IsWindowVisible(window))
                ShowWindow(window, SW_SHOWMINNOACTIVE);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
