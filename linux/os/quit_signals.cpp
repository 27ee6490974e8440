/*
 * Turns the ending signals into an ordinary quit of the event loop. The handler writes a byte to a
 * pipe, whose read end wakes received() through the notifier. The constructor makes the pipe
 * before it installs the handler.
 */
#include "quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

static constexpr std::array endingSignals = {SIGTERM, SIGINT, SIGHUP};
// The handler may only write; the event loop reads the other end.
static int signalPipe[2] = {-1, -1};

static void onSignal(int signal)
{
    // The write may change errno under the code that the signal interrupted.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so that a full pipe cannot stall the handler and the draining read ends once
    // it is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::received);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endingSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Handlers go before the pipe closes, so that no later signal writes to a closed descriptor.
    for (const int signal : endingSignals)
        std::signal(signal, SIG_DFL);
    for (int &end : signalPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void QuitSignals::received()
{
    char bytes[16];
    // Unread bytes would keep the notifier firing; several signals make one quit.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) { }
    QCoreApplication::quit();
}
