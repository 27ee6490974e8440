// The error replies that the tray's own D-Bus objects (the StatusNotifierItem and GNOME Shell's
// menu) give a caller that asks for something they do not have.
#pragma once

#include <QDBusMessage>
#include <QLatin1String>
#include <QString>

// A reply to message with the standard error org.freedesktop.DBus.Error.<name>.
inline QDBusMessage errorReply(const QDBusMessage &message, const char *name, const QString &text)
{
    return message.createErrorReply(
        QLatin1String("org.freedesktop.DBus.Error.") + QLatin1String(name), text);
}
