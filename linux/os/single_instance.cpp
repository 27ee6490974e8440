#include "single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{ }

// The object is exported before the name is owned, so that a start that finds the name owned
// can always call it.
SingleInstance::Start SingleInstance::start(const QVariantMap &launch, QDBusConnection bus)
{
    // Without a session bus (a bare X session, a test's own display) each start runs its own.
    if (!bus.isConnected())
        return Start::First;
    const QString name = QString::fromLatin1(ServiceName);
    const QString path = QString::fromLatin1(ObjectPath);
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    const auto reply
        = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Start::First;
    bus.unregisterObject(path);
    if (!reply.isValid()) {
        // The bus would not say: a clock that cannot be found by later starts still works.
        return Start::First;
    }

    QDBusMessage activate = QDBusMessage::createMethodCall(
        name, path, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << launch;
    // Events go on meanwhile: nothing of this start's own is there yet to be disturbed by them.
    const QDBusMessage answer = bus.call(activate, QDBus::BlockWithGui, 10000);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return Start::HandedOver;
    failure = answer.errorName() + QStringLiteral(": ") + answer.errorMessage();
    return Start::Failed;
}

QVariantMap SingleInstance::platformData()
{
    QVariantMap data;
    if (const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), id);
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    return data;
}

QString SingleInstance::activationToken(const QVariantMap &platformData)
{
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    return token.isEmpty() ? platformData.value(QStringLiteral("desktop-startup-id")).toString()
                           : token;
}

void SingleInstance::Activate(const QVariantMap &platform_data)
{
    emit activated(activationToken(platform_data));
}

// Dorvex opens no files: asked to, it shows itself, as for a plain start.
void SingleInstance::Open(const QStringList &, const QVariantMap &platform_data)
{
    emit activated(activationToken(platform_data));
}

// It has no actions; an action it does not know is not a request to show the window.
void SingleInstance::ActivateAction(const QString &, const QVariantList &, const QVariantMap &) { }
