#pragma once

// One clock per user and session: a second start hands over to the running one and ends.

#include <windows.h>

#include <string>

// The messages the running clock answers, registered by these names: show the window (a second
// start, from the same user), and end at once without the close question (the installer and the
// uninstaller, before they replace or remove the program's files).
inline constexpr wchar_t ShowRunningMessage[] = L"Dorvex.ShowRunning";
inline constexpr wchar_t QuitNowMessage[] = L"Dorvex.QuitNow";
// The class of the clock's window, by which another process finds it.
inline constexpr wchar_t FormClassName[] = L"TForm1";

class SingleInstance
{
public:
    // Takes the user's mutex in the session's namespace; another clock of the same user that
    // holds it makes this start the second one.
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    bool first() const { return !alreadyRunning; }
    // Asks the running clock to show its window, with leave to take the foreground. It waits a
    // while for a clock that is still starting to make its window; false if none came.
    bool showRunning() const;

private:
    HANDLE mutex = nullptr;
    bool alreadyRunning = false;
};

// The user that owns the process's token, as a string SID ("S-1-5-21-..."); empty if unknown.
std::wstring processUserSid(HANDLE process);
