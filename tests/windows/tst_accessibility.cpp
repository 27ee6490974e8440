// What screen readers get from the window, on the services seam under Wine: the objects as the
// program answers them, the countdown's announcements over a whole countdown and a refusal, and
// UI Automation's notification event, which Wine does not have.

#include <doctest/doctest.h>

#include "accessibility.h"
#include "announcer.h"
#include "form_window.h"

#include <string>
#include <vector>

namespace {

// The clock stands at 21:05 until a test ticks it, more than an hour before the 22:30 the tests
// arm, so no countdown is running at the start.
struct Window : FormWindow
{
    Window() : FormWindow(21, 5) {}
};

// A VT_I4 variant owns no memory, so it can be passed and copied by value and never needs
// VariantClear.
VARIANT childId(long id)
{
    VARIANT child;
    child.vt = VT_I4;
    child.lVal = id;
    return child;
}

struct Read
{
    // Stays -1 where the call fails or answers something other than a number, so a comparison with
    // a real role fails.
    long role = -1;
    std::wstring name, description, action;
};

// Reads a text property; the call comes first, then its result.
template<typename Call>
std::wstring take(Call call)
{
    BSTR text = nullptr;
    std::wstring copy;
    // A property that is absent may come as S_FALSE, which SUCCEEDED accepts, with a null text:
    // both are tested, and the result is then empty.
    if (SUCCEEDED(call(&text)) && text)
        copy = text;
    SysFreeString(text);
    return copy;
}

// Asks an object for all four properties. CHILDID_SELF means the object itself; a higher id means
// a part that has no object of its own, such as one of the panel's displays.
Read read(IAccessible *object, long child = CHILDID_SELF)
{
    Read got;
    VARIANT role;
    VariantInit(&role);
    if (SUCCEEDED(object->get_accRole(childId(child), &role)) && role.vt == VT_I4)
        got.role = role.lVal;
    const VARIANT id = childId(child);
    got.name = take([&](BSTR *text) { return object->get_accName(id, text); });
    got.description = take([&](BSTR *text) { return object->get_accDescription(id, text); });
    got.action = take([&](BSTR *text) { return object->get_accDefaultAction(id, text); });
    return got;
}

std::string utf8(const std::wstring &text)
{
    return std::string(text.begin(), text.end()); // the texts here are ASCII
}

// Delivers what is already queued and returns as soon as the queue is empty, without waiting for
// anything more to come.
void pumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Declared ahead of the window in a test, so that it is destroyed after it and COM outlives the
// window.
struct Com
{
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
};

} // namespace

TEST_CASE("the countdown is read out as it begins, at -30 and -10 s and on a refusal; no more")
{
    Window window;
    window.system.answer = {false, ERROR_ACCESS_DENIED};
    window.choose(layout::ChId, 22);
    window.choose(layout::CmId, 30);
    window.click(layout::CshutId);
    // One tick for each second from 22:28:58 (s = 1738) to 22:30:03 (s = 1803). The ticks begin
    // before the countdown and run on after the refusal, and the whole list is compared, so an
    // extra or repeated announcement fails the test.
    for (int s = 28 * 60 + 58; s <= 30 * 60 + 3; ++s)
        window.tickAt(22, s / 60, s % 60);
    CHECK(window.system.announced
          == std::vector<std::wstring> {L"Shutdown in -60 s.", L"Shutdown in -30 s.",
                                        L"Shutdown in -10 s.", L"Power-off refused"});
}

TEST_CASE("the objects: the time, the displays by their numbers, two buttons and two named lists")
{
    Com com;
    Window window;
    // The displays read 00 until the first tick, so one is needed before their numbers can be
    // checked.
    window.tickAt(21, 5, 7);

    IAccessible *form = accessibleOf(window.form.Handle());
    REQUIRE(form);
    // The window's description pads the minute and leaves the seconds out, while the displays
    // below give bare numbers: "5", not "05".
    CHECK(utf8(read(form).description) == "21:05");
    form->Release();

    IAccessible *panel = accessibleOf(GetParent(window.form.control(layout::ChId)));
    REQUIRE(panel);
    long count = 0;
    CHECK(panel->get_accChildCount(&count) == S_OK);
    // Child ids run on from the displays to the controls: 1 to 3 are the displays, 4 is the first
    // control.
    CHECK(count == 3 + 7); // the displays, then the controls
    const char *numbers[] = {"21", "5", "7"};
    const char *descriptions[] = {"Hours", "Minutes", "Seconds"};
    for (long i = 1; i <= 3; ++i) {
        CAPTURE(i);
        const Read part = read(panel, i);
        CHECK(part.role == ROLE_SYSTEM_STATICTEXT);
        CHECK(utf8(part.name) == numbers[i - 1]);
        CHECK(utf8(part.description) == descriptions[i - 1]);
        IDispatch *none = nullptr;
        // S_FALSE with no object tells the caller to go on asking the panel, with this child id.
        CHECK(panel->get_accChild(childId(i), &none) == S_FALSE);
    }
    IDispatch *control = nullptr;
    CHECK(panel->get_accChild(childId(4), &control) == S_OK);
    CHECK(control);
    if (control)
        control->Release();
    panel->Release();

    struct Row
    {
        int id;
        long role; // 0: the role Windows gives the control
        // A null action is left unchecked, as a role of 0 is.
        const char *name, *action;
    };
    const Row rows[] = {
        {layout::Label1Id, ROLE_SYSTEM_PUSHBUTTON, "Close application", "Press"},
        {layout::Label3Id, ROLE_SYSTEM_PUSHBUTTON, "Minimize", "Press"},
        {layout::ChId, 0, "Hour", nullptr},
        {layout::CmId, 0, "Minute", nullptr},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        IAccessible *object = accessibleOf(window.form.control(row.id));
        REQUIRE(object);
        const Read got = read(object);
        CHECK(utf8(got.name) == row.name);
        if (row.role)
            CHECK(got.role == row.role);
        if (row.action)
            CHECK(utf8(got.action) == row.action);
        object->Release();
    }
}

TEST_CASE("\"[M]\"'s default action hides the window as a click does, once the caller is answered")
{
    Com com;
    Window window;
    IAccessible *minimize = accessibleOf(window.form.control(layout::Label3Id));
    REQUIRE(minimize);
    CHECK(minimize->accDoDefaultAction(childId(CHILDID_SELF)) == S_OK);
    // Still shown: the action has been accepted but takes effect only when the messages are
    // pumped.
    CHECK(IsWindowVisible(window.form.Handle()));
    pumpMessages();
    CHECK_FALSE(IsWindowVisible(window.form.Handle()));
    minimize->Release();
}

// The close question disables the window under it: a screen reader's press then does what a
// click could, nothing.
TEST_CASE("a default action does nothing while the window takes no clicks")
{
    Com com;
    Window window;
    IAccessible *minimize = accessibleOf(window.form.control(layout::Label3Id));
    REQUIRE(minimize);
    // Stands in for the question, which would run a message loop of its own and hold the test up.
    EnableWindow(window.form.Handle(), FALSE);
    CHECK(minimize->accDoDefaultAction(childId(CHILDID_SELF)) == S_OK);
    // Pumped while the window is still disabled, so that a press left in the queue cannot act
    // after it is enabled and pass for the second one.
    pumpMessages();
    CHECK(IsWindowVisible(window.form.Handle()));
    EnableWindow(window.form.Handle(), TRUE);
    CHECK(minimize->accDoDefaultAction(childId(CHILDID_SELF)) == S_OK);
    pumpMessages();
    CHECK_FALSE(IsWindowVisible(window.form.Handle()));
    minimize->Release();
}

TEST_CASE("the status line is read with its text while shown, and with none while hidden")
{
    Com com;
    Window window;
    // Asks for the object afresh each time, and gives it back before returning.
    const auto name = [&] {
        IAccessible *line = accessibleOf(window.form.control(layout::Label2Id));
        REQUIRE(line);
        const std::string named = utf8(read(line).name);
        line->Release();
        return named;
    };
    CHECK(name() == "");
    window.arm(22, 30);
    window.tickAt(22, 29, 45);
    CHECK(name() == "Shutdown in -15 s.");
    window.click(layout::CshutId);
    window.tickAt(22, 29, 46);
    CHECK(window.status() == "(hidden)");
    CHECK(name() == "");
}

namespace {

// Counts references without ever deleting itself, since the one instance is static; the count
// starts at 1 for that instance. The tests only compare its address, so it offers no interface.
struct Provider final : IUnknown
{
    ULONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

// The two functions below are passed as plain function pointers with no argument for a test's own
// data, so what they see is kept in these globals.
Provider provider;
HWND providerWindow = nullptr;
struct Raised
{
    IUnknown *provider;
    int kind, processing;
    std::wstring text, activity;
};
std::vector<Raised> raised;

HRESULT WINAPI hostProvider(HWND window, IUnknown **result)
{
    providerWindow = window;
    // The caller receives a reference of its own, as COM requires, which raises the count from 1
    // to 2 until it is released.
    provider.AddRef();
    *result = &provider;
    return S_OK;
}

HRESULT WINAPI raiseNotification(IUnknown *from, int kind, int processing, BSTR text, BSTR activity)
{
    // Both texts are copied into wide strings here, so the record does not depend on how long the
    // caller keeps its BSTRs.
    raised.push_back({from, kind, processing, text, activity});
    return S_OK;
}

} // namespace

TEST_CASE("UI Automation's notification carries the text, where the system has the event")
{
    HWND line = CreateWindowExW(0, L"STATIC", L"Shutdown in -60 s.", WS_POPUP, 0, 0, 10, 10,
                                nullptr, nullptr, nullptr, nullptr);
    // Calls the function itself, not the FakeServices method of the same name, which only records
    // the text.
    announce(line, L"Shutdown in -60 s.", UiaNotifier {hostProvider, raiseNotification});
    REQUIRE(raised.size() == 1);
    CHECK(providerWindow == line);
    CHECK(raised[0].provider == &provider);
    CHECK(raised[0].kind == 4); // NotificationKind_Other
    CHECK(raised[0].processing == 1); // NotificationProcessing_ImportantMostRecent
    CHECK(utf8(raised[0].text) == "Shutdown in -60 s.");
    CHECK(utf8(raised[0].activity) == "Dorvex.PowerOff");
    CHECK(provider.references == 1); // given back
    // Without the event (older systems, Wine): the live region's WinEvent alone, no failure.
    announce(line, L"Shutdown in -30 s.", UiaNotifier {});
    CHECK(raised.size() == 1);
    DestroyWindow(line);
}
