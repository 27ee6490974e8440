// Prints the program's windows and their controls as the tests read them: one line per window
// (class, shown, minimised, title; tooltips only while shown) and one per control (id, class,
// shown, state, keyboard focus, rectangle on the screen, text). With "taskbar-created", tells every
// program that Explorer has started anew.
//
// What a screen reader gets, through MSAA from another process as NVDA, JAWS and Narrator read
// it: "accessible" prints the clock window's object and the tree under its panel (one line per
// object: where it is, its control id, role, rectangle on the screen, name, description, default
// action); "press ID"
// does the default action of a control's object; "hit X Y..." prints the object a screen
// reader finds at each point of the screen; "events SECONDS" prints the WinEvents the
// clock raises for that long, hooked out of context, with the name of the object each is about.

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>

// A static mingw build resolves the import library's IID_IAccessible to a stub.
static const IID AccessibleIid
    = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

static HWND focus = nullptr;

static void print(HWND window, const wchar_t *indent)
{
    wchar_t className[64] = {}, text[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, text, 256);
    // A list's selected index, a check box's state; 0 for anything else. Asked with a time
    // limit: a program that is not yet reading its messages must not hold the probe up.
    DWORD_PTR state = 0;
    const UINT question = !wcscmp(className, L"ComboBox") ? CB_GETCURSEL
        : !wcscmp(className, L"Button")                   ? BM_GETCHECK
                                                          : 0;
    if (question)
        SendMessageTimeoutW(window, question, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
    RECT rect = {};
    GetWindowRect(window, &rect);
    wprintf(L"%lsid=%d class=%ls visible=%d iconic=%d state=%d focus=%d rect=%ld,%ld,%ld,%ld "
            L"text=%ls\n",
            indent, GetDlgCtrlID(window), className, IsWindowVisible(window) ? 1 : 0,
            IsIconic(window) ? 1 : 0, int(state), window == focus ? 1 : 0, rect.left, rect.top,
            rect.right, rect.bottom, text);
}

static BOOL CALLBACK child(HWND window, LPARAM)
{
    print(window, L"  ");
    return TRUE;
}

static BOOL CALLBACK topLevel(HWND window, LPARAM)
{
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (!wcscmp(className, L"tooltips_class32") && IsWindowVisible(window)) {
        print(window, L"");
        return TRUE;
    }
    if (!wcscmp(className, L"TForm1") || !wcscmp(className, L"#32770")) {
        GUITHREADINFO thread = {};
        thread.cbSize = sizeof thread;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
        focus = thread.hwndFocus;
        print(window, L"");
        EnumChildWindows(window, child, 0);
    }
    return TRUE;
}

// A text property, asked with call; tabs and line breaks as spaces, to keep to one line.
template <typename Call> static std::wstring text(Call call)
{
    BSTR value = nullptr;
    std::wstring copy;
    if (SUCCEEDED(call(&value)) && value)
        copy = value;
    SysFreeString(value);
    for (wchar_t &c : copy) {
        if (c == L'\n' || c == L'\t')
            c = L' ';
    }
    return copy;
}

static void printObject(const wchar_t *where, int id, IAccessible *object, long child)
{
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = child;
    VARIANT role;
    VariantInit(&role);
    object->get_accRole(self, &role);
    const std::wstring named = text([&](BSTR *value) { return object->get_accName(self, value); });
    const std::wstring described
        = text([&](BSTR *value) { return object->get_accDescription(self, value); });
    const std::wstring act
        = text([&](BSTR *value) { return object->get_accDefaultAction(self, value); });
    long left = 0, top = 0, width = 0, height = 0;
    object->accLocation(&left, &top, &width, &height, self);
    wprintf(
        L"acc at=%ls id=%d role=%ld loc=%ld,%ld,%ld,%ld action=%ls\tdescription=%ls\tname=%ls\n",
        where, id, role.vt == VT_I4 ? role.lVal : -1L, left, top, width, height, act.c_str(),
        described.c_str(), named.c_str());
    VariantClear(&role);
}

static IAccessible *clientObject(HWND window)
{
    IAccessible *object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), AccessibleIid,
                                          reinterpret_cast<void **>(&object))))
        return nullptr;
    return object;
}

static int printAccessible()
{
    HWND form = FindWindowW(L"TForm1", nullptr);
    HWND panel = form ? FindWindowExW(form, nullptr, L"TPanel", nullptr) : nullptr;
    IAccessible *window = form ? clientObject(form) : nullptr;
    IAccessible *container = panel ? clientObject(panel) : nullptr;
    if (!window || !container) {
        wprintf(L"no accessible window\n");
        return 1;
    }
    printObject(L"window", 0, window, CHILDID_SELF);
    window->Release();
    printObject(L"panel", 0, container, CHILDID_SELF);
    long count = 0;
    container->get_accChildCount(&count);
    VARIANT children[32];
    long got = 0;
    AccessibleChildren(container, 0, count < 32 ? count : 32, children, &got);
    for (long i = 0; i < got; ++i) {
        wchar_t where[32];
        swprintf(where, 32, L"panel.%ld", i + 1);
        if (children[i].vt == VT_I4) {
            printObject(where, 0, container, children[i].lVal);
        } else if (children[i].vt == VT_DISPATCH && children[i].pdispVal) {
            // A child window's own object: what a screen reader reads is its client area's.
            IAccessible *child = nullptr;
            HWND control = nullptr;
            if (SUCCEEDED(children[i].pdispVal->QueryInterface(
                    AccessibleIid, reinterpret_cast<void **>(&child)))) {
                WindowFromAccessibleObject(child, &control);
                child->Release();
            }
            if (IAccessible *client = control ? clientObject(control) : nullptr) {
                printObject(where, GetDlgCtrlID(control), client, CHILDID_SELF);
                client->Release();
            }
        }
        VariantClear(&children[i]);
    }
    container->Release();
    return 0;
}

static int pressControl(int id)
{
    HWND form = FindWindowW(L"TForm1", nullptr);
    HWND panel = form ? FindWindowExW(form, nullptr, L"TPanel", nullptr) : nullptr;
    IAccessible *object = panel ? clientObject(GetDlgItem(panel, id)) : nullptr;
    if (!object) {
        wprintf(L"no accessible control %d\n", id);
        return 1;
    }
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    const HRESULT result = object->accDoDefaultAction(self);
    object->Release();
    wprintf(L"pressed=%d\n", SUCCEEDED(result) ? 1 : 0);
    return SUCCEEDED(result) ? 0 : 1;
}

// What a screen reader finds at a point of the screen: from the clock window's object down, each
// object's hit test, into the child window it answers, until an object answers itself or a part.
static int hitTest(long x, long y)
{
    HWND window = FindWindowW(L"TForm1", nullptr);
    IAccessible *object = window ? clientObject(window) : nullptr;
    long child = CHILDID_SELF;
    for (int depth = 0; object && depth < 8; ++depth) {
        VARIANT hit;
        VariantInit(&hit);
        if (object->accHitTest(x, y, &hit) != S_OK) {
            child = -1;
            break;
        }
        if (hit.vt == VT_I4) {
            child = hit.lVal;
            break;
        }
        IAccessible *inner = nullptr;
        if (hit.vt == VT_DISPATCH && hit.pdispVal)
            hit.pdispVal->QueryInterface(AccessibleIid, reinterpret_cast<void **>(&inner));
        VariantClear(&hit);
        HWND found = nullptr;
        if (inner) {
            WindowFromAccessibleObject(inner, &found);
            inner->Release();
        }
        if (!found || found == window)
            break;
        object->Release();
        window = found;
        object = clientObject(window);
    }
    if (!object) {
        wprintf(L"no accessible object\n");
        return 1;
    }
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = child;
    const std::wstring named = text([&](BSTR *value) { return object->get_accName(self, value); });
    wprintf(L"hit id=%d child=%ld name=%ls\n", GetDlgCtrlID(window), child, named.c_str());
    object->Release();
    return 0;
}

static void CALLBACK winEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG objectId,
                              LONG childId, DWORD, DWORD)
{
    if (event != EVENT_OBJECT_FOCUS && event != EVENT_OBJECT_NAMECHANGE
        && event != EVENT_OBJECT_DESCRIPTIONCHANGE && event != 0x8019 /* live region */)
        return;
    IAccessible *object = nullptr;
    VARIANT child;
    VariantInit(&child);
    std::wstring name, description;
    if (SUCCEEDED(AccessibleObjectFromEvent(window, DWORD(objectId), DWORD(childId), &object,
                                            &child))
        && object) {
        name = text([&](BSTR *value) { return object->get_accName(child, value); });
        description
            = text([&](BSTR *value) { return object->get_accDescription(child, value); });
        object->Release();
    }
    wprintf(L"event=0x%04lx id=%d object=%ld child=%ld description=%ls\tname=%ls\n", event,
            GetDlgCtrlID(window), long(objectId), long(childId), description.c_str(),
            name.c_str());
    fflush(stdout);
}

static int printEvents(int seconds)
{
    HWND form = FindWindowW(L"TForm1", nullptr);
    DWORD process = 0;
    if (!form || !GetWindowThreadProcessId(form, &process)) {
        wprintf(L"no window\n");
        return 1;
    }
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, winEvent, process, 0,
                                         WINEVENT_OUTOFCONTEXT);
    wprintf(L"hooked=%d\n", hook ? 1 : 0);
    fflush(stdout);
    const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds) * 1000;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - GetTickCount64()), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    UnhookWinEvent(hook);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc > 1
        && (!wcscmp(argv[1], L"accessible") || !wcscmp(argv[1], L"press")
            || !wcscmp(argv[1], L"events") || !wcscmp(argv[1], L"hit"))) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        int result = 0;
        if (!wcscmp(argv[1], L"accessible"))
            result = printAccessible();
        else if (!wcscmp(argv[1], L"press"))
            result = pressControl(argc > 2 ? _wtoi(argv[2]) : 0);
        else if (!wcscmp(argv[1], L"hit"))
            for (int i = 2; i + 1 < argc; i += 2)
                result |= hitTest(_wtol(argv[i]), _wtol(argv[i + 1]));
        else
            result = printEvents(argc > 2 ? _wtoi(argv[2]) : 10);
        fflush(stdout);
        CoUninitialize();
        return result;
    }
    // What Explorer broadcasts when it starts, to every program with an icon in its tray.
    if (argc > 1 && !wcscmp(argv[1], L"taskbar-created")) {
        wprintf(L"tray=%d\n", FindWindowW(L"Shell_TrayWnd", nullptr) ? 1 : 0);
        SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        return 0;
    }
    EnumWindows(topLevel, 0);
    fflush(stdout);
    return 0;
}
