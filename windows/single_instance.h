#pragma once

// One clock per user and session: a second start hands over to the running one and ends, or,
// where that clock is on its way out, waits for it to go and becomes the clock itself.

#include <windows.h>

#include <cstdint>
#include <string>

// The messages the running clock answers, registered by these names: show the window (a second
// start, from the same user), and end at once without the close question (the installer and the
// uninstaller, before they replace or remove the program's files).
inline constexpr wchar_t ShowRunningMessage[] = L"Dorvex.ShowRunning";
inline constexpr wchar_t QuitNowMessage[] = L"Dorvex.QuitNow";
// The class of the clock's window. Other programs use this class name too: a clock's window also
// carries this property, and only a window that has it is sent anything.
inline constexpr wchar_t FormClassName[] = L"TForm1";
inline constexpr wchar_t ClockProperty[] = L"Dorvex.Clock";

// The hand-over: a second start sends ShowRunningMessage with wParam = userKey(its user's SID)
// and lParam = its session. A clock of that user and session shows its window and answers
// clockAnswer(its process id, true); one that is already ending answers
// clockAnswer(its process id, false); any other answer (0 from a clock of another user) is none.
std::uint64_t userKey(const std::wstring &sid);
LRESULT clockAnswer(DWORD processId, bool shown);

// What became of a request to the clock behind a window.
enum class Reply {
    Shown, // it showed its window
    Ending, // it is a clock of this user on its way out
    NotOurs, // not a clock of this user and session
    Gone, // the window went meanwhile
    NoAnswer, // no answer within the time given (a hung or stopped clock)
    Refused, // Windows did not let the message through (an elevated clock that keeps it out)
};

// Asks the clock behind window, which runs as process, to show its window, for the user and
// session given, and waits at most timeoutMs for its answer.
Reply askClock(HWND window, DWORD process, const std::wstring &sid, DWORD session,
               UINT timeoutMs);

class SingleInstance
{
public:
    // Takes the user's mutex in the session's namespace; another clock of the same user that
    // holds it makes this start the second one.
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    bool first() const { return owned; }

    enum class HandOver {
        Shown, // the running clock answered and showed its window
        First, // it was on its way out and has gone: this start is the clock now
        NoAnswer, // a clock runs but did not answer in time
        NotFound, // a clock holds the mutex but no window of it turned up in time
        Refused, // a clock runs elevated and Windows keeps this start's message from it
    };
    // Asks the running clock to show its window, with leave to take the foreground. A clock that
    // is still starting gets time to make its window, and one that is ending time to go, within
    // timeoutMs in all.
    HandOver handOver(DWORD timeoutMs = 10000);

private:
    // Owns the mutex where no clock holds it; waits at most waitMs for that.
    bool takeMutex(DWORD waitMs);

    std::wstring name;
    HANDLE mutex = nullptr;
    bool owned = false;
};

// The user that owns the process's token, as a string SID ("S-1-5-21-..."); empty if unknown.
std::wstring processUserSid(HANDLE process);
// The session the current process runs in.
DWORD currentSession();
