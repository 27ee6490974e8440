/*
 * Wraps the accessible object that Windows makes for a window's client area, answering some
 * questions from AccessibleTraits and passing on the rest. makeAccessible() subclasses the window
 * and keeps its traits and former procedure in a map. answerGetObject() looks there on each
 * message, builds a ClientObject for WM_GETOBJECT and undoes the subclassing at WM_NCDESTROY. The
 * map is plain shared state, so makeAccessible() belongs on the thread that runs the windows'
 * procedures.
 */
#include "accessibility.h"

#include <memory>
#include <unordered_map>

const IID DorvexIID_IAccessible
    = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

namespace {

constexpr IID DispatchIid = {0x00020400, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID UnknownIid = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

// The length is passed explicitly, so the text need not end at its first null character. Whoever
// receives the string frees it with SysFreeString.
BSTR bstr(const std::wstring &text)
{
    return SysAllocStringLen(text.data(), UINT(text.size()));
}

// CHILDID_SELF is 0, which is why the parts are numbered from 1.
bool isSelf(const VARIANT &child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The client area's object: every question goes to the object Windows makes for the window,
// except what the traits change. Children 1 to n are the traits' parts; after them come the child
// windows, in their z-order. A window that is gone answers nothing more.
class ClientObject final : public IAccessible
{
public:
    // Takes over the caller's reference to inner_ without adding one; the last Release() gives it
    // back.
    ClientObject(HWND window_, std::shared_ptr<const AccessibleTraits> traits_, IAccessible *inner_)
        : window(window_)
        , traits(std::move(traits_))
        , inner(inner_)
    { }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        // IAccessible derives from IDispatch, and that from IUnknown, so one pointer serves all
        // three.
        if (IsEqualIID(iid, UnknownIid) || IsEqualIID(iid, DispatchIid)
            || IsEqualIID(iid, DorvexIID_IAccessible)) {
            *object = static_cast<IAccessible *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the member no longer exists after delete this.
        const ULONG left = --references;
        if (!left) {
            inner->Release();
            delete this;
        }
        return left;
    }

    // IDispatch: screen readers call the interface's methods directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *,
                                     EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override
    {
        return gone() ? CO_E_OBJNOTCONNECTED : inner->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long *count) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        // Without parts the standard object's own children stand. With them the count covers both
        // kinds: two parts and three child windows give 5.
        if (traits->parts.empty())
            return inner->get_accChildCount(count);
        *count = long(traits->parts.size() + childWindows().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **object) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        if (traits->parts.empty())
            return inner->get_accChild(child, object);
        *object = nullptr;
        if (child.vt != VT_I4 || child.lVal < 1)
            return E_INVALIDARG;
        // With two parts and three child windows, child 1 has index 0 and is a part; child 4 has
        // index 3 and is windows[1]; child 6 has index 5, and 5 - 2 = 3 is past the last window,
        // so it is refused.
        const auto index = std::size_t(child.lVal - 1);
        if (index < traits->parts.size())
            return S_FALSE; // a part has no object of its own
        // Listed afresh on each call, so a change in z-order between two calls can move a child
        // window to another number.
        const auto windows = childWindows();
        if (index - traits->parts.size() >= windows.size())
            return E_INVALIDARG;
        // OBJID_WINDOW asks for the child's whole window, of which its client area is a part. The
        // caller owns the reference it gets.
        return AccessibleObjectFromWindow(windows[index - traits->parts.size()],
                                          DWORD(OBJID_WINDOW), DispatchIid,
                                          reinterpret_cast<void **>(object));
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        // The function is called for each question, so a changing text is current whenever it is
        // read.
        if (isSelf(child) && traits->name) {
            *name = bstr(traits->name());
            return S_OK;
        }
        // A part's name function is called without a test, so each part must have one set; an
        // empty std::function would throw.
        if (const AccessiblePart *p = part(child)) {
            *name = bstr(p->name());
            return S_OK;
        }
        return inner->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *value) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        // Parts are answered here because the standard object knows nothing of their numbers.
        // S_FALSE with a null string is how MSAA says that a property does not exist.
        if (part(child)) {
            *value = nullptr;
            return S_FALSE;
        }
        return inner->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR *description) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        if (isSelf(child) && traits->description) {
            *description = bstr(traits->description());
            return S_OK;
        }
        if (const AccessiblePart *p = part(child)) {
            *description = bstr(p->description);
            return S_OK;
        }
        return inner->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        const AccessiblePart *p = part(child);
        // In this branch p is null exactly when the question is about the object itself, since
        // part() accepts no number below 1.
        if ((isSelf(child) && traits->role) || p) {
            role->vt = VT_I4;
            role->lVal = p ? p->role : traits->role;
            return S_OK;
        }
        return inner->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        if (part(child)) {
            state->vt = VT_I4;
            // IsWindowVisible also takes the parent windows into account, so hiding the top-level
            // window makes the parts invisible too.
            state->lVal
                = STATE_SYSTEM_READONLY | (IsWindowVisible(window) ? 0 : STATE_SYSTEM_INVISIBLE);
            return S_OK;
        }
        return inner->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR *help) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        if (part(child)) {
            *help = nullptr;
            return S_FALSE;
        }
        return inner->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT child, long *topic) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        if (part(child)) {
            *file = nullptr;
            *topic = 0;
            return S_FALSE;
        }
        return inner->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR *shortcut) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        if (part(child)) {
            *shortcut = nullptr;
            return S_FALSE;
        }
        return inner->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *focus) override
    {
        return gone() ? CO_E_OBJNOTCONNECTED : inner->get_accFocus(focus);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *selection) override
    {
        return gone() ? CO_E_OBJNOTCONNECTED : inner->get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *action) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        // The action's text and the action itself are tested separately: if only one is set in the
        // traits, the standard object still answers for the other.
        if (isSelf(child) && !traits->defaultAction.empty()) {
            *action = bstr(traits->defaultAction);
            return S_OK;
        }
        if (part(child)) {
            *action = nullptr;
            return S_FALSE; // a display does nothing
        }
        return inner->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        return gone() ? CO_E_OBJNOTCONNECTED : inner->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long *left, long *top, long *width, long *height,
                                          VARIANT child) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        if (const AccessiblePart *p = part(child)) {
            RECT area = p->bounds();
            // Client coordinates become screen coordinates here; the 2 makes both corners of the
            // rectangle count as points.
            MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&area), 2);
            *left = area.left;
            *top = area.top;
            *width = area.right - area.left;
            *height = area.bottom - area.top;
            return S_OK;
        }
        const HRESULT located = inner->accLocation(left, top, width, height, child);
        // Only S_OK promises that the four values are filled in, so any other result goes back
        // before they are used. Children are not clipped either.
        if (located != S_OK || !isSelf(child))
            return located;
        // Only what the window shows: a panel that reaches beyond it is clipped there.
        RECT shown;
        // For a top-level window GA_ROOT is the window itself.
        const HWND root = GetAncestor(window, GA_ROOT);
        GetClientRect(root, &shown);
        MapWindowPoints(root, nullptr, reinterpret_cast<POINT *>(&shown), 2);
        // MSAA gives a position and a size, while IntersectRect needs edges. A panel at left 100
        // with width 300, in a window whose client area ends at 350, comes out with width 250.
        const RECT own = {*left, *top, *left + *width, *top + *height};
        RECT clipped;
        // IntersectRect clears its result when nothing overlaps, which would report the screen's
        // origin; an empty area at the panel's own corner keeps its position.
        if (!IntersectRect(&clipped, &own, &shown))
            clipped = {own.left, own.top, own.left, own.top};
        *left = clipped.left;
        *top = clipped.top;
        *width = clipped.right - clipped.left;
        *height = clipped.bottom - clipped.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT *end) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        // Navigation from a part leads nowhere: VT_EMPTY with S_FALSE means that there is no
        // neighbour.
        if (part(start)) {
            end->vt = VT_EMPTY;
            return S_FALSE;
        }
        return inner->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT *child) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        POINT point = {x, y};
        ScreenToClient(window, &point);
        // Parts have no window of their own, so the standard object could not tell them from the
        // background; they are tested first. Where two overlap, the one listed first wins.
        // PtInRect leaves out the right and bottom edges, so parts that touch do not both claim a
        // point.
        for (std::size_t i = 0; i < traits->parts.size(); ++i) {
            const RECT area = traits->parts[i].bounds();
            if (PtInRect(&area, point)) {
                child->vt = VT_I4;
                // The same numbering that get_accChild and part() use, from 1.
                child->lVal = long(i + 1);
                return S_OK;
            }
        }
        return inner->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        if (gone())
            return CO_E_OBJNOTCONNECTED;
        // The caller waits until the action returns, as S_OK is sent only afterwards.
        if (isSelf(child) && traits->action) {
            traits->action();
            return S_OK;
        }
        // Matches get_accDefaultAction, which reports no action for a part.
        if (part(child))
            return DISP_E_MEMBERNOTFOUND;
        return inner->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // A client can keep its reference after the window is destroyed. Asking this first keeps the
    // traits' functions from running for a window that no longer exists.
    bool gone() const { return !IsWindow(window); }

    // Gives null for the object itself, for numbers after the parts and for a child not given as
    // VT_I4. Zero has to be refused before the lookup, where it would become index -1. The pointer
    // stays valid as long as this object holds the traits.
    const AccessiblePart *part(const VARIANT &child) const
    {
        if (child.vt != VT_I4 || child.lVal < 1 || std::size_t(child.lVal) > traits->parts.size())
            return nullptr;
        return &traits->parts[std::size_t(child.lVal - 1)];
    }

    // Direct children only, topmost first, hidden ones included.
    std::vector<HWND> childWindows() const
    {
        std::vector<HWND> windows;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            windows.push_back(child);
        return windows;
    }

    // Starts at 1 for the creator, which releases that reference in answerGetObject().
    ULONG references = 1;
    HWND window;
    // Shared, so that an object still held by a client keeps the traits it was made with after
    // makeAccessible() has replaced them or the window's entry is gone.
    std::shared_ptr<const AccessibleTraits> traits;
    IAccessible *inner;
};

// Each window made accessible, by its handle, with the procedure it had before. Found without
// asking the window server (Wine answers a window property from the server on every message).
struct Accessible
{
    WNDPROC previous;
    std::shared_ptr<const AccessibleTraits> traits;
};
std::unordered_map<HWND, Accessible> &accessibleWindows()
{
    static std::unordered_map<HWND, Accessible> windows;
    return windows;
}

// The window procedure of each window in the map. Apart from an answered WM_GETOBJECT, messages go
// on to the former procedure.
LRESULT CALLBACK answerGetObject(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto &windows = accessibleWindows();
    const auto found = windows.find(window);
    if (found == windows.end())
        return DefWindowProcW(window, message, wParam, lParam);
    // Copied out because the erase below destroys the entry, while the final call still needs the
    // procedure.
    const WNDPROC previous = found->second.previous;
    // Only the low 32 bits are compared: OBJID_CLIENT is negative, and its upper half in a 64-bit
    // lParam depends on how the sender widened it.
    if (message == WM_GETOBJECT && DWORD(lParam) == DWORD(OBJID_CLIENT)) {
        IAccessible *inner = nullptr;
        // If no standard object can be made, the message falls through to the former procedure.
        if (SUCCEEDED(CreateStdAccessibleObject(window, OBJID_CLIENT, DorvexIID_IAccessible,
                                                reinterpret_cast<void **>(&inner)))
            && inner) {
            auto *object = new ClientObject(window, found->second.traits, inner);
            const LRESULT answer = LresultFromObject(DorvexIID_IAccessible, wParam, object);
            // LresultFromObject takes the references the client needs, so the creator's is dropped
            // here; if it failed, this frees the object.
            object->Release();
            return answer;
        }
    } else if (message == WM_NCDESTROY) {
        // WM_NCDESTROY is the last message a window gets. The entry must go with it, since Windows
        // can give the same handle to a new window.
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        windows.erase(found);
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

} // namespace

void makeAccessible(HWND window, AccessibleTraits traits)
{
    auto &windows = accessibleWindows();
    auto shared = std::make_shared<const AccessibleTraits>(std::move(traits));
    // A second call for a window only swaps its traits. Subclassing again would record
    // answerGetObject as its own former procedure, and passing on a message would then never end.
    if (const auto found = windows.find(window); found != windows.end()) {
        found->second.traits = std::move(shared);
        return;
    }
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(answerGetObject)));
    // Written after the swap, because the swap is what returns the former procedure.
    windows[window] = {previous, std::move(shared)};
}

IAccessible *accessibleOf(HWND window)
{
    IAccessible *object = nullptr;
    // Travels through WM_GETOBJECT, so a window given traits answers with its ClientObject.
    if (FAILED(AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), DorvexIID_IAccessible,
                                          reinterpret_cast<void **>(&object))))
        return nullptr;
    return object;
}
