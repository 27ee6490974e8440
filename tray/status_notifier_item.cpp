#include "status_notifier_item.h"

#include "tray_names.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QImage>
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

namespace {

// The org.kde.StatusNotifierItem interface. It has no Menu property on purpose (see the item).
class ItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
public:
    explicit ItemAdaptor(StatusNotifierItem *owner)
        : QDBusAbstractAdaptor(owner)
        , item(owner)
        , pixmaps(sniPixmaps(owner->icon))
    { }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return item->toolTip; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    bool itemIsMenu() const { return false; }
    QString empty() const { return {}; }
    SniPixmaps iconPixmap() const { return pixmaps; }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return {{}, {}, item->toolTip, {}}; }

public slots:
    void Activate(int, int) { emit item->activated(QSystemTrayIcon::Trigger); }
    void ContextMenu(int, int) { emit item->activated(QSystemTrayIcon::Context); }
    void SecondaryActivate(int, int) { emit item->activated(QSystemTrayIcon::MiddleClick); }
    void Scroll(int, const QString &) { }

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *item;
    SniPixmaps pixmaps;
};

} // namespace

StatusNotifierItem::StatusNotifierItem(const QIcon &image, const QString &tip,
                                       QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , icon(image)
    , toolTip(tip)
    , bus(connection)
{
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    new ItemAdaptor(this);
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

#include "status_notifier_item.moc"
