#pragma once

// One clock per graphical session: the first start on a display owns that display's name on the
// session bus and answers org.freedesktop.Application there; a later start on the same display
// hands over to it and ends, one on another display (another session of the same user, which
// shares the user's bus) runs a clock of its own there.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // The application's id, the first elements of every session's name, and its object path as
    // freedesktop derives it from the id.
    static constexpr char ApplicationId[] = "org.dorvex.dorvex";
    static constexpr char ObjectPath[] = "/org/dorvex/dorvex";
    // How long a start waits for the running clock to answer, or to finish leaving.
    static constexpr int AnswerTimeout = 10000;

    enum class Start {
        First, // this process owns the name (or there is no session bus): it runs the clock
        HandedOver, // another clock owns it and was asked to show itself
        Failed, // another clock owns it and did not answer
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The session's name: the application's id with the display the clock shows on, the Wayland
    // compositor's where there is one (WAYLAND_DISPLAY), else the X server's (DISPLAY, whichever
    // screen); just the id with neither. Any value gives a valid name of its own.
    static QString serviceName(const QString &waylandDisplay, const QString &x11Display);
    // The same from this process's environment.
    static QString sessionServiceName();

    // Owns the session's name on bus, or, where another process does, asks that one to activate
    // itself with launch, the launcher's tokens as platformData() read them. A clock that leaves
    // meanwhile leaves the name to this start. Waits at most timeout ms for an answer.
    Start start(const QVariantMap &launch, QDBusConnection bus = QDBusConnection::sessionBus(),
                int timeout = AnswerTimeout);
    // The name start() used.
    QString name() const { return service; }
    // What went wrong when start() failed.
    QString error() const { return failure; }
    // The clock is leaving: the name goes at once, to whichever start comes next, and no further
    // request is answered.
    void release();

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
    QString service;
    QString failure;
    // The name of the connection this clock owns its name on, while it does. Not a connection
    // of its own: that would keep the connection open after its owner closed it.
    std::optional<QString> ownedOn;
};
