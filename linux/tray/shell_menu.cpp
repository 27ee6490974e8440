/*
 * Answers com.canonical.dbusmenu calls by hand for a menu made of a root and one toggle item.
 * Calls to the object's path arrive in handleMessage, which picks a branch by method name and
 * signature, builds the answer from the current state of the window and sends it on the bus
 * itself. The streaming operators give the structs their D-Bus shapes, and the constructor
 * registers them before the object can be called. Showing or hiding the window raises the revision
 * and signals hosts; a click travels the other way and leaves as toggleRequested, so changing the
 * window is up to the receiver.
 */
#include "shell_menu.h"

#include "dbus_replies.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QEvent>
#include <QTimer>
#include <QWidget>

// Writes the shape (ia{sv}av). A D-Bus signature cannot refer to itself, so children travel as
// variants, each holding another such structure.
QDBusArgument &operator<<(QDBusArgument &out, const MenuNode &node)
{
    out.beginStructure();
    out << node.id << node.properties;
    // The element type is named up front because an entry without children still has to send a
    // typed, empty array.
    out.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuNode &child : node.children)
        out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}

// Fields are read in the order in which the writer above puts them; changing one side means
// changing the other.
const QDBusArgument &operator>>(const QDBusArgument &in, MenuNode &node)
{
    in.beginStructure();
    in >> node.id >> node.properties;
    in.beginArray();
    // Drops what the caller's node held, so that reading into a used node does not add to its old
    // children.
    node.children.clear();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        // The cast unpacks the variant's structure through this same operator, so each level of
        // the menu is one level of recursion.
        node.children.append(qdbus_cast<MenuNode>(child.variant()));
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument &operator<<(QDBusArgument &out, const MenuItemProperties &item)
{
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, MenuItemProperties &item)
{
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

// The shape is (isvu), the element type of the array that EventGroup takes.
QDBusArgument &operator<<(QDBusArgument &out, const MenuEvent &event)
{
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, MenuEvent &event)
{
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

namespace {

const QString MenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Holds the bare interface element, because introspect() hands it over as it is while
// handleMessage wraps it in a node. The input signatures must agree with the strings handleMessage
// compares, or a host that follows this description gets UnknownMethod.
const char Introspection[] = R"xml(<interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
)xml";

} // namespace

ShellMenu::ShellMenu(QWidget *shownWindow, QDBusConnection connection, QObject *parent)
    : QDBusVirtualObject(parent)
    , window(shownWindow)
    , bus(connection)
{
    // The list types are registered as well as their elements, since replies and arguments carry
    // whole arrays of them.
    qDBusRegisterMetaType<MenuNode>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEvents>();
    window->installEventFilter(this);
    // SingleNode claims this path alone, not the paths below it.
    bus.registerVirtualObject(Path, this, QDBusConnection::SingleNode);
}

ShellMenu::~ShellMenu()
{
    bus.unregisterObject(Path);
}

// Worked out at each call, not stored. Qt also counts a minimized or covered window as visible, so
// the label then still offers to hide it.
QString ShellMenu::toggleLabel() const
{
    return window->isVisible() ? QStringLiteral("Hide Dorvex") : QStringLiteral("Show Dorvex");
}

// The label follows the window: a host that has the layout is told that it changed.
bool ShellMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // Raised before the signal is built, so that the number announced is the one GetLayout
        // then returns: from 1, the first change announces 2.
        ++revision;
        QDBusMessage changed
            = QDBusMessage::createSignal(Path, MenuInterface, QStringLiteral("LayoutUpdated"));
        // The 0 is the root's id: the layout changed from the top down.
        changed << revision << 0;
        bus.send(changed);
    }
    // The event is only watched; returning true would keep it from the window.
    return false;
}

QVariantMap ShellMenu::itemProperties(int id) const
{
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    return {{QStringLiteral("label"), toggleLabel()},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("visible"), true}};
}

MenuNode ShellMenu::layout() const
{
    // The root, id 0, has one child, ToggleItem, which has none of its own.
    return {0, itemProperties(0), {{ToggleItem, itemProperties(ToggleItem), {}}}};
}

QString ShellMenu::introspect(const QString &) const
{
    return QString::fromLatin1(Introspection);
}

// Returning true tells Qt that the call is dealt with, so each branch must send its own reply or
// error first; otherwise the caller waits until it times out.
bool ShellMenu::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.interface() == u"org.freedesktop.DBus.Properties")
        return answerProperties(message);
    if (message.interface() == u"org.freedesktop.DBus.Introspectable") {
        bus.send(message.createReply(QLatin1String("<node>") + QLatin1String(Introspection)
                                     + QLatin1String("</node>")));
        return true;
    }
    // D-Bus lets a caller leave the interface out; such a call is matched by method name alone.
    if (!message.interface().isEmpty() && message.interface() != MenuInterface) {
        bus.send(errorReply(message, "UnknownInterface", message.interface()));
        return true;
    }
    const QString method = message.member();
    const QString signature = message.signature();
    const QList<QVariant> arguments = message.arguments();
    const auto known = [](int id) { return id == 0 || id == ToggleItem; };
    if (method == u"GetLayout" && signature == u"iias") {
        const int parent = arguments.value(0).toInt();
        if (!known(parent)) {
            bus.send(errorReply(message, "InvalidArgs", QStringLiteral("no such item")));
            return true;
        }
        // Asked for the item itself, the answer is a leaf under its own id.
        const MenuNode node
            = parent == 0 ? layout() : MenuNode {parent, itemProperties(parent), {}};
        bus.send(message.createReply({revision, QVariant::fromValue(node)}));
    } else if (method == u"GetGroupProperties" && signature == u"aias") {
        // Unknown ids are left out without an error: asked for 0, 1 and 7, the reply has two
        // entries.
        MenuItemPropertiesList items;
        for (const int id : qdbus_cast<QList<int>>(arguments.value(0)))
            if (known(id))
                items.append({id, itemProperties(id)});
        bus.send(message.createReply(QVariant::fromValue(items)));
    } else if (method == u"GetProperty" && signature == u"is") {
        // A name that is not in the map gives an invalid QVariant, which marks the property as
        // missing.
        const QVariant value
            = itemProperties(arguments.value(0).toInt()).value(arguments.value(1).toString());
        if (!value.isValid())
            bus.send(errorReply(message, "InvalidArgs", QStringLiteral("no such property")));
        else
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    } else if (method == u"Event" && signature == u"isvu") {
        // The reply goes first, so the host is not kept waiting on what the click sets off.
        bus.send(message.createReply());
        event(arguments.value(0).toInt(), arguments.value(1).toString());
    } else if (method == u"EventGroup" && signature == u"a(isvu)") {
        // Collects the ids to report back: events for 1 and 9 give a reply of 9 alone, and the
        // event for 1 is still carried out.
        QList<int> unknown;
        const MenuEvents events = qdbus_cast<MenuEvents>(arguments.value(0));
        for (const MenuEvent &e : events)
            if (!known(e.id))
                unknown.append(e.id);
        bus.send(message.createReply(QVariant::fromValue(unknown)));
        for (const MenuEvent &e : events)
            event(e.id, e.eventId);
    } else if (method == u"AboutToShow" && signature == u"i") {
        // No refresh is needed on opening, as LayoutUpdated has already announced label changes.
        bus.send(message.createReply(false));
    } else if (method == u"AboutToShowGroup" && signature == u"ai") {
        bus.send(message.createReply(
            {QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())}));
    } else {
        // Also reached when the name is right but the arguments are not; the text then shows what
        // came, such as GetLayout(ii).
        bus.send(errorReply(message, "UnknownMethod", method + u'(' + signature + u')'));
    }
    return true;
}

bool ShellMenu::answerProperties(const QDBusMessage &message)
{
    // Fixed values, typed as the introspection declares them: 3u is unsigned to match "u".
    const QVariantMap values {
        {QStringLiteral("Version"), 3u},
        {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
        {QStringLiteral("Status"), QStringLiteral("normal")},
        {QStringLiteral("IconThemePath"), QStringList()},
    };
    // Get carries the interface first and the property name second, hence index 1 below.
    const QList<QVariant> arguments = message.arguments();
    if (message.member() == u"GetAll" && message.signature() == u"s")
        bus.send(message.createReply(QVariant::fromValue(values)));
    else if (message.member() == u"Get" && message.signature() == u"ss"
             && values.contains(arguments.value(1).toString()))
        bus.send(message.createReply(
            QVariant::fromValue(QDBusVariant(values[arguments.value(1).toString()]))));
    else
        bus.send(errorReply(message, "UnknownProperty", arguments.value(1).toString()));
    return true;
}

// A pick comes after the menu has begun to close; the window is shown or hidden once the
// host is done with it.
void ShellMenu::event(int id, const QString &eventId)
{
    // Other event kinds and other ids are ignored. With this object as the timer's context, a
    // pending toggle is dropped if the menu is destroyed first.
    if (id == ToggleItem && eventId == u"clicked")
        QTimer::singleShot(0, this, &ShellMenu::toggleRequested);
}
