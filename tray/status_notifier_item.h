// Our StatusNotifierItem: the tray icon as an object on the session bus, and the structured
// values its properties carry (IconPixmap, ToolTip) with their D-Bus marshalling.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>

class QWidget;

// One size of an icon as StatusNotifierItem sends it: ARGB32 pixels in network byte order.
struct SniPixmap
{
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

struct SniToolTip
{
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

QDBusArgument &operator<<(QDBusArgument &out, const SniPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &in, SniPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &out, const SniToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &in, SniToolTip &tip);
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)

SniPixmaps sniPixmaps(const QIcon &icon);

// A tray icon on the session bus, registered with the panel's StatusNotifierWatcher, that reports
// clicks as QSystemTrayIcon does. The adaptor generated from org.kde.StatusNotifierItem.xml
// serves the properties below and calls the slots. Qt's own item announces a menu object even
// when it has no menu, and a host that sees one opens that (empty) menu on a right click instead
// of sending ContextMenu; this item announces none.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Category READ category CONSTANT)
    Q_PROPERTY(QString Id READ id CONSTANT)
    Q_PROPERTY(QString Title READ title CONSTANT)
    Q_PROPERTY(QString Status READ status CONSTANT)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu CONSTANT)
    Q_PROPERTY(QString IconName READ noName CONSTANT)
    Q_PROPERTY(QString IconThemePath READ noName CONSTANT)
    Q_PROPERTY(SniPixmaps IconPixmap READ iconPixmap CONSTANT)
    Q_PROPERTY(QString OverlayIconName READ noName CONSTANT)
    Q_PROPERTY(SniPixmaps OverlayIconPixmap READ noPixmaps CONSTANT)
    Q_PROPERTY(QString AttentionIconName READ noName CONSTANT)
    Q_PROPERTY(SniPixmaps AttentionIconPixmap READ noPixmaps CONSTANT)
    Q_PROPERTY(QString AttentionMovieName READ noName CONSTANT)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip CONSTANT)
public:
    // window: the window the icon stands for, whose id hosts are told; it must outlive the item.
    StatusNotifierItem(const QIcon &icon, const QString &toolTip, const QWidget *window,
                       QDBusConnection bus, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const { return tip; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const;
    bool itemIsMenu() const { return false; }
    QString noName() const { return {}; }
    SniPixmaps iconPixmap() const { return pixmaps; }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return {{}, {}, tip, {}}; }

public slots:
    void Activate(int, int) { emit activated(QSystemTrayIcon::Trigger); }
    void ContextMenu(int, int) { emit activated(QSystemTrayIcon::Context); }
    void SecondaryActivate(int, int) { emit activated(QSystemTrayIcon::MiddleClick); }
    void Scroll(int, const QString &) { }

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void registerWithWatcher();

    const QString tip;
    const SniPixmaps pixmaps;
    const QWidget *const window;
    QDBusConnection bus;
};
