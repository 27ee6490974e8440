#include "window_move.h"

#include "x11_atoms.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>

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

bool DesktopWindowMover::startWindowMove(QWidget *window, Qt::MouseButton button,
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
