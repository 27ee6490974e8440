#include "power_notices.h"

#include "exit_windows.h"
#include "logind_client.h"
#include "notifier.h"
#include "texts.h"

static Notice toNotice(const PowerNotice &notice)
{
    return {QString::fromStdString(notice.summary), QString::fromStdString(notice.body),
            notice.critical, QString::fromStdString(notice.action), false};
}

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

// The notice stays until the answer, which takes it away or puts the refusal in its place; a
// server that lets it expire meanwhile is not sent it again, and its "Cancel power-off" reaches
// nothing.
void PowerNotices::requested()
{
    requestPlan = ++plan;
    counting = false;
    if (aheadShown) {
        aheadShown->keep = false;
        notifier.letExpire();
    }
}

// Unless the plan changed while the answer was on its way ("Shutdown at" unticked, or ticked
// again): that change has seen to the notice.
void PowerNotices::accepted()
{
    if (plan != requestPlan)
        return;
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
    notifier.show(toNotice(refusedNotice(verdict.why.toStdString())));
}

void PowerNotices::showPlan()
{
    std::optional<Notice> wanted;
    const std::optional<std::string> why
        = refusal ? std::optional<std::string>(refusal->toStdString()) : std::nullopt;
    if (const auto notice = noticeAhead(target.hour(), target.minute(), armedNow, counting, why,
                                        NoticeForm::WithButton)) {
        wanted = toNotice(*notice);
        // The countdown's warning is the one the user must see for the whole minute.
        wanted->keep = counting;
    }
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
