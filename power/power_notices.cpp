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

void PowerNotices::armed(QTime when)
{
    ++plan;
    target = when;
    armedNow = true;
    counting = false;
    // What is on screen stands until the answer, so that a notice does not go and come back.
    check();
}

// One notice for the whole countdown, saying at once what the last question about the power-off
// found; asked again, it changes only if the answer did.
void PowerNotices::countdownStarted(QTime when)
{
    ++plan;
    target = when;
    armedNow = true;
    counting = true;
    showPlan();
    check();
}

void PowerNotices::disarmed()
{
    ++plan;
    armedNow = false;
    counting = false;
    refusal.reset();
    if (std::exchange(aheadShown, std::nullopt))
        notifier.withdraw();
}

void PowerNotices::refused(const PowerOffVerdict &verdict)
{
    ++plan;
    armedNow = false;
    counting = false;
    refusal.reset();
    aheadShown.reset();
    notifier.show(
        {QStringLiteral("The computer was not switched off"), verdict.why, true, QString()});
}

void PowerNotices::showPlan()
{
    const QString at = target.toString(QStringLiteral("HH:mm"));
    std::optional<Notice> wanted;
    if (refusal && armedNow)
        wanted = Notice {QStringLiteral("The computer will not switch off at %1").arg(at), *refusal,
                         true, counting ? CancelLabel : QString()};
    else if (counting)
        wanted = Notice {QStringLiteral("The computer will switch off at %1").arg(at),
                         QStringLiteral("Applications will be closed without asking. Save "
                                        "your work, or cancel the power-off."),
                         false, CancelLabel};
    if (wanted == aheadShown)
        return;
    if (wanted)
        notifier.show(*wanted);
    else
        notifier.withdraw();
    aheadShown = wanted;
}

// Silent when the power-off would go through; otherwise a warning while there is time to act.
void PowerNotices::check()
{
    const int asked = plan;
    CheckPowerOff(power).then(this, [this, asked](const PowerOffVerdict &verdict) {
        if (asked != plan)
            return;
        refusal = verdict.accepted ? std::nullopt : std::optional<QString>(verdict.why);
        showPlan();
    });
}
