#pragma once

// The signals that ask a program to end: the end they ask for is the program's ordinary one.

#include <QObject>

class QSocketNotifier;

// Ends the event loop on SIGTERM (a logout, a service manager), SIGINT (Ctrl+C in a terminal) and
// SIGHUP (the terminal gone), so that the program ends as it does after the close question: its
// notices withdrawn, its tray icon taken away, exit code 0. Only one may exist at a time.
class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    void received();

    QSocketNotifier *notifier = nullptr;
};
