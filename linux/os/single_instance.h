#pragma once

// One clock per user session: the first start owns the application's name on the session bus
// and answers org.freedesktop.Application there; a later start hands over to it and ends.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // The application's well-known name, and its object path as freedesktop derives it.
    static constexpr char ServiceName[] = "org.dorvex.dorvex";
    static constexpr char ObjectPath[] = "/org/dorvex/dorvex";

    enum class Start {
        First, // this process owns the name (or there is no session bus): it runs the clock
        HandedOver, // another clock owns it and was asked to show itself
        Failed, // another clock owns it and did not answer
    };

    explicit SingleInstance(QObject *parent = nullptr);

    // Owns the name on bus, or, where another process does, asks that one to activate itself
    // with launch, the launcher's tokens as platformData() read them.
    Start start(const QVariantMap &launch, QDBusConnection bus = QDBusConnection::sessionBus());
    // What went wrong when start() failed.
    QString error() const { return failure; }

    // The tokens a launcher hands a program, as Activate's platform data carries them, from the
    // environment. Qt's X11 support takes DESKTOP_STARTUP_ID out of it as the application object
    // is made: read before that.
    static QVariantMap platformData();
    // The Wayland activation token in platform data, else its X11 startup id.
    static QString activationToken(const QVariantMap &platformData);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platform_data);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platform_data);
    Q_SCRIPTABLE void ActivateAction(const QString &action_name, const QVariantList &parameter,
                                     const QVariantMap &platform_data);

Q_SIGNALS:
    // Another start or the desktop asked for the window, with the launcher's token (or none).
    void activated(const QString &token);

private:
    QString failure;
};
