/*
 * Makes screen readers speak a line of text by two routes. markLiveRegion() tags the window
 * beforehand; announce() then raises the live region's WinEvent and, where both UI Automation
 * functions were found, a notification that carries the text itself.
 */
#include "announcer.h"

#include <oleacc.h>

namespace {

// Defined here: a static mingw build does not resolve the import libraries' GUIDs.
constexpr CLSID AccPropServicesClsid
    = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID AccPropServicesIid
    = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID LiveSettingProperty
    = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr long Assertive = 2; // LiveSetting
constexpr int NotificationKindOther = 4;
constexpr int NotificationProcessingImportantMostRecent = 1;
constexpr DWORD LiveRegionChanged = 0x8019; // EVENT_OBJECT_LIVEREGIONCHANGED

} // namespace

const UiaNotifier &UiaNotifier::system()
{
    // Looked up once, on first use. The library stays loaded, because the pointers lead into it.
    static const UiaNotifier loaded = [] {
        UiaNotifier functions;
        if (HMODULE uia
            = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            functions.hostProvider = reinterpret_cast<HostProvider>(
                reinterpret_cast<void *>(GetProcAddress(uia, "UiaHostProviderFromHwnd")));
            functions.raiseNotification = reinterpret_cast<RaiseNotification>(
                reinterpret_cast<void *>(GetProcAddress(uia, "UiaRaiseNotificationEvent")));
            // Both or neither: a provider is of no use without the function that raises the event.
            if (!functions.hostProvider || !functions.raiseNotification)
                functions = {};
        }
        return functions;
    }();
    return loaded;
}

bool markLiveRegion(HWND window)
{
    IAccPropServices *services = nullptr;
    // COM has to be initialised before this, or the creation fails and the result is false.
    if (FAILED(CoCreateInstance(AccPropServicesClsid, nullptr, CLSCTX_INPROC_SERVER,
                                AccPropServicesIid, reinterpret_cast<void **>(&services))))
        return false;
    VARIANT setting;
    setting.vt = VT_I4;
    setting.lVal = Assertive;
    const HRESULT result = services->SetHwndProp(window, DWORD(OBJID_CLIENT), CHILDID_SELF,
                                                 LiveSettingProperty, setting);
    services->Release();
    return SUCCEEDED(result);
}

void announce(HWND window, const std::wstring &text, const UiaNotifier &uia)
{
    // The WinEvent carries no text: a listener reads it from the window, which must therefore show
    // it already.
    NotifyWinEvent(LiveRegionChanged, window, OBJID_CLIENT, CHILDID_SELF);
    if (!uia.hostProvider || !uia.raiseNotification)
        return;
    IUnknown *provider = nullptr;
    if (FAILED(uia.hostProvider(window, &provider)) || !provider)
        return;
    // Both strings and the provider remain this function's to free once the event has been raised.
    BSTR said = SysAllocStringLen(text.data(), UINT(text.size()));
    BSTR activity = SysAllocString(L"Dorvex.PowerOff");
    uia.raiseNotification(provider, NotificationKindOther,
                          NotificationProcessingImportantMostRecent, said, activity);
    SysFreeString(activity);
    SysFreeString(said);
    provider->Release();
}
