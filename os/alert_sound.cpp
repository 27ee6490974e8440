#include "alert_sound.h"

#include <QApplication>
#include <QThread>

#include <canberra.h>

#include <cstdio>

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

    // Connects to the sound server and has it load the sample now: on a busy machine that takes
    // long enough to make a countdown's first beep late, and merge it with the next. What fails
    // here, play() says when it fails too.
    void prepare()
    {
        if (prepared || openContext() != CA_SUCCESS)
            return;
        prepared = true;
        ca_context_cache(context, CA_PROP_EVENT_ID, "bell-window-system", nullptr);
    }

    void play()
    {
        const int result = playOnce();
        if (result != CA_SUCCESS) {
            // Said once for each new cause, not on every second of a countdown.
            if (result != lastError)
                std::fprintf(stderr, "dorvex: alert sound failed: %s\n", ca_strerror(result));
            emit failed();
        }
        lastError = result;
    }

signals:
    void failed();

private:
    int openContext()
    {
        if (!context) {
            if (const int created = ca_context_create(&context); created != CA_SUCCESS) {
                context = nullptr;
                return created;
            }
        }
        return CA_SUCCESS;
    }

    int playOnce()
    {
        if (const int opened = openContext(); opened != CA_SUCCESS)
            return opened;
        return ca_context_play(context, 0, CA_PROP_EVENT_ID, "bell-window-system",
                               CA_PROP_EVENT_DESCRIPTION, "Shutdown countdown", nullptr);
    }

    ca_context *context = nullptr;
    bool prepared = false;
    int lastError = CA_SUCCESS;
};

CanberraSound::CanberraSound()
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

CanberraSound::~CanberraSound()
{
    soundThread->quit();
    soundThread->wait();
    delete soundThread;
}

void CanberraSound::beep()
{
    QMetaObject::invokeMethod(beeper, &Beeper::play, Qt::QueuedConnection);
}

void CanberraSound::prepare()
{
    QMetaObject::invokeMethod(beeper, &Beeper::prepare, Qt::QueuedConnection);
}

#include "alert_sound.moc"
