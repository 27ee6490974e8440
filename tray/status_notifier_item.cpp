#include "status_notifier_item.h"

#include "status_notifier_item_adaptor.h"
#include "tray_names.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <QtEndian>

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

QString StatusNotifierItem::id() const
{
    return QCoreApplication::applicationName();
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

StatusNotifierItem::StatusNotifierItem(const QIcon &icon, const QString &toolTip,
                                       const QWidget *shownWindow, QDBusConnection connection,
                                       QObject *parent)
    : QObject(parent)
    , tip(toolTip)
    , pixmaps(sniPixmaps(icon))
    , window(shownWindow)
    , bus(connection)
{
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    new StatusNotifierItemAdaptor(this);
    bus.registerObject(ItemPath, this);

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
