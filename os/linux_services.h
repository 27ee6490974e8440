#pragma once

#include "system_services.h"

#include <chrono>

// The services of a Linux desktop: Qt for the clock and the window, libcanberra for the sound,
// systemd-logind over the system bus for the power-off, the session bus for notifications.
class LinuxServices final : public SystemServices
{
public:
    LinuxServices();
    ~LinuxServices() override;

    QDateTime localTime() const override;
    void beep() override;
    void prepareBeep() override;
    bool startWindowMove(QWidget *window, Qt::MouseButton button, const QPoint &pressedAt) override;
    QFuture<BusReply> forcedPowerOff() override;
    QFuture<PowerOffOutlook> powerOffOutlook() override;
    Notifier &notifier() override;
    TrayHost &trayHost() override;

    // How long a call to logind may go unanswered before it fails with NoReply, and the user is
    // told that logind did not answer.
    static constexpr std::chrono::milliseconds DefaultLogindTimeout {10000};
    std::chrono::milliseconds logindTimeout() const { return replyTimeout; }
    void setLogindTimeout(std::chrono::milliseconds timeout) { replyTimeout = timeout; }

private:
    class Beeper *beeper = nullptr;
    class QThread *soundThread = nullptr;
    Notifier *desktopNotifier = nullptr;
    TrayHost *desktopTrayHost = nullptr;
    std::chrono::milliseconds replyTimeout = DefaultLogindTimeout;
};
