// Runs a command line as an uninstall entry's is run by Apps & features and by deployment tools:
// the text of the environment variable DORVEX_COMMAND, handed to CreateProcess as it stands.
// Waits for that process and ends with its exit code (255 where it could not be started).

#include <windows.h>

#include <cstdio>
#include <vector>

int wmain()
{
    std::vector<wchar_t> line(32768);
    if (!GetEnvironmentVariableW(L"DORVEX_COMMAND", line.data(), DWORD(line.size()))) {
        fwprintf(stderr, L"DORVEX_COMMAND is not set\n");
        return 255;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        fwprintf(stderr, L"CreateProcess failed: %lu\n", GetLastError());
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}
