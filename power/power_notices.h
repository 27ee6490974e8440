#pragma once

// What the user is told about the armed power-off, and when.

#include <QObject>
#include <QTime>

class Notifier;
class PowerOffClient;
struct PowerOffVerdict;

// Tells the user, through desktop notifications, what the armed power-off will do: a warning
// when the countdown begins, with an action to cancel it; a notice at once when logind would
// refuse it; and a notice when it was refused.
class PowerNotices : public QObject
{
    Q_OBJECT
public:
    PowerNotices(Notifier &notifier, PowerOffClient &power, QObject *parent = nullptr);

    // "Shutdown at" was checked for target.
    void armed(QTime target);
    // The first tick of a countdown to target.
    void countdownStarted(QTime target);
    // "Shutdown at" was cleared.
    void disarmed();
    // The power-off request failed.
    void refused(const PowerOffVerdict &verdict);

signals:
    // The user pressed the countdown notice's cancel action.
    void cancelRequested();

private:
    void check(QTime target, bool duringCountdown);

    Notifier &notifier;
    PowerOffClient &power;
    // Answers to questions asked before the latest change of plan are stale.
    int plan = 0;
    // Whether the shown notice is about a power-off still ahead, which disarming makes moot.
    bool aheadShown = false;
    bool counting = false;
};
