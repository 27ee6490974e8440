#pragma once

#include "alert_sound.h"
#include "logind_client.h"
#include "notifier.h"
#include "system_services.h"
#include "tray_host.h"
#include "wall_clock.h"
#include "window_move.h"

#include <QStringList>

#include <functional>

// Records the notices instead of showing them.
class FakeNotifier : public Notifier
{
public:
    void show(const Notice &notice) override { shown << notice; }
    void withdraw() override { ++withdrawn; }
    void letExpire() override { ++expiring; }
    void pressAction() { emit actionInvoked(); }
    // As when no notification server takes the notice.
    void untaken(const Notice &notice) { emit notTaken(notice); }

    QList<Notice> shown;
    int withdrawn = 0;
    int expiring = 0;
};

class FakeTrayHost : public TrayHost
{
public:
    FakeTrayHost() { setPresent(true); }
    using TrayHost::setPresent;
};

// Records what the window asks of the system, with a note of the window's state at that moment.
class FakeServices : public WallClock, public AlertSound, public WindowMover, public PowerOffClient
{
public:
    // Years ahead of the real clock: a timer the window sets for a time of this clock's, the next
    // day's countdown say, lies in the future, and never fires during a test.
    QDateTime now = QDateTime(QDate(2036, 12, 16), QTime(12, 0));
    BusReply powerOffReply;
    PowerOffOutlook outlook {{}, QStringLiteral("yes"), {}, {}};
    mutable QStringList calls;
    std::function<QString()> state = [] { return QString(); };
    FakeNotifier notices;
    FakeTrayHost tray;

    operator SystemServices() { return {*this, *this, *this, *this, notices, tray}; }

    QDateTime localTime() const override
    {
        record(QStringLiteral("time"));
        return now;
    }
    void beep() override { record(QStringLiteral("beep")); }
    void prepare() override { record(QStringLiteral("prepareBeep")); }
    bool startWindowMove(QWidget *, Qt::MouseButton, const QPointF &) override
    {
        record(QStringLiteral("move"));
        return true;
    }
    QFuture<BusReply> forcedPowerOff() override
    {
        record(QStringLiteral("powerOff"));
        return QtFuture::makeReadyFuture(powerOffReply);
    }
    QFuture<PowerOffOutlook> powerOffOutlook() override
    {
        return QtFuture::makeReadyFuture(outlook);
    }

private:
    void record(const QString &call) const
    {
        const QString note = state();
        calls << (note.isEmpty() ? call : call + u' ' + note);
    }
};
