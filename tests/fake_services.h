#pragma once

#include "system_services.h"

#include <QStringList>

#include <functional>

// Records what the window asks of the system, with a note of the window's state at that moment.
class FakeServices : public SystemServices
{
public:
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(12, 0));
    bool powerOffAccepted = true;
    mutable QStringList calls;
    std::function<QString()> state = [] { return QString(); };

    QDateTime localTime() const override
    {
        record(QStringLiteral("time"));
        return now;
    }
    void beep() override { record(QStringLiteral("beep")); }
    bool startWindowMove(QWidget *, Qt::MouseButton) override
    {
        record(QStringLiteral("move"));
        return true;
    }
    QFuture<bool> forcedPowerOff() override
    {
        record(QStringLiteral("powerOff"));
        return QtFuture::makeReadyFuture(powerOffAccepted);
    }

private:
    void record(const QString &call) const
    {
        const QString note = state();
        calls << (note.isEmpty() ? call : call + u' ' + note);
    }
};
