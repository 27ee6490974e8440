#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// Fires just after every second boundary of the wall clock, and at once when the clock is set or
// the machine resumes, so a clock that reads it never shows a second late.
class SecondTimer : public QObject
{
    Q_OBJECT
public:
    explicit SecondTimer(QObject *parent = nullptr);
    ~SecondTimer() override;

    void start();
    void stop();
    bool isActive() const { return active; }

signals:
    void timeout();

private:
    bool armTimerFd();
    void timerFdReady();
    void armFallback();

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *fallback = nullptr;
    bool active = false;
};
