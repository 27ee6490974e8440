#pragma once

#include <QDateTime>
#include <QFuture>

class QWidget;

// Everything the program asks of the operating system goes through here, so that tests can put a
// fake in its place.
class SystemServices
{
public:
    virtual ~SystemServices() = default;

    // The local wall clock, time zone and daylight saving applied.
    virtual QDateTime localTime() const = 0;
    // The desktop's alert sound; returns at once.
    virtual void beep() = 0;
    // Moves the window with the pointer until the button that is pressed now is released: by the
    // window system's own move where it offers one, else by following the pointer itself.
    virtual bool startWindowMove(QWidget *window, Qt::MouseButton button) = 0;
    // Asks the system to power off without asking applications. Resolves to true when the system
    // accepted the request; never blocks the caller.
    virtual QFuture<bool> forcedPowerOff() = 0;
};

// The services of a Linux desktop: Qt for the clock and the window, libcanberra for the sound,
// systemd-logind over the system bus for the power-off.
class LinuxServices final : public SystemServices
{
public:
    LinuxServices();
    ~LinuxServices() override;

    QDateTime localTime() const override;
    void beep() override;
    bool startWindowMove(QWidget *window, Qt::MouseButton button) override;
    QFuture<bool> forcedPowerOff() override;

private:
    class Beeper *beeper = nullptr;
    class QThread *soundThread = nullptr;
};
