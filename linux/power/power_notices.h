#pragma once

// What the user is told about the armed power-off, and when.

#include "notifier.h"

#include <QObject>
#include <QTime>

#include <optional>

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
    // The countdown made its power-off request: it is over, and its warning is no longer kept.
    void requested();
    // The power-off request went through: nothing is left to warn of.
    void accepted();
    // The power-off request failed.
    void refused(const PowerOffVerdict &verdict);

signals:
    // The user pressed the countdown notice's cancel action.
    void cancelRequested();

private:
    void check();
    // Shows what is now to be known about the power-off ahead, if that changed.
    void showPlan();

    Notifier &notifier;
    PowerOffClient &power;
    // Answers to questions asked before the latest change of plan are stale.
    int plan = 0;
    // The plan when the latest power-off request was made.
    int requestPlan = -1;
    QTime target;
    bool armedNow = false;
    bool counting = false;
    // Why logind would refuse the power-off ahead, as last asked; nothing while it would not.
    std::optional<QString> refusal;
    // The notice about the power-off ahead that is on screen, which disarming makes moot.
    std::optional<Notice> aheadShown;
};
