#include "alert_sound.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <canberra.h>

#include <atomic>
#include <cstdio>
#include <memory>

// Plays the alert sound on a thread of its own: opening the sound server or loading the sample
// can take a while the first time, and the clock must not wait for it.
//
// At the program's end the thread is asked to finish; one held up in a sound server that hangs is
// abandoned instead. Whatever a call into the server returns after that, the thread touches
// nothing more (no event loop, no signal, no message, no teardown of its own) while the program
// tears down around it: it waits there until the process is gone.
class Beeper : public QObject
{
    Q_OBJECT
public:
    enum State { Running, Finishing, Finished, Abandoned };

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
        if (*state != Running || prepared)
            return;
        const int opened = openContext();
        if (!carryOn() || opened != CA_SUCCESS)
            return;
        prepared = true;
        ca_context_cache(context, CA_PROP_EVENT_ID, "bell-window-system", nullptr);
        carryOn();
    }

    void play()
    {
        queued = false;
        if (*state != Running)
            return;
        const int result = playOnce();
        if (!carryOn())
            return;
        if (result != CA_SUCCESS) {
            // A context whose server went away answers every later play with an error; the next
            // beep connects anew, to a server that has come back meanwhile, and again while that
            // server is still starting. Where no sound has ever played (no server at all) the
            // context is kept: making it again would load the sound driver once a second, for
            // nothing.
            if (played && result != CA_ERROR_NOTFOUND)
                dropContext();
            // Said once for each new cause, not on every second of a countdown.
            if (result != lastError)
                std::fprintf(stderr, "dorvex: alert sound failed: %s\n", ca_strerror(result));
            emit failed();
        }
        lastError = result;
        played = played || result == CA_SUCCESS;
    }

    // Set while a beep waits for the thread: a server that hangs in one play then holds back at
    // most one more, not a countdown's worth that would all sound when it wakes.
    std::atomic<bool> queued = false;

    // Asked of the thread by the program's end: Running becomes Finishing; then either the
    // thread, back from the server, makes it Finished and ends as usual, or the program, tired
    // of waiting, makes it Abandoned. Whichever comes first decides. Shared, since a thread that
    // finished deletes its beeper while the end may still look at the state.
    const std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(Running);

signals:
    void failed();

private:
    // After a call into the sound server, whether to go on. A thread the program's end is waiting
    // for skips the rest and ends; an abandoned one stays here for good.
    bool carryOn()
    {
        int now = *state;
        if (now == Running)
            return true;
        if (now == Finishing && state->compare_exchange_strong(now, Finished))
            return false;
        for (;;)
            state->wait(Abandoned);
    }

    void dropContext()
    {
        if (context)
            ca_context_destroy(context);
        context = nullptr;
        prepared = false;
    }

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
    bool played = false; // a sound has played since the program started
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

// A sound thread still held up in the sound server when the program ends: kept, not destroyed
// under itself, until the process goes. Volatile, so that the pointer that keeps it is really
// stored, for leak checkers too.
static QThread *volatile abandonedThread = nullptr;

CanberraSound::~CanberraSound()
{
    // The beeper goes with its thread, and may be gone by the time the wait is over.
    const std::shared_ptr<std::atomic<int>> state = beeper->state;
    *state = Beeper::Finishing;
    soundThread->quit();
    // A play blocks for as long as a hung sound server does (libpulse gives up after half a
    // minute); the program's end does not wait for that. Watched on the monotonic clock rather
    // than through a timed wait on a condition, which a faked wall clock (libfaketime) cuts short.
    const QDeadlineTimer deadline(1000);
    while (!soundThread->isFinished() && !deadline.hasExpired())
        QThread::msleep(2);
    int finishing = Beeper::Finishing;
    if (!soundThread->isFinished()
        && state->compare_exchange_strong(finishing, Beeper::Abandoned)) {
        std::fprintf(stderr, "dorvex: the sound server does not answer; not waiting for it\n");
        abandonedThread = soundThread;
        return;
    }
    // Back from the server just in time: the thread only ends now.
    soundThread->wait();
    delete soundThread;
}

void CanberraSound::beep()
{
    if (beeper->queued.exchange(true))
        return;
    QMetaObject::invokeMethod(beeper, &Beeper::play, Qt::QueuedConnection);
}

void CanberraSound::prepare()
{
    QMetaObject::invokeMethod(beeper, &Beeper::prepare, Qt::QueuedConnection);
}

#include "alert_sound.moc"
