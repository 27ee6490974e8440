#include "linux_services.h"

#include "notifier.h"
#include "tray_host.h"
#include "x11_atoms.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPromise>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <canberra.h>
#include <xcb/xcb.h>

#include <algorithm>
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
    delete desktopNotifier;
    delete desktopTrayHost;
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

void LinuxServices::prepareBeep()
{
    QMetaObject::invokeMethod(beeper, &Beeper::prepare, Qt::QueuedConnection);
}

// Whether a window manager runs that has announced it moves windows on request. Asked on each
// press: window managers come and go.
static bool windowManagerMoves(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t request)
{
    const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
    const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    auto windowProperty = [connection](xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, false, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t value = XCB_WINDOW_NONE;
        if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4)
            value = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
        free(reply);
        return value;
    };
    // A window manager that has gone leaves its root properties behind, but not its check window.
    const xcb_window_t wm = windowProperty(root, check);
    if (wm == XCB_WINDOW_NONE || windowProperty(wm, check) != wm)
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr);
    bool found = false;
    if (reply && reply->type == XCB_ATOM_ATOM) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        found = std::find(atoms, atoms + count, request) != atoms + count;
    }
    free(reply);
    return found;
}

// Asks the window manager to move the window, from the point that was pressed and with the button
// that is really down. Qt's own request names the left button whatever was pressed, and the
// pointer's latest position it has read, which on a busy program is already past the press: the
// window would then stay behind the pointer by what it travelled meanwhile.
static bool startX11Move(QWindow *window, Qt::MouseButton button, const QPoint &pressedAt)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    int index = 0;
    switch (button) {
    case Qt::LeftButton:
        index = 1;
        break;
    case Qt::MiddleButton:
        index = 2;
        break;
    case Qt::RightButton:
        index = 3;
        break;
    case Qt::BackButton:
        index = 8;
        break;
    case Qt::ForwardButton:
        index = 9;
        break;
    default:
        return false;
    }
    xcb_connection_t *connection = x11->connection();
    static const xcb_atom_t moveResize = internAtom(connection, "_NET_WM_MOVERESIZE");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (moveResize == XCB_ATOM_NONE || !windowManagerMoves(connection, root, moveResize))
        return false;

    constexpr quint32 NetWmMoveResizeMove = 8;
    constexpr quint32 SourceApplication = 1;
    const QPoint pointer = pressedAt * window->devicePixelRatio();
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window->winId();
    message.type = moveResize;
    message.data.data32[0] = quint32(pointer.x());
    message.data.data32[1] = quint32(pointer.y());
    message.data.data32[2] = NetWmMoveResizeMove;
    message.data.data32[3] = quint32(index);
    message.data.data32[4] = SourceApplication;
    // The window manager grabs the pointer itself; the grab that came with the press must go.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    return true;
}

// Keeps a window under the pointer until the button that started the drag comes up: the move a
// window manager would make, for sessions that have none (kiosks, bare X). The press's own grab
// keeps the pointer's events coming to this program wherever the pointer goes meanwhile.
class PointerMove : public QObject
{
public:
    PointerMove(QWidget *moved, Qt::MouseButton held, const QPoint &pressedAt)
        : QObject(moved)
        , window(moved)
        , button(held)
        , windowStart(moved->pos())
        , pointerStart(pressedAt)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // A release that never reached us must not leave the window stuck to the pointer.
            if (!(mouse->buttons() & button)) {
                finish();
                return false;
            }
            window->move(windowStart + mouse->globalPosition().toPoint() - pointerStart);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == button)
                finish();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
        }
    }

private:
    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QWidget *window;
    Qt::MouseButton button;
    QPoint windowStart;
    QPoint pointerStart;
};

bool LinuxServices::startWindowMove(QWidget *window, Qt::MouseButton button,
                                    const QPoint &pressedAt)
{
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle)
        return false;
    // Elsewhere (Wayland) the compositor makes the move its own way.
    if (startX11Move(handle, button, pressedAt) || handle->startSystemMove())
        return true;
    new PointerMove(window, button, pressedAt);
    return true;
}

static void reportRefusal(const QString &name, const QString &message)
{
    std::fprintf(stderr, "dorvex: power-off request failed: %s: %s\n", qPrintable(name),
                 qPrintable(message.simplified()));
    std::fflush(stderr);
}

static const QString Logind = QStringLiteral("org.freedesktop.login1");
static const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
static const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");

static BusReply replyOf(const QDBusPendingCall &call)
{
    if (!call.isError())
        return {};
    return {true, call.error().name(), call.error().message()};
}

static BusReply unreachable(const QDBusConnection &bus)
{
    return {false, bus.lastError().name(), bus.lastError().message()};
}

// Calls a method of logind's manager and hands the finished call to done, on this thread.
template<typename Done>
static void callLogind(QDBusConnection &bus, std::chrono::milliseconds timeout,
                       const QString &method, const QVariantList &arguments, Done done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(timeout.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher *reply) {
                         done(*reply);
                         reply->deleteLater();
                     });
}

QFuture<BusReply> LinuxServices::forcedPowerOff()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        reportRefusal(bus.lastError().name(), bus.lastError().message());
        return QtFuture::makeReadyFuture(unreachable(bus));
    }

    auto promise = std::make_shared<QPromise<BusReply>>();
    promise->start();
    // Not interactive: logind neither asks the user nor waits for applications.
    callLogind(bus, replyTimeout, QStringLiteral("PowerOff"), {false},
               [promise](const QDBusPendingCall &call) {
                   const BusReply reply = replyOf(call);
                   if (!reply.succeeded())
                       reportRefusal(reply.error, reply.message);
                   promise->addResult(reply);
                   promise->finish();
               });
    return promise->future();
}

static QList<Inhibitor> inhibitorsIn(const QDBusMessage &reply)
{
    QList<Inhibitor> inhibitors;
    if (reply.signature() != u"a(ssssuu)")
        return inhibitors;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Inhibitor inhibitor;
        quint32 uid = 0, pid = 0;
        argument.beginStructure();
        argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid
            >> pid;
        argument.endStructure();
        inhibitors << inhibitor;
    }
    argument.endArray();
    return inhibitors;
}

static QList<LoginSession> sessionsIn(const QDBusMessage &reply)
{
    QList<LoginSession> sessions;
    if (reply.signature() != u"a(susso)")
        return sessions;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        LoginSession session;
        QString id, seat;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> id >> session.uid >> session.user >> seat >> path;
        argument.endStructure();
        sessions << session;
    }
    argument.endArray();
    return sessions;
}

QFuture<PowerOffOutlook> LinuxServices::powerOffOutlook()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return QtFuture::makeReadyFuture(PowerOffOutlook {unreachable(bus), {}, {}, {}});

    // Three questions asked at once; the answer is ready when the last of them is.
    struct Pending
    {
        QPromise<PowerOffOutlook> promise;
        PowerOffOutlook outlook;
        int open = 3;
        void answered()
        {
            if (--open > 0)
                return;
            promise.addResult(outlook);
            promise.finish();
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<PowerOffOutlook> future = pending->promise.future();
    callLogind(bus, replyTimeout, QStringLiteral("CanPowerOff"), {},
               [pending](const QDBusPendingCall &call) {
                   pending->outlook.reply = replyOf(call);
                   if (!call.isError())
                       pending->outlook.canPowerOff = QDBusPendingReply<QString>(call).value();
                   pending->answered();
               });
    callLogind(bus, replyTimeout, QStringLiteral("ListInhibitors"), {},
               [pending](const QDBusPendingCall &call) {
                   if (!call.isError())
                       pending->outlook.inhibitors
                           = inhibitorsIn(QDBusPendingReply<>(call).reply());
                   pending->answered();
               });
    callLogind(bus, replyTimeout, QStringLiteral("ListSessions"), {},
               [pending](const QDBusPendingCall &call) {
                   if (!call.isError())
                       pending->outlook.sessions = sessionsIn(QDBusPendingReply<>(call).reply());
                   pending->answered();
               });
    return future;
}

Notifier &LinuxServices::notifier()
{
    if (!desktopNotifier)
        desktopNotifier = new DesktopNotifier;
    return *desktopNotifier;
}

TrayHost &LinuxServices::trayHost()
{
    if (!desktopTrayHost)
        desktopTrayHost = new DesktopTrayHost;
    return *desktopTrayHost;
}

#include "linux_services.moc"
