#include "single_instance.h"

#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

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

constexpr LRESULT ShownTag = 0x44767831; // "Dvx1"
constexpr LRESULT EndingTag = 0x44767830; // "Dvx0"
// The longest wait for one answer: a clock that is merely busy answers well within it.
constexpr UINT AnswerWaitMs = 5000;

// The windows on this desktop that say they are a clock, other than this process's own. Nothing
// is sent to find them: a window of another program with the same class name is left alone.
BOOL CALLBACK addClock(HWND window, LPARAM context)
{
    wchar_t className[64];
    if (!GetClassNameW(window, className, 64) || std::wstring(className) != FormClassName
        || !GetPropW(window, ClockProperty))
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId())
        reinterpret_cast<std::vector<HWND> *>(context)->push_back(window);
    return TRUE;
}

std::vector<HWND> clockWindows()
{
    std::vector<HWND> windows;
    EnumWindows(addClock, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

} // namespace

// FNV-1a over the SID's characters: enough to tell the users of one computer apart.
std::uint64_t userKey(const std::wstring &sid)
{
    std::uint64_t key = 0xcbf29ce484222325;
    for (wchar_t c : sid) {
        key ^= std::uint64_t(c);
        key *= 0x100000001b3;
    }
    return key;
}

LRESULT clockAnswer(DWORD processId, bool shown)
{
    return ((shown ? ShownTag : EndingTag) << 32) | LRESULT(processId);
}

Reply askClock(HWND window, DWORD process, const std::wstring &sid, DWORD session,
               UINT timeoutMs)
{
    DWORD_PTR answer = 0;
    SetLastError(ERROR_SUCCESS);
    if (!SendMessageTimeoutW(window, RegisterWindowMessageW(ShowRunningMessage),
                             WPARAM(userKey(sid)), LPARAM(session),
                             SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs, &answer)) {
        if (!IsWindow(window))
            return Reply::Gone;
        // A clock of higher integrity (elevated) that has not let the message in.
        return GetLastError() == ERROR_ACCESS_DENIED ? Reply::Refused : Reply::NoAnswer;
    }
    if (LRESULT(answer) == clockAnswer(process, true))
        return Reply::Shown;
    if (LRESULT(answer) == clockAnswer(process, false))
        return Reply::Ending;
    return Reply::NotOurs;
}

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

DWORD currentSession()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

// "Local\" is the session's own namespace, and the user's SID in the name keeps two users of one
// session (one of them through "Run as") apart. The clock is the process that owns the mutex:
// Windows hands it on when that process ends, however it ends.
SingleInstance::SingleInstance()
    : name(L"Local\\Dorvex-" + processUserSid(GetCurrentProcess()))
{
    takeMutex(0);
}

SingleInstance::~SingleInstance()
{
    if (mutex)
        CloseHandle(mutex);
}

bool SingleInstance::takeMutex(DWORD waitMs)
{
    if (!mutex)
        mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        // A clock that runs elevated made the mutex with an administrator's access rights:
        // opening it is refused, which also means that it is held. Asked again after the wait.
        Sleep(waitMs);
        return false;
    }
    const DWORD state = WaitForSingleObject(mutex, waitMs);
    owned = state == WAIT_OBJECT_0 || state == WAIT_ABANDONED;
    return owned;
}

SingleInstance::HandOver SingleInstance::handOver(DWORD timeoutMs)
{
    const std::wstring sid = processUserSid(GetCurrentProcess());
    const DWORD session = currentSession();
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    bool unanswered = false;
    for (;;) {
        for (HWND window : clockWindows()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                break;
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            // Windows lets a process take the foreground only if the one in front allows it:
            // this one, just started by the user, may hand that on.
            AllowSetForegroundWindow(pid);
            const UINT wait = UINT(std::min<ULONGLONG>(deadline - now, AnswerWaitMs));
            switch (askClock(window, pid, sid, session, wait)) {
            case Reply::Shown:
                return HandOver::Shown;
            case Reply::Refused:
                return HandOver::Refused;
            case Reply::NoAnswer:
                unanswered = true;
                break;
            default:
                // Ending or gone: its mutex goes with its process. Not ours: another user's.
                break;
            }
        }
        // A clock just started holds the mutex before it makes its window; one on its way out
        // holds it until its process ends.
        if (takeMutex(100))
            return HandOver::First;
        if (GetTickCount64() >= deadline)
            return unanswered ? HandOver::NoAnswer : HandOver::NotFound;
    }
}
