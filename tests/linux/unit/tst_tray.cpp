/*
 * Checks the tray code without a desktop: which reported activations toggle the window, what the
 * tray item says over D-Bus, and the menu served to GNOME Shell. The click test is a table of
 * made-up times, so it never waits. Each bus test starts a private session bus and puts the served
 * object and its hosts on separate named connections within this one process. Since the object
 * answers from the same thread's event loop, calls are sent asynchronously and awaited with the
 * loop running; the order of calls matters, because reading the pixels and leaving the bus change
 * what the item counts as shown.
 */
#include "private_bus.h"
#include "shell_menu.h"
#include "status_notifier_item.h"
#include "tray_clicks.h"
#include "tray_names.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace std::chrono_literals;
using Reason = QSystemTrayIcon::ActivationReason;

// One step of a click sequence: the reason a host reports, when it arrives, and whether TrayClicks
// must answer it with a toggle.
struct Activation
{
    Reason why;
    // Counted from the start of the sequence, not from the step before: 0, 399 and 400 ms are gaps
    // of 399 ms and then 1 ms.
    std::chrono::milliseconds at;
    bool toggles;
};
// QTest keeps column values in QVariants, so the list has to be a known metatype.
Q_DECLARE_METATYPE(QList<Activation>)

class TestTray : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data()
    {
        QTest::addColumn<QList<Activation>>("activations");
        const auto T = QSystemTrayIcon::Trigger, C = QSystemTrayIcon::Context,
                   D = QSystemTrayIcon::DoubleClick, M = QSystemTrayIcon::MiddleClick;
        // Left and right clicks toggle and a middle click does not; at 1000 ms apart none can be
        // taken for the second half of a double click.
        QTest::newRow("single left, right and middle clicks")
            << QList<Activation> {{T, 0ms, true}, {C, 1000ms, true}, {M, 2000ms, false}};
        // Here the second press arrives under its own reason, DoubleClick, and must not undo the
        // toggle made by the first.
        QTest::newRow("double click on an XEmbed host")
            << QList<Activation> {{T, 0ms, true}, {D, 150ms, false}};
        // Here the second press is one more Trigger, so only the 150 ms since the first can tell
        // it from a new click.
        QTest::newRow("double click on a StatusNotifierItem host")
            << QList<Activation> {{T, 0ms, true}, {T, 150ms, false}};
        // The interval excludes its end: 399 ms is still the same double click, 400 ms is a new
        // one. The 400 ms are measured from the click that toggled; measured from the swallowed
        // one at 399 ms, the last step would be only 1 ms late and would not toggle.
        QTest::newRow("just inside and just past the interval")
            << QList<Activation> {{T, 0ms, true}, {T, 399ms, false}, {T, 400ms, true}};
        // The third click comes 220 ms after the swallowed second but 420 ms after the first, so a
        // swallowed click must not extend the interval.
        QTest::newRow("third quick click is a new click")
            << QList<Activation> {{T, 0ms, true}, {T, 200ms, false}, {T, 420ms, true}};
        QTest::newRow("slow clicks each toggle")
            << QList<Activation> {{T, 0ms, true}, {T, 600ms, true}, {T, 1200ms, true}};
        // The right click at 100 ms toggles although a left click came just before it, since a
        // different button is a click of its own. The right click at 200 ms is then the second
        // half of that one.
        QTest::newRow("double right click on Plasma, after a left click")
            << QList<Activation> {{T, 0ms, true}, {C, 100ms, true}, {C, 200ms, false}};
        QTest::newRow("slow right clicks each toggle")
            << QList<Activation> {{C, 0ms, true}, {C, 500ms, true}, {C, 1000ms, true}};
        // A middle click neither starts an interval nor ends one: the left click at 100 ms
        // toggles, and the one at 300 ms is still within 400 ms of it despite the middle click
        // between them.
        QTest::newRow("a middle click in between does not start a click") << QList<Activation> {
            {M, 0ms, false}, {T, 100ms, true}, {M, 200ms, false}, {T, 300ms, false}};
    }

    void sequences()
    {
        QFETCH(QList<Activation>, activations);
        // The interval is passed in, which keeps the rows independent of the desktop's double
        // click setting.
        TrayClicks clicks(400ms);
        // Well away from the clock's zero: a first click at zero would lie within 400 ms of a
        // default-constructed time point.
        const std::chrono::steady_clock::time_point start {1h};
        // One object takes the whole row in order, since each answer depends on the clicks given
        // to it before.
        for (const Activation &a : activations)
            QCOMPARE(clicks.toggles(a.why, start + a.at), a.toggles);
    }

    // Hosts read each pixel as A, R, G, B bytes in that order, whatever the machine's order.
    void pixmapsAreArgbInNetworkOrder()
    {
        QImage image(2, 1, QImage::Format_ARGB32);
        // Four different channel values, so that any two of them swapped would show.
        image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xff));
        image.setPixel(1, 0, qRgba(0, 0, 0, 0));
        QIcon icon(QPixmap::fromImage(image));
        // A second size in the same icon must come out as a pixmap of its own, after the smaller
        // one.
        QImage big(4, 3, QImage::Format_ARGB32);
        big.fill(Qt::red);
        icon.addPixmap(QPixmap::fromImage(big));

        const SniPixmaps pixmaps = sniPixmaps(icon);
        QCOMPARE(pixmaps.size(), 2);
        QCOMPARE(pixmaps[0].width, 2);
        QCOMPARE(pixmaps[0].height, 1);
        // Two pixels of four bytes each. A little-endian machine holds the first one in memory as
        // 33 22 11 ff, so copying the image's bytes unchanged would fail here.
        QCOMPARE(pixmaps[0].argb,
                 QByteArray::fromHex("ff112233"
                                     "00000000"));
        QCOMPARE(pixmaps[1].width, 4);
        QCOMPARE(pixmaps[1].height, 3);
        // 4 x 3 = 12 opaque red pixels, 48 bytes with no padding between rows.
        QCOMPARE(pixmaps[1].argb, QByteArray::fromHex("ffff0000").repeated(12));
    }

    // The item as a host sees it over a bus: every property with the type hosts read it as, no
    // Menu property but for GNOME Shell, and each call turned into the activation
    // QSystemTrayIcon would report. The window has a native window, but off the xcb platform no
    // id a host could use. The icon counts as shown once a host has read its pixels, until the
    // last such host leaves the bus.
    void itemOnTheBus()
    {
        using namespace TrayNames;
        // Declared first and so destroyed last: the daemon still runs while the item and the
        // connection handles of this scope go away.
        PrivateSystemBus buses;
        QVERIFY(buses.startSession());
        QDBusConnection itemBus
            = QDBusConnection::connectToBus(buses.sessionAddress, QStringLiteral("item"));
        QDBusConnection hostBus
            = QDBusConnection::connectToBus(buses.sessionAddress, QStringLiteral("host"));
        QDBusConnection shellBus
            = QDBusConnection::connectToBus(buses.sessionAddress, QStringLiteral("shell"));
        QVERIFY(itemBus.isConnected() && hostBus.isConnected() && shellBus.isConnected());
        // Owning this name is what makes the third connection pass for GNOME Shell; its reads
        // further down get the Menu property.
        QVERIFY(shellBus.registerService(QStringLiteral("org.gnome.Shell")));

        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QWidget window;
        // Asking for the id creates the native window without showing it, yet WindowId below must
        // still be 0.
        QVERIFY(window.winId());
        StatusNotifierItem item(QIcon(QPixmap::fromImage(image)), QStringLiteral("Tip"), &window,
                                itemBus);
        QSignalSpy activations(&item, &StatusNotifierItem::activated);
        QSignalSpy shown(&item, &StatusNotifierItem::shownChanged);
        // Calls the item by its connection's unique name, so no well-known name has to be
        // registered for it. A wait that runs out yields an error reply naming the method, and the
        // caller's comparison fails instead of the test hanging.
        auto callFrom = [&](QDBusConnection from, const QString &interface, const QString &method,
                            const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(itemBus.baseService(), ItemPath,
                                                                  interface, method);
            message.setArguments(arguments);
            // The item answers from this thread's event loop, which a blocking call stops.
            QDBusPendingCall pending = from.asyncCall(message);
            if (!QTest::qWaitFor([&] { return pending.isFinished(); }))
                return QDBusMessage::createError(QDBusError::Timeout, method);
            return pending.reply();
        };
        auto call
            = [&](const QString &interface, const QString &method, const QVariantList &arguments) {
                  return callFrom(hostBus, interface, method, arguments);
              };
        const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
        // Get wraps the value in a variant, hence the unwrapping. On an error reply value(0) falls
        // back to an empty QVariant, and the comparison fails with no special case.
        QCOMPARE(call(propertiesInterface, QStringLiteral("Get"),
                      {ItemInterface, QStringLiteral("Title")})
                     .arguments()
                     .value(0)
                     .value<QDBusVariant>()
                     .variant(),
                 QStringLiteral("Tip"));
        QVERIFY2(shown.isEmpty() && !item.shown(), "a property other than the pixels was read");

        // GetAll includes IconPixmap, so this is the first read that makes the item count as
        // shown. The check above has to come before it.
        const QDBusMessage reply
            = call(propertiesInterface, QStringLiteral("GetAll"), {ItemInterface});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        const QString none;
        // Each property's D-Bus signature and value. The structured ones have an empty value here,
        // as they are decoded and checked separately after the loop.
        const QMap<QString, std::pair<QString, QVariant>> expected {
            {QStringLiteral("Category"), {"s", QStringLiteral("ApplicationStatus")}},
            {QStringLiteral("Id"), {"s", QCoreApplication::applicationName()}},
            {QStringLiteral("Title"), {"s", QStringLiteral("Tip")}},
            {QStringLiteral("Status"), {"s", QStringLiteral("Active")}},
            {QStringLiteral("WindowId"), {"i", 0}},
            {QStringLiteral("ItemIsMenu"), {"b", false}},
            {QStringLiteral("IconName"), {"s", none}},
            {QStringLiteral("IconThemePath"), {"s", none}},
            {QStringLiteral("IconPixmap"), {"a(iiay)", {}}},
            {QStringLiteral("OverlayIconName"), {"s", none}},
            {QStringLiteral("OverlayIconPixmap"), {"a(iiay)", {}}},
            {QStringLiteral("AttentionIconName"), {"s", none}},
            {QStringLiteral("AttentionIconPixmap"), {"a(iiay)", {}}},
            {QStringLiteral("AttentionMovieName"), {"s", none}},
            {QStringLiteral("ToolTip"), {"(sa(iiay)ss)", {}}},
        };
        // Both maps are sorted by name, so this finds missing and surplus properties alike,
        // including a Menu that this host should not get.
        QCOMPARE(properties.keys(), expected.keys());
        for (auto [name, value] : properties.asKeyValueRange()) {
            // Structured values arrive still marshalled, as a QDBusArgument that knows its own
            // signature. Plain ones are already converted, and their signature is looked up from
            // the type.
            const bool structured = value.metaType() == QMetaType::fromType<QDBusArgument>();
            const QString signature = structured
                ? value.value<QDBusArgument>().currentSignature()
                : QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
            QVERIFY2(signature == expected[name].first, qPrintable(name + u' ' + signature));
            if (!structured)
                QVERIFY2(value == expected[name].second, qPrintable(name));
        }
        const auto pixmaps = qdbus_cast<SniPixmaps>(properties[QStringLiteral("IconPixmap")]);
        QCOMPARE(pixmaps.size(), 1);
        // 3 x 2 = 6 opaque blue pixels, each the bytes ff 00 00 ff.
        QCOMPARE(pixmaps[0].argb, QByteArray::fromHex("ff0000ff").repeated(6));
        QVERIFY(qdbus_cast<SniPixmaps>(properties[QStringLiteral("OverlayIconPixmap")]).isEmpty());
        const auto tip = qdbus_cast<SniToolTip>(properties[QStringLiteral("ToolTip")]);
        QCOMPARE(tip.title, QStringLiteral("Tip"));
        QVERIFY(tip.iconName.isEmpty() && tip.pixmaps.isEmpty() && tip.text.isEmpty());
        // One signal for the whole GetAll; the earlier Get of the title added none.
        QCOMPARE(shown.size(), 1);
        QVERIFY(item.shown());
        QCOMPARE(call(propertiesInterface, QStringLiteral("Get"),
                      {ItemInterface, QStringLiteral("Menu")})
                     .errorName(),
                 QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"));

        // GNOME Shell's host drops an item without a menu; it gets the one ShellMenu serves.
        const QDBusMessage shellReply
            = callFrom(shellBus, propertiesInterface, QStringLiteral("GetAll"), {ItemInterface});
        const QVariantMap shellProperties
            = qdbus_cast<QVariantMap>(shellReply.arguments().value(0));
        // The same properties as for the other host plus one, the menu's path.
        QCOMPARE(shellProperties.size(), expected.size() + 1);
        QCOMPARE(shellProperties[QStringLiteral("Menu")].value<QDBusObjectPath>().path(),
                 ShellMenu::Path);

        // The order here is the order of the three activations checked below.
        for (const char *method : {"Activate", "ContextMenu", "SecondaryActivate"})
            QCOMPARE(call(ItemInterface, QString::fromLatin1(method), {10, 20}).type(),
                     QDBusMessage::ReplyMessage);
        // Scrolling is answered, so the host gets no error, but it must not add a fourth
        // activation.
        QCOMPARE(
            call(ItemInterface, QStringLiteral("Scroll"), {1, QStringLiteral("vertical")}).type(),
            QDBusMessage::ReplyMessage);
        QCOMPARE(activations.size(), 3);
        QCOMPARE(activations[0][0].value<Reason>(), QSystemTrayIcon::Trigger);
        QCOMPARE(activations[1][0].value<Reason>(), QSystemTrayIcon::Context);
        QCOMPARE(activations[2][0].value<Reason>(), QSystemTrayIcon::MiddleClick);
        // A string in place of the two coordinates matches no method: the host gets an error and
        // no activation is emitted.
        QCOMPARE(call(ItemInterface, QStringLiteral("Activate"), {QStringLiteral("x")}).errorName(),
                 QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
        QCOMPARE(activations.size(), 3);

        // Given just before a click, for that click only.
        QCOMPARE(call(ItemInterface, QStringLiteral("ProvideXdgActivationToken"),
                      {QStringLiteral("token-1")})
                     .type(),
                 QDBusMessage::ReplyMessage);
        // Taking the token also clears it, so a later click cannot reuse it.
        QCOMPARE(item.takeActivationToken(), QStringLiteral("token-1"));
        QVERIFY(item.takeActivationToken().isEmpty());

        // Shown while one host that read the pixels is on the bus.
        // A connection closes with the last handle on it.
        hostBus = QDBusConnection(QString());
        // Drops Qt's own reference to the connection. With the handle replaced just above, nothing
        // holds it any more and the host leaves the bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("host"));
        // A fixed wait, since the expected outcome is that nothing happens: the shell's connection
        // has read the pixels too and is still there.
        QTest::qWait(200);
        QCOMPARE(shown.size(), 1);
        shellBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
        // The last reader is gone. The bus reports that through the event loop, so the second
        // signal is awaited.
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown[1][0].toBool(), false);
        QVERIFY(!item.shown());
    }

    // The menu as GNOME's extension reads it: one item, labelled for what it would do to the
    // window, a new layout announced when the window is shown or hidden, and a click on the item
    // asking for the toggle.
    void shellMenuOnTheBus()
    {
        PrivateSystemBus buses;
        QVERIFY(buses.startSession());
        QDBusConnection menuBus
            = QDBusConnection::connectToBus(buses.sessionAddress, QStringLiteral("menu"));
        QDBusConnection hostBus
            = QDBusConnection::connectToBus(buses.sessionAddress, QStringLiteral("menu-host"));
        // Not shown yet, which is why the first label offers to show it.
        QWidget window;
        ShellMenu menu(&window, menuBus);
        QSignalSpy toggles(&menu, &ShellMenu::toggleRequested);
        // Sends from the host's connection and keeps the event loop running while it waits, as the
        // menu answers from this same thread.
        auto call = [&](const QString &method, const QVariantList &arguments) {
            QDBusMessage message
                = QDBusMessage::createMethodCall(menuBus.baseService(), ShellMenu::Path,
                                                 QStringLiteral("com.canonical.dbusmenu"), method);
            message.setArguments(arguments);
            QDBusPendingCall pending = hostBus.asyncCall(message);
            if (!QTest::qWaitFor([&] { return pending.isFinished(); }))
                return QDBusMessage::createError(QDBusError::Timeout, method);
            return pending.reply();
        };
        // Returns a text in each case: the label, or what was wrong with the reply, which the
        // failing comparison then prints.
        auto label = [&] {
            // From the root item 0, to any depth, with no restriction on the properties.
            const QDBusMessage reply = call(QStringLiteral("GetLayout"), {0, -1, QStringList()});
            if (reply.signature() != u"u(ia{sv}av)")
                return reply.signature() + u' ' + reply.errorMessage();
            const auto root = qdbus_cast<MenuNode>(reply.arguments().value(1));
            if (root.children.size() != 1 || root.children[0].id != ShellMenu::ToggleItem)
                return QStringLiteral("not one item");
            return root.children[0].properties.value(QStringLiteral("label")).toString();
        };
        QCOMPARE(label(), QStringLiteral("Show Dorvex"));

        int layoutUpdates = 0;
        // This connect takes a slot by its signature string, so the bus signal is relayed through
        // the test's own signal to the counter below. It has to be in place before the window is
        // shown.
        QVERIFY(hostBus.connect(menuBus.baseService(), ShellMenu::Path,
                                QStringLiteral("com.canonical.dbusmenu"),
                                QStringLiteral("LayoutUpdated"), this, SIGNAL(layoutUpdated())));
        connect(this, &TestTray::layoutUpdated, this, [&] { ++layoutUpdates; });
        window.show();
        QTRY_COMPARE(layoutUpdates, 1);
        QCOMPARE(label(), QStringLiteral("Hide Dorvex"));

        // The last argument is written 0u because the method's timestamp is unsigned, and D-Bus
        // matches argument types exactly.
        QCOMPARE(call(QStringLiteral("Event"),
                      {ShellMenu::ToggleItem, QStringLiteral("clicked"),
                       QVariant::fromValue(QDBusVariant(0)), 0u})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QTRY_COMPARE(toggles.size(), 1);
        // Opening and closing the menu toggle nothing.
        call(QStringLiteral("Event"),
             {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u});
        // Gives a wrong toggle time to arrive before the count is compared again.
        QTest::qWait(100);
        QCOMPARE(toggles.size(), 1);
    }

signals:
    // Emitted by the D-Bus connection made in shellMenuOnTheBus, not by code here. It carries no
    // arguments, as only the number of announcements is checked.
    void layoutUpdated();
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
