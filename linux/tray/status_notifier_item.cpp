#include "status_notifier_item.h"

#include "dbus_replies.h"
#include "shell_menu.h"
#include "tray_names.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QtEndian>

#include <optional>

using namespace TrayNames;

QDBusArgument &operator<<(QDBusArgument &out, const SniPixmap &pixmap)
{
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.argb;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, SniPixmap &pixmap)
{
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.argb;
    in.endStructure();
    return in;
}

QDBusArgument &operator<<(QDBusArgument &out, const SniToolTip &tip)
{
    out.beginStructure();
    out << tip.iconName << tip.pixmaps << tip.title << tip.text;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, SniToolTip &tip)
{
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    in.endStructure();
    return in;
}

SniPixmaps sniPixmaps(const QIcon &icon)
{
    SniPixmaps pixmaps;
    for (const QSize &size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        SniPixmap pixmap {image.width(), image.height(), {}};
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        uchar *out = reinterpret_cast<uchar *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian(row[x], out);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

namespace {

const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString GnomeShellService = QStringLiteral("org.gnome.Shell");

} // namespace

StatusNotifierItem::StatusNotifierItem(const QIcon &icon, const QString &toolTip,
                                       const QWidget *shownWindow, QDBusConnection connection,
                                       QObject *parent)
    : QDBusVirtualObject(parent)
    , tip(toolTip)
    , pixmaps(sniPixmaps(icon))
    , window(shownWindow)
    , bus(connection)
{
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();

    viewerWatcher = new QDBusServiceWatcher(QString(), bus,
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(viewerWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &StatusNotifierItem::peerGone);

    // Asked before the item registers. The answer can still be on its way when the shell first
    // asks the item (Qt hands it on after the shell's call, now and then): isShell() asks again.
    auto *shellWatcher = new QDBusServiceWatcher(GnomeShellService, bus,
                                                 QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(shellWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { shell = owner; });
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner << GnomeShellService;
    auto *ownerCall = new QDBusPendingCallWatcher(bus.asyncCall(owner), this);
    connect(ownerCall, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QString> reply = *w;
                if (reply.isValid())
                    shell = reply.value();
            });

    bus.registerVirtualObject(ItemPath, this, QDBusConnection::SingleNode);

    // A panel that restarts brings a new watcher, which knows nothing of us.
    auto *watcher = new QDBusServiceWatcher(WatcherService, bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierItem::registerWithWatcher);
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    bus.unregisterObject(ItemPath);
}

void StatusNotifierItem::registerWithWatcher()
{
    // Under the connection's unique name: hosts find the item at the usual path there.
    QDBusMessage call
        = QDBusMessage::createMethodCall(WatcherService, WatcherPath, WatcherInterface,
                                         QStringLiteral("RegisterStatusNotifierItem"));
    call << bus.baseService();
    bus.asyncCall(call);
}

// The X11 id of the window's top level. None elsewhere: a Wayland surface has no id a host could
// use. Read as it is now, without making a native window where there is none yet, since Qt gives
// the window a new one when it has to recreate it.
int StatusNotifierItem::windowId() const
{
    if (!window || QGuiApplication::platformName() != u"xcb")
        return 0;
    return int(window->window()->internalWinId());
}

// Whether the peer is GNOME Shell. Its AppIndicator extension drops for good an item whose
// first answer lacks the menu it expects, so a peer that is not the shell as last heard is looked
// up on the bus before the answer goes: a quick call to the bus itself, made only for the
// properties, which hosts read when an item comes and when it changes.
bool StatusNotifierItem::isShell(const QString &peer) const
{
    if (peer.isEmpty())
        return false;
    if (peer == shell)
        return true;
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner << GnomeShellService;
    constexpr int BusTimeoutMs = 1000;
    const QDBusMessage reply = bus.call(owner, QDBus::Block, BusTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toString() == peer;
}

QVariantMap StatusNotifierItem::properties(const QString &peer) const
{
    const QString none;
    const QVariant noPixmaps = QVariant::fromValue(SniPixmaps());
    QVariantMap values {
        {QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
        {QStringLiteral("Id"), QCoreApplication::applicationName()},
        {QStringLiteral("Title"), tip},
        {QStringLiteral("Status"), QStringLiteral("Active")},
        {QStringLiteral("WindowId"), windowId()},
        {QStringLiteral("ItemIsMenu"), false},
        {QStringLiteral("IconName"), none},
        {QStringLiteral("IconThemePath"), none},
        {QStringLiteral("IconPixmap"), QVariant::fromValue(pixmaps)},
        {QStringLiteral("OverlayIconName"), none},
        {QStringLiteral("OverlayIconPixmap"), noPixmaps},
        {QStringLiteral("AttentionIconName"), none},
        {QStringLiteral("AttentionIconPixmap"), noPixmaps},
        {QStringLiteral("AttentionMovieName"), none},
        {QStringLiteral("ToolTip"), QVariant::fromValue(SniToolTip {{}, {}, tip, {}})},
    };
    if (isShell(peer))
        values.insert(QStringLiteral("Menu"),
                      QVariant::fromValue(QDBusObjectPath(ShellMenu::Path)));
    return values;
}

static QString description()
{
    QFile file(QStringLiteral(":/dbus/org.kde.StatusNotifierItem.xml"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Our interface alone, as Qt lists it where a parent object is introspected.
QString StatusNotifierItem::introspect(const QString &) const
{
    const QString xml = description();
    const QString end = QStringLiteral("</interface>");
    const qsizetype begin = xml.indexOf(QLatin1String("<interface name=\"") + ItemInterface);
    const qsizetype last = xml.lastIndexOf(end);
    return begin < 0 || last < begin ? QString() : xml.mid(begin, last + end.size() - begin);
}

bool StatusNotifierItem::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.interface() == PropertiesInterface)
        return answerProperties(message);
    if (message.interface() == u"org.freedesktop.DBus.Introspectable"
        && message.member() == u"Introspect") {
        bus.send(message.createReply(description()));
        return true;
    }
    if (message.interface().isEmpty() || message.interface() == ItemInterface)
        return answerCall(message);
    bus.send(errorReply(message, "UnknownInterface", message.interface()));
    return true;
}

bool StatusNotifierItem::answerProperties(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    const QString interface = arguments.value(0).toString();
    if (!interface.isEmpty() && interface != ItemInterface) {
        bus.send(errorReply(message, "UnknownInterface", interface));
        return true;
    }
    const QVariantMap values = properties(message.service());
    if (message.member() == u"GetAll" && message.signature() == u"s") {
        bus.send(message.createReply(QVariant::fromValue(values)));
        seenBy(message.service());
    } else if (message.member() == u"Get" && message.signature() == u"ss") {
        const QString name = arguments.value(1).toString();
        if (!values.contains(name)) {
            bus.send(errorReply(message, "UnknownProperty", name));
            return true;
        }
        bus.send(message.createReply(QVariant::fromValue(QDBusVariant(values[name]))));
        if (name == u"IconPixmap")
            seenBy(message.service());
    } else if (message.member() == u"Set") {
        bus.send(errorReply(message, "PropertyReadOnly", arguments.value(1).toString()));
    } else {
        bus.send(errorReply(message, "UnknownMethod", message.member()));
    }
    return true;
}

bool StatusNotifierItem::answerCall(const QDBusMessage &message)
{
    const QString method = message.member();
    const QString signature = message.signature();
    std::optional<QSystemTrayIcon::ActivationReason> click;
    if (signature == u"ii") {
        if (method == u"Activate")
            click = QSystemTrayIcon::Trigger;
        else if (method == u"ContextMenu")
            click = QSystemTrayIcon::Context;
        else if (method == u"SecondaryActivate")
            click = QSystemTrayIcon::MiddleClick;
    }
    if (click) {
        bus.send(message.createReply());
        emit activated(*click);
    } else if (method == u"Scroll" && signature == u"is") {
        bus.send(message.createReply());
    } else if (method == u"ProvideXdgActivationToken" && signature == u"s") {
        // Comes just before the click it is for.
        activationToken = message.arguments().value(0).toString();
        bus.send(message.createReply());
    } else {
        bus.send(errorReply(message, "UnknownMethod", method + u'(' + signature + u')'));
    }
    return true;
}

// A host that reads the icon's pixels puts it on screen; one that only asks for a property or calls
// the item does not count.
void StatusNotifierItem::seenBy(const QString &peer)
{
    if (peer.isEmpty() || viewers.contains(peer))
        return;
    const bool before = shown();
    viewers.insert(peer);
    viewerWatcher->addWatchedService(peer);
    if (!before)
        emit shownChanged(true);
}

void StatusNotifierItem::peerGone(const QString &peer)
{
    viewerWatcher->removeWatchedService(peer);
    if (viewers.remove(peer) && viewers.isEmpty())
        emit shownChanged(false);
}
