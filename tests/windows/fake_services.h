#pragma once

// Services that record what the window asks of Windows, on a clock the test sets.

#include "local_time.h"
#include "services.h"

#include <functional>
#include <string>
#include <vector>

struct FakeServices final : Services
{
    // 100-ns units since 1601, as the system clock counts.
    ULONGLONG time = 0;
    int beeps = 0;
    std::vector<UINT> powerOffs;
    PowerOffAnswer answer {true, ERROR_SUCCESS};
    std::wstring obstacle;
    bool trayPresent = true;
    struct IconCall
    {
        DWORD message;
        NOTIFYICONDATAW data;
    };
    std::vector<IconCall> iconCalls;
    // The messages let through the filter, per window.
    std::vector<std::pair<HWND, UINT>> allowed;
    // What screen readers were told to read out, in order.
    std::vector<std::wstring> announced;

    // Sets the clock to hh:mm:ss and the milliseconds after it, on 16 December 2026 in UTC.
    void setTime(int hour, int minute, int second, int ms = 2)
    {
        const std::int64_t epoch
            = daysFromCivil(2026, 12, 16) * 86400 + hour * 3600 + minute * 60 + second;
        time = ULONGLONG(epoch + 11644473600) * 10000000 + ULONGLONG(ms) * 10000;
    }

    int clockReadings = 0;

    ULONGLONG now() override
    {
        ++clockReadings;
        return time;
    }
    void beep() override { ++beeps; }
    void moveWindow(HWND, UINT) override { }
    PowerOffAnswer powerOff(UINT flags) override
    {
        powerOffs.push_back(flags);
        return answer;
    }
    std::wstring powerOffObstacle() override { return obstacle; }
    bool contrast = false;
    bool highContrast() override { return contrast; }
    // The window's timer, set for real so that a message loop delivers it, and every call to it.
    std::vector<UINT> timerCalls; // the delay set, or KillDelay where the timer was stopped
    static constexpr UINT KillDelay = ~0u;
    void setTimer(HWND window, UINT_PTR id, UINT delay) override
    {
        timerCalls.push_back(delay);
        SetTimer(window, id, delay, nullptr);
    }
    void killTimer(HWND window, UINT_PTR id) override
    {
        timerCalls.push_back(KillDelay);
        KillTimer(window, id);
    }
    // Run on each call to the tray, as another process's sent message may come in while the
    // shell's tray is asked.
    std::function<void(DWORD message)> duringIconCall;
    bool notifyIcon(DWORD message, NOTIFYICONDATAW &icon) override
    {
        iconCalls.push_back({message, icon});
        if (duringIconCall)
            duringIconCall(message);
        return trayPresent;
    }
    bool allowMessage(HWND window, UINT message) override
    {
        allowed.emplace_back(window, message);
        return true;
    }
    void announce(HWND, const std::wstring &text) override { announced.push_back(text); }
    // Who runs the clock, as its token and session would say.
    std::wstring sid = L"S-1-5-21-1000-1001";
    DWORD sessionId = 1;
    std::wstring userSid() override { return sid; }
    DWORD session() override { return sessionId; }

    // The balloons shown, title and text, in order.
    std::vector<std::pair<std::wstring, std::wstring>> balloons() const
    {
        std::vector<std::pair<std::wstring, std::wstring>> shown;
        for (const auto &call : iconCalls) {
            if (call.message == NIM_MODIFY && (call.data.uFlags & NIF_INFO) && call.data.szInfo[0])
                shown.emplace_back(call.data.szInfoTitle, call.data.szInfo);
        }
        return shown;
    }
    int iconsAdded() const
    {
        int added = 0;
        for (const auto &call : iconCalls)
            added += call.message == NIM_ADD;
        return added;
    }
};
