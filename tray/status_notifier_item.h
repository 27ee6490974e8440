#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>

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
// clicks as QSystemTrayIcon does. Qt's own item announces a menu object even when it has no
// menu, and a host that sees one opens that (empty) menu on a right click instead of sending
// ContextMenu; this item announces none.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    StatusNotifierItem(const QIcon &icon, const QString &toolTip, QDBusConnection bus,
                       QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    const QIcon icon;
    const QString toolTip;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void registerWithWatcher();

    QDBusConnection bus;
};
