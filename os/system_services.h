#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

class QWidget;
class Notifier;
class TrayHost;

// How a call on the system bus ended: an empty error when it succeeded.
struct BusReply
{
    bool connected = true; // false when the bus itself could not be reached
    QString error; // the D-Bus error name
    QString message;

    bool succeeded() const { return connected && error.isEmpty(); }
};

// A lock an application holds against shutdown or sleep.
struct Inhibitor
{
    QString what; // colon-separated, such as "shutdown:sleep"
    QString who;
    QString why;
    QString mode; // "block" or "delay"
};

struct LoginSession
{
    quint32 uid = 0;
    QString user;
};

// What logind says of a power-off right now: its CanPowerOff answer, the inhibitors and the
// sessions. reply holds the failure when CanPowerOff got no answer.
struct PowerOffOutlook
{
    BusReply reply;
    QString canPowerOff; // "yes", "no", "challenge", "na"
    QList<Inhibitor> inhibitors;
    QList<LoginSession> sessions;
};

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
    // Gets the alert sound ready, so that a countdown's first beep sounds on time; returns at once.
    virtual void prepareBeep() { }
    // Moves the window with the pointer until the button that is pressed now is released: by the
    // window system's own move where it offers one, else by following the pointer itself. The
    // window keeps under the pointer the point that was pressed, at pressedAt on the screen, even
    // where the pointer has travelled on before the program got to the press.
    virtual bool startWindowMove(QWidget *window, Qt::MouseButton button, const QPoint &pressedAt)
        = 0;
    // Asks the system to power off without asking applications. Never blocks the caller.
    virtual QFuture<BusReply> forcedPowerOff() = 0;
    // Asks the system whether a power-off would go through now. Never blocks the caller.
    virtual QFuture<PowerOffOutlook> powerOffOutlook() = 0;
    // The desktop's notifications.
    virtual Notifier &notifier() = 0;
    // Whether the desktop has a notification area for the tray icon.
    virtual TrayHost &trayHost() = 0;
};
