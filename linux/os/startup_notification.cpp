#include "startup_notification.h"

#include "x11_atoms.h"

#include <cstring>

// A value in double quotes, with its quotes and backslashes escaped.
static QByteArray quoted(const QByteArray &value)
{
    QByteArray escaped = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped + '"';
}

// The message goes to the root window in pieces of 20 bytes, the first of type
// _NET_STARTUP_INFO_BEGIN, all from one window of the sender's own, with its closing zero byte.
void endStartupNotification(const QByteArray &id)
{
    xcb_connection_t *connection = x11Connection();
    if (id.isEmpty() || !connection)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t sender = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    QByteArray message = "remove: ID=" + quoted(id);
    message += '\0';
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? begin : more;
        const QByteArray piece = message.mid(at, 20);
        std::memcpy(event.data.data8, piece.constData(), size_t(piece.size()));
        xcb_send_event(connection, false, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_destroy_window(connection, sender);
    xcb_flush(connection);
}
