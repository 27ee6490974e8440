#include "power_notices.h"

#include "exit_windows.h"
#include "logind_client.h"
#include "notifier.h"

static const QString CancelLabel = QStringLiteral("Cancel power-off");

PowerNotices::PowerNotices(Notifier &notices, PowerOffClient &powerOff, QObject *parent)
    : QObject(parent)
    , notifier(notices)
    , power(powerOff)
{
    connect(&notifier, &Notifier::actionInvoked, this, [this] {
        if (counting)
            emit cancelRequested();
    });
}

void PowerNotices::armed(QTime target)
{
    ++plan;
    counting = false;
    check(target, false);
}

void PowerNotices::countdownStarted(QTime target)
{
    ++plan;
    counting = true;
    aheadShown = true;
    notifier.show({QStringLiteral("The computer will switch off at %1")
                       .arg(target.toString(QStringLiteral("HH:mm"))),
                   QStringLiteral("Applications will be closed without asking. Save "
                                  "your work, or cancel the power-off."),
                   false, CancelLabel});
    check(target, true);
}

void PowerNotices::disarmed()
{
    ++plan;
    counting = false;
    if (std::exchange(aheadShown, false))
        notifier.withdraw();
}

void PowerNotices::refused(const PowerOffVerdict &verdict)
{
    ++plan;
    counting = false;
    aheadShown = false;
    notifier.show(
        {QStringLiteral("The computer was not switched off"), verdict.why, true, QString()});
}

// Silent when the power-off would go through; otherwise a warning while there is time to act.
void PowerNotices::check(QTime target, bool duringCountdown)
{
    const int asked = plan;
    CheckPowerOff(power).then(
        this, [this, asked, target, duringCountdown](const PowerOffVerdict &verdict) {
            if (asked != plan || verdict.accepted)
                return;
            aheadShown = true;
            notifier.show({QStringLiteral("The computer will not switch off at %1")
                               .arg(target.toString(QStringLiteral("HH:mm"))),
                           verdict.why, true, duringCountdown ? CancelLabel : QString()});
        });
}
