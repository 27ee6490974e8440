#include "single_instance.h"

#include <sddl.h>

#include <string>

namespace {

struct Handle
{
    HANDLE value = nullptr;
    ~Handle()
    {
        if (value)
            CloseHandle(value);
    }
};

struct Search
{
    std::wstring user;
    HWND found = nullptr;
};

// The first clock's window of this user on this desktop. Another user's clock (started with
// "Run as") may share the desktop, and a window class is no proof of whose window it is.
BOOL CALLBACK findClock(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<Search *>(context);
    wchar_t className[64];
    if (!GetClassNameW(window, className, 64) || std::wstring(className) != FormClassName)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId())
        return TRUE;
    Handle process {OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
    if (!process.value || processUserSid(process.value) != search->user)
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

std::wstring processUserSid(HANDLE process)
{
    Handle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token.value))
        return {};
    DWORD size = 0;
    GetTokenInformation(token.value, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (!size || !GetTokenInformation(token.value, TokenUser, buffer.data(), size, &size))
        return {};
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// "Local\" is the session's own namespace, and the user's SID in the name keeps two users of one
// session (one of them through "Run as") apart. A clock that runs elevated made the mutex with
// an administrator's access rights: opening it is then refused, which also means it exists.
SingleInstance::SingleInstance()
{
    const std::wstring name = L"Local\\Dorvex-" + processUserSid(GetCurrentProcess());
    mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    alreadyRunning = error == ERROR_ALREADY_EXISTS || (!mutex && error == ERROR_ACCESS_DENIED);
}

SingleInstance::~SingleInstance()
{
    if (mutex)
        CloseHandle(mutex);
}

bool SingleInstance::showRunning() const
{
    Search search {processUserSid(GetCurrentProcess())};
    // A clock started a moment ago holds the mutex before it makes its window.
    for (int attempt = 0; attempt < 100 && !search.found; ++attempt) {
        EnumWindows(findClock, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            Sleep(100);
    }
    if (!search.found)
        return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(search.found, &pid);
    // Windows lets a process take the foreground only if the one in front allows it: this one,
    // just started by the user, may hand that on.
    AllowSetForegroundWindow(pid);
    return PostMessageW(search.found, RegisterWindowMessageW(ShowRunningMessage), 0, 0);
}
