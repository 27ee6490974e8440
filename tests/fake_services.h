#pragma once

#include "notifier.h"
#include "system_services.h"
#include "tray_host.h"

#include <QStringList>

#include <functional>

// Records the notices instead of showing them.
class FakeNotifier : public Notifier
{
public:
    void show(const Notice &notice) override { shown << notice; }
    void withdraw() override { ++withdrawn; }
    void pressAction() { emit actionInvoked(); }

    // Withdrawing leaves this list as it is; it only raises the count below.
    QList<Notice> shown;
    int withdrawn = 0;
};

class FakeTrayHost : public TrayHost
{
public:
    FakeTrayHost() { setPresent(true); }
    using TrayHost::setPresent;
};

// Records what the window asks of the system, with a note of the window's state at that moment.
class FakeServices : public SystemServices
{
public:
    // Stands still until a test changes it.
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(12, 0));
    BusReply powerOffReply;
    PowerOffOutlook outlook {{}, QStringLiteral("yes"), {}, {}};
    // Mutable because localTime() is const and still records its call.
    mutable QStringList calls;
    std::function<QString()> state = [] { return QString(); };
    FakeNotifier notices;
    FakeTrayHost tray;

    QDateTime localTime() const override
    {
        record(QStringLiteral("time"));
        return now;
    }
    void beep() override { record(QStringLiteral("beep")); }
    void prepareBeep() override { record(QStringLiteral("prepareBeep")); }
    bool startWindowMove(QWidget *, Qt::MouseButton, const QPoint &) override
    {
        record(QStringLiteral("move"));
        return true;
    }
    QFuture<BusReply> forcedPowerOff() override
    {
        record(QStringLiteral("powerOff"));
        // The future is already finished, so the reply is available without waiting.
        return QtFuture::makeReadyFuture(powerOffReply);
    }
    QFuture<PowerOffOutlook> powerOffOutlook() override
    {
        // Not recorded: asking for the outlook leaves no entry in calls.
        return QtFuture::makeReadyFuture(outlook);
    }
    Notifier &notifier() override { return notices; }
    TrayHost &trayHost() override { return tray; }

private:
    void record(const QString &call) const
    {
        // Taken before the entry is added. A state of "hidden" makes a beep read "beep hidden"; an
        // empty one leaves plain "beep".
        const QString note = state();
        calls << (note.isEmpty() ? call : call + u' ' + note);
    }
};
