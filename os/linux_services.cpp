#include "system_services.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPromise>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <canberra.h>

#include <cstdio>
#include <memory>

// Plays the alert sound on a thread of its own: opening the sound server or loading the sample
// can take a while the first time, and the clock must not wait for it.
class Beeper : public QObject
{
    Q_OBJECT
public:
    ~Beeper() override
    {
        if (context)
            ca_context_destroy(context);
    }

    void play()
    {
        if (!context && ca_context_create(&context) != CA_SUCCESS) {
            context = nullptr;
            emit failed();
            return;
        }
        const int result
            = ca_context_play(context, 0, CA_PROP_EVENT_ID, "bell-window-system",
                              CA_PROP_EVENT_DESCRIPTION, "Shutdown countdown", nullptr);
        if (result != CA_SUCCESS)
            emit failed();
    }

signals:
    void failed();

private:
    ca_context *context = nullptr;
};

LinuxServices::LinuxServices()
    : beeper(new Beeper)
    , soundThread(new QThread)
{
    soundThread->setObjectName(QStringLiteral("sound"));
    beeper->moveToThread(soundThread);
    QObject::connect(soundThread, &QThread::finished, beeper, &QObject::deleteLater);
    // Without a sound server or sound theme, the X11 bell is the best there is.
    QObject::connect(beeper, &Beeper::failed, qApp, [] { QApplication::beep(); });
    soundThread->start();
}

LinuxServices::~LinuxServices()
{
    soundThread->quit();
    soundThread->wait();
    delete soundThread;
}

QDateTime LinuxServices::localTime() const
{
    return QDateTime::currentDateTime();
}

void LinuxServices::beep()
{
    QMetaObject::invokeMethod(beeper, &Beeper::play, Qt::QueuedConnection);
}

bool LinuxServices::startWindowMove(QWidget *window)
{
    QWindow *handle = window ? window->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

static void reportRefusal(const QString &name, const QString &message)
{
    std::fprintf(stderr, "dorvex: power-off request failed: %s: %s\n", qPrintable(name),
                 qPrintable(message.simplified()));
    std::fflush(stderr);
}

QFuture<bool> LinuxServices::forcedPowerOff()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        reportRefusal(bus.lastError().name(), bus.lastError().message());
        promise->addResult(false);
        promise->finish();
        return future;
    }

    // Not interactive: logind neither asks the user nor waits for applications.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << false;
    constexpr int ReplyTimeoutMs = 10000;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ReplyTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [promise](QDBusPendingCallWatcher *reply) {
                         const bool accepted = !reply->isError();
                         if (!accepted)
                             reportRefusal(reply->error().name(), reply->error().message());
                         promise->addResult(accepted);
                         promise->finish();
                         reply->deleteLater();
                     });
    return future;
}

#include "linux_services.moc"
