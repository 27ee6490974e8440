#include "window_move.h"

#include "x11_atoms.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <vector>

// The major opcode of the XInput extension on the server, or -1 where it has none.
static int xinputOpcode(xcb_connection_t *connection)
{
    static constexpr char Name[] = "XInputExtension";
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof Name - 1, Name), nullptr);
    const int opcode = reply && reply->present ? reply->major_opcode : -1;
    free(reply);
    return opcode;
}

// The head of an XInput 2 event, raw or not: its kind, and the device and button it is about.
struct XiEventHead
{
    quint8 responseType;
    quint8 extension;
    quint16 sequence;
    quint32 length;
    quint16 eventType;
    quint16 deviceId;
    quint32 time;
    quint32 detail;
};

// Sends _NET_WM_MOVERESIZE about window to the window manager.
static void sendMoveResize(xcb_connection_t *connection, xcb_window_t window,
                           std::array<quint32, 5> data)
{
    static const xcb_atom_t request = internAtom(connection, "_NET_WM_MOVERESIZE");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, false, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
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

// Where the latest press on the X server was, in device pixels, and with which button. Qt hands a
// press's position on in points, rounded: at 2x a press on an odd device pixel comes as the
// point beside it, and a move from there would end a pixel off. Qt takes the pointer's presses
// as XInput 2 events where the server has that extension, as core events otherwise.
class PressPosition final : public QAbstractNativeEventFilter
{
public:
    explicit PressPosition(int xinput)
        : xinputOpcode(xinput)
    {
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        constexpr quint8 SentFlag = 0x80;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 kind = event->response_type & ~SentFlag;
        if (kind == XCB_BUTTON_PRESS) {
            const auto *press = static_cast<const xcb_button_press_event_t *>(message);
            root = QPoint(press->root_x, press->root_y);
            button = press->detail;
        } else if (kind == XCB_GE_GENERIC && xinputOpcode >= 0) {
            const auto *press = static_cast<const XiDeviceEvent *>(message);
            constexpr quint16 XiButtonPress = 4;
            if (press->head.extension == xinputOpcode && press->head.eventType == XiButtonPress) {
                // 16.16 fixed point; a pointer's position is whole pixels.
                root = QPoint(press->rootX >> 16, press->rootY >> 16);
                button = int(press->head.detail);
            }
        }
        return false;
    }

    QPoint root;
    int button = 0;

private:
    // An XInput 2 device event as XCB hands it on (XCB puts the full sequence number after the
    // first 32 bytes).
    struct XiDeviceEvent
    {
        XiEventHead head;
        quint32 rootWindow;
        quint32 eventWindow;
        quint32 childWindow;
        quint32 fullSequence;
        qint32 rootX;
        qint32 rootY;
    };

    int xinputOpcode;
};

// The pointer's button mapping: the logical button (the one events and window managers name) of
// each physical button, which raw events name. Empty where the server did not answer.
static std::vector<quint8> pointerMapping(xcb_connection_t *connection)
{
    std::vector<quint8> logical;
    xcb_get_pointer_mapping_reply_t *reply = xcb_get_pointer_mapping_reply(
        connection, xcb_get_pointer_mapping(connection), nullptr);
    if (reply) {
        const quint8 *map = xcb_get_pointer_mapping_map(reply);
        logical.assign(map, map + xcb_get_pointer_mapping_map_length(reply));
    }
    free(reply);
    return logical;
}

// Ends a window manager's move when the button that began it comes up. Window managers end a
// move on the release of the button named in the request, but not all of them for every button:
// muffin (Cinnamon) goes on after the middle one comes up, budgie-wm after the right one, and the
// window then follows the pointer until the next click. The release is seen here as an XInput 2
// raw event, which comes to whoever asks for it on the root window, whoever grabs the pointer,
// and the move is cancelled where the window stands: a window manager that ended it already has
// nothing to cancel. A raw event names the physical button, before the pointer's mapping (a
// left-handed mouse swaps 1 and 3), so it is matched through the mapping as the server has it.
// Raw events are asked for, and looked at, only while a move goes on: until its release, the
// window is hidden or goes, or a bounded time has passed.
class MoveEnd final : public QObject, public QAbstractNativeEventFilter
{
public:
    MoveEnd(xcb_connection_t *x11, int xinput)
        : connection(x11)
        , xinputOpcode(xinput)
        , root(xcb_setup_roots_iterator(xcb_get_setup(x11)).data->root)
    {
        giveUp.setSingleShot(true);
        giveUp.setInterval(WatchLimitMs);
        // A release that never came: a move left running is ended, one still held is left to the
        // window manager.
        connect(&giveUp, &QTimer::timeout, this, [this] { finish(!buttonDown()); });
    }

    ~MoveEnd() override { finish(false); }

    // The window manager was asked to move window while button (a logical one) is held.
    void watch(QWindow *window, int button)
    {
        if (xinputOpcode < 0)
            return;
        finish(false);
        moving = window->winId();
        movedWindow = window;
        held = button;
        mapping = pointerMapping(connection);
        windowGone = connect(window, &QObject::destroyed, this, [this] { finish(false); });
        windowHidden = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                finish(false);
        });
        qApp->installNativeEventFilter(this);
        selectReleases(true);
        giveUp.start();
        // A button that came up before the events were asked for sends none any more.
        if (!buttonDown())
            finish(true);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (moving == XCB_WINDOW_NONE || type != "xcb_generic_event_t")
            return false;
        constexpr quint8 SentFlag = 0x80;
        const auto *event = static_cast<const XiEventHead *>(message);
        const quint8 kind = event->responseType & ~SentFlag;
        if (kind == XCB_MAPPING_NOTIFY) {
            const auto *change = static_cast<const xcb_mapping_notify_event_t *>(message);
            if (change->request == XCB_MAPPING_POINTER)
                mapping = pointerMapping(connection);
            return false;
        }
        if (kind != XCB_GE_GENERIC || event->extension != xinputOpcode
            || event->eventType != XiRawButtonRelease)
            return false;
        if (logicalButton(event->detail) == held)
            finish(true);
        // Qt asks for no raw events, and has no use for them.
        return true;
    }

private:
    static constexpr quint16 XiRawButtonRelease = 16;
    // How long a move is watched for its release at most.
    static constexpr int WatchLimitMs = 60000;

    int logicalButton(quint32 physical) const
    {
        if (physical >= 1 && physical <= mapping.size())
            return mapping[physical - 1];
        return int(physical);
    }

    bool buttonDown() const
    {
        // The core protocol's state knows buttons 1 to 5; any other is taken as still down.
        if (held < 1 || held > 5)
            return true;
        xcb_query_pointer_reply_t *reply
            = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        const bool down = !reply || (reply->mask & (XCB_BUTTON_MASK_1 << (held - 1)));
        free(reply);
        return down;
    }

    // Stops watching; with cancel, also ends the window manager's move where the window stands.
    void finish(bool cancel)
    {
        if (moving == XCB_WINDOW_NONE)
            return;
        if (cancel && movedWindow) {
            constexpr quint32 NetWmMoveResizeCancel = 11;
            constexpr quint32 SourceApplication = 1;
            sendMoveResize(connection, moving,
                           {0, 0, NetWmMoveResizeCancel, 0, SourceApplication});
        }
        moving = XCB_WINDOW_NONE;
        movedWindow = nullptr;
        disconnect(windowGone);
        disconnect(windowHidden);
        giveUp.stop();
        selectReleases(false);
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

    // XISelectEvents on the root window for the master devices: raw button releases, or nothing.
    // Qt's own selection there is for all devices, which is another mask and stays as it is.
    void selectReleases(bool on)
    {
        constexpr quint8 XiSelectEvents = 46;
        constexpr quint16 AllMasterDevices = 1;
        struct
        {
            quint8 major;
            quint8 minor;
            quint16 length;
            quint32 window;
            quint16 masks;
            quint16 pad;
            quint16 deviceId;
            quint16 maskLength;
            quint32 mask;
        } request {quint8(xinputOpcode), XiSelectEvents, 0, root, 1, 0, AllMasterDevices, 1,
                   on ? 1u << XiRawButtonRelease : 0u};
        static_assert(sizeof request == 20);
        // xcb_send_request uses the two parts before the request's own.
        iovec parts[3] {};
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        xcb_protocol_request_t protocol {1, nullptr, quint8(xinputOpcode), 1};
        xcb_send_request(connection, 0, parts + 2, &protocol);
        xcb_flush(connection);
    }

    xcb_connection_t *connection;
    int xinputOpcode;
    xcb_window_t root;
    xcb_window_t moving = XCB_WINDOW_NONE;
    QPointer<QWindow> movedWindow;
    int held = 0;
    std::vector<quint8> mapping;
    QTimer giveUp;
    QMetaObject::Connection windowGone;
    QMetaObject::Connection windowHidden;
};

DesktopWindowMover::DesktopWindowMover()
{
    if (xcb_connection_t *connection = x11Connection()) {
        const int xinput = xinputOpcode(connection);
        lastPress = std::make_unique<PressPosition>(xinput);
        qApp->installNativeEventFilter(lastPress.get());
        moveEnd = std::make_unique<MoveEnd>(connection, xinput);
    }
}

DesktopWindowMover::~DesktopWindowMover()
{
    if (lastPress && qApp)
        qApp->removeNativeEventFilter(lastPress.get());
}

// Asks the window manager to move the window, from the point that was pressed and with the button
// that is really down. Qt's own request names the left button whatever was pressed, and the
// pointer's latest position it has read, which on a busy program is already past the press: the
// window would then stay behind the pointer by what it travelled meanwhile.
static bool startX11Move(QWindow *window, Qt::MouseButton button, const QPointF &pressedAt,
                         const PressPosition *lastPress, MoveEnd *moveEnd)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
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
    static const xcb_atom_t moveResize = internAtom(connection, "_NET_WM_MOVERESIZE");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (moveResize == XCB_ATOM_NONE || !windowManagerMoves(connection, root, moveResize))
        return false;

    constexpr quint32 NetWmMoveResizeMove = 8;
    constexpr quint32 SourceApplication = 1;
    const QPoint pointer = lastPress && lastPress->button == index
        ? lastPress->root
        : (pressedAt * window->devicePixelRatio()).toPoint();
    // The window manager grabs the pointer itself; the grab that came with the press must go.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    sendMoveResize(connection, window->winId(),
                   {quint32(pointer.x()), quint32(pointer.y()), NetWmMoveResizeMove,
                    quint32(index), SourceApplication});
    // Every window manager ends a move on the left button's release.
    if (moveEnd && index != 1)
        moveEnd->watch(window, index);
    return true;
}

// Keeps a window under the pointer until the button that started the drag comes up: the move a
// window manager would make, for sessions that have none (kiosks, bare X). The press's own grab
// keeps the pointer's events coming to this program wherever the pointer goes meanwhile.
class PointerMove : public QObject
{
public:
    PointerMove(QWidget *moved, Qt::MouseButton held, const QPointF &pressedAt)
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
            window->move(windowStart + (mouse->globalPosition() - pointerStart).toPoint());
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
    QPointF pointerStart;
};

// GNOME's compositor ends a move only when its own buttons (left, middle) come up: a move begun
// with the right one would go on after that button is released, the window stuck to the pointer
// until the next left click. There the right button moves nothing.
static bool compositorEndsMoveOn(Qt::MouseButton button)
{
    if (button != Qt::RightButton || !QGuiApplication::platformName().startsWith(u"wayland"))
        return true;
    return !qgetenv("XDG_CURRENT_DESKTOP").toLower().split(':').contains("gnome");
}

bool DesktopWindowMover::startWindowMove(QWidget *window, Qt::MouseButton button,
                                         const QPointF &pressedAt)
{
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || !compositorEndsMoveOn(button))
        return false;
    // Elsewhere (Wayland) the compositor makes the move its own way. On X11 Qt's own request
    // would trust the _NET_SUPPORTED that a window manager gone has left on the root window, and
    // nothing would move.
    const bool x11 = QGuiApplication::platformName() == u"xcb";
    if (startX11Move(handle, button, pressedAt, lastPress.get(), moveEnd.get())
        || (!x11 && handle->startSystemMove()))
        return true;
    new PointerMove(window, button, pressedAt);
    return true;
}
