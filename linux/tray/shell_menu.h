// The icon's menu as GNOME Shell's AppIndicator extension reads it (com.canonical.dbusmenu): one
// item that shows or hides the window, so that the icon brought up from the keyboard can bring a
// hidden window back.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QVariantMap>

class QWidget;

// One entry of the menu's layout, with its children nested as variants.
struct MenuNode
{
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

// The properties of one entry, as GetGroupProperties and ItemsPropertiesUpdated send them.
struct MenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// One event of an EventGroup call.
struct MenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

QDBusArgument &operator<<(QDBusArgument &out, const MenuNode &node);
const QDBusArgument &operator>>(const QDBusArgument &in, MenuNode &node);
QDBusArgument &operator<<(QDBusArgument &out, const MenuItemProperties &item);
const QDBusArgument &operator>>(const QDBusArgument &in, MenuItemProperties &item);
QDBusArgument &operator<<(QDBusArgument &out, const MenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &in, MenuEvent &event);
Q_DECLARE_METATYPE(MenuNode)
Q_DECLARE_METATYPE(MenuItemProperties)
Q_DECLARE_METATYPE(MenuEvent)

class ShellMenu : public QDBusVirtualObject
{
    Q_OBJECT
public:
    // window: the one the item shows or hides, whose state its label follows; it must outlive
    // the menu.
    ShellMenu(QWidget *window, QDBusConnection bus, QObject *parent = nullptr);
    ~ShellMenu() override;

    static inline const QString Path = QStringLiteral("/MenuBar");
    static constexpr int ToggleItem = 1;

    // The item's label, as the window is now.
    QString toggleLabel() const;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

signals:
    // The user picked the item.
    void toggleRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVariantMap itemProperties(int id) const;
    MenuNode layout() const;
    bool answerProperties(const QDBusMessage &message);
    void event(int id, const QString &eventId);

    QWidget *const window;
    QDBusConnection bus;
    uint revision = 1;
};
