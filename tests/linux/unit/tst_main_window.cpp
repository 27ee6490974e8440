#include "application.h"
#include "fake_services.h"
#include "main_window.h"
#include "second_timer.h"
#include "tray_icon.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

static const QColor Navy(0, 0, 128);
static const QColor Red(255, 0, 0);

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void windowSettings();
    void initialValues();
    void beforeFirstTick();
    void tabOrder();
    void typeAhead_data();
    void typeAhead();
    void focusShown();
    void labelBackgrounds();
    void firstPosition_data();
    void firstPosition();
    void opensCentred();
    void tickOrder();
    void disarmRestores();
    void countdownNoticeGoesWithTheCountdown();
    void minimizeFromKeyboard();
    void tickWhileHidden();
    void neverStranded();
    void refusedWithoutSystemBus();
    void noticeInWindow_data();
    void noticeInWindow();
    void sleepsWhileUnseen();
    void closeQuestion_data();
    void closeQuestion();

private:
    void tickAt(const QTime &time);

    FakeServices system;
    TForm1 *form = nullptr;
};

void TestMainWindow::initTestCase()
{
    prepareApplication();
}

void TestMainWindow::init()
{
    system.calls.clear();
    system.state = [] { return QString(); };
    system.tray.setPresent(true);
    system.powerOffReply = {};
    system.notices.shown.clear();
    system.notices.withdrawn = 0;
    system.notices.expiring = 0;
    form = new TForm1(system);
    // Ticks come from the tests alone; the timer is still armed as the window plans.
    form->Timer1->blockSignals(true);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void TestMainWindow::cleanup()
{
    delete form;
    form = nullptr;
}

void TestMainWindow::tickAt(const QTime &time)
{
    system.now = QDateTime(QDate(2036, 12, 16), time);
    form->Timer1Timer();
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QColor>("colour"); // text colour; invalid where the system's window text

    // clang-format off
    QTest::newRow("Panel1") << "Panel1" << "" << 11 << QColor();
    QTest::newRow("jh") << "jh" << "00" << 11 << QColor();
    QTest::newRow("jm") << "jm" << "00" << 11 << QColor();
    QTest::newRow("js") << "js" << "00" << 11 << QColor();
    QTest::newRow("Label1") << "Label1" << "[X]" << 11 << QColor();
    QTest::newRow("Label3") << "Label3" << "[M]" << 11 << QColor();
    QTest::newRow("Label2") << "Label2" << "smsg" << 9 << Red;
    QTest::newRow("cshut") << "cshut" << "Shutdown at" << 9 << Navy;
    QTest::newRow("ch") << "ch" << "00" << 9 << Navy;
    QTest::newRow("cm") << "cm" << "00" << 9 << Navy;
    QTest::newRow("csound") << "csound" << "Countdown sound" << 9 << Navy;
    // clang-format on
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(QColor, colour);

    auto *widget = form->findChild<QWidget *>(name);
    QVERIFY(widget);
    if (qobject_cast<ClickLabel *>(widget)) {
        // Sized to its text, and still inside the window.
        QCOMPARE(widget->size(), widget->sizeHint());
        QVERIFY(widget->geometry().right() < form->width());
    }
    QCOMPARE(widget->property("text").toString().isEmpty()
                 ? widget->property("currentText").toString()
                 : widget->property("text").toString(),
             text);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
    QCOMPARE(widget->font().family(), u"Tahoma");

    // Whatever face "Tahoma" resolves to here, the text fits its control.
    const QFontMetrics metrics(widget->font());
    int room = widget->width();
    if (qobject_cast<QCheckBox *>(widget))
        room -= widget->style()->pixelMetric(QStyle::PM_IndicatorWidth)
            + widget->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    if (!qobject_cast<SegmentDisplay *>(widget))
        QVERIFY2(metrics.horizontalAdvance(text) <= room,
                 qPrintable(QStringLiteral("%1 px of text in %2 px, face %3")
                                .arg(metrics.horizontalAdvance(text))
                                .arg(room)
                                .arg(QFontInfo(widget->font()).family())));

    // A run that hides fonts to try a fallback names the face that must then be in use.
    const QString face = qEnvironmentVariable("DORVEX_EXPECTED_FACE");
    if (!face.isEmpty())
        QCOMPARE(QFontInfo(widget->font()).family(), face);

    if (colour.isValid()) {
        const QPalette::ColorRole role
            = qobject_cast<QComboBox *>(widget) ? QPalette::ButtonText : QPalette::WindowText;
        QCOMPARE(widget->palette().color(role), colour);
    }
}

// The window itself: borderless, fixed at 108 x 98, its colours, and the panel showing through.
void TestMainWindow::windowSettings()
{
    QCOMPARE(form->windowTitle(), u"Dorvex");
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(form->size(), QSize(108, 98));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(form->palette().color(QPalette::Window), QColor(231, 237, 250));
    QCOMPARE(form->Panel1->palette().color(QPalette::Window), QColor(225, 233, 253));
    // The panel shows between the digits and below jm's digits, which fill 22 x 20 of it.
    const QImage shot = form->grab().toImage();
    QCOMPARE(shot.pixelColor(form->jh->geometry().topLeft() + QPoint(20, 15)),
             QColor(225, 233, 253));
    QCOMPARE(shot.pixelColor(form->jm->geometry().topLeft() + QPoint(5, 25)),
             QColor(225, 233, 253));
    QCOMPARE(form->Label1->toolTip(), u"Close application");
    QCOMPARE(form->Label3->toolTip(), u"Minimize");
    QCOMPARE(form->icon->toolTip(), u"Dorvex");
    QVERIFY(!form->icon->icon().isNull());

    // The layout holds the same texts and digits as the shared core, from which other builds
    // take theirs.
    const std::pair<QString, std::string_view> texts[]
        = {{form->Label1->text(), CloseLabel},     {form->Label1->toolTip(), CloseTip},
           {form->Label3->text(), MinimizeLabel},  {form->Label3->toolTip(), MinimizeTip},
           {form->cshut->text(), ShutdownAtLabel}, {form->csound->text(), CountdownSoundLabel},
           {form->windowTitle(), ProgramName}};
    for (const auto &[shown, core] : texts)
        QCOMPARE(shown, QString::fromUtf8(core));
    const std::pair<SegmentDisplay *, DisplayShape> displays[]
        = {{form->jh, HoursShape}, {form->jm, MinutesShape}, {form->js, SecondsShape}};
    for (const auto &[display, shape] : displays) {
        QCOMPARE(display->digitSize(), QSize(shape.digit.width, shape.digit.height));
        QCOMPARE(display->digitSpacing(), shape.spacing);
        QCOMPARE(display->segmentThickness(), shape.digit.thickness);
        QCOMPARE(display->segmentSpacing(), shape.digit.gap);
    }
}

// Every run starts from the design values.
void TestMainWindow::initialValues()
{
    QVERIFY(!form->cshut->isChecked());
    QVERIFY(form->csound->isChecked());
    QVERIFY(form->Label2->isHidden());
    QCOMPARE(form->ch->count(), 24);
    QCOMPARE(form->ch->itemText(7), u"07");
    QCOMPARE(form->ch->itemText(23), u"23");
    QCOMPARE(form->cm->count(), 60);
    QCOMPARE(form->cm->itemText(59), u"59");
    QCOMPARE(form->ch->currentIndex(), 0);
    QCOMPARE(form->cm->currentIndex(), 0);
    QVERIFY(!form->ch->isEditable());
    // An open list shows 8 rows of 16 px and scrolls.
    form->cm->showPopup();
    QAbstractItemView *rows = form->cm->view();
    QTRY_VERIFY(rows->isVisible());
    QCOMPARE(rows->sizeHintForRow(0), 16);
    QCOMPARE(rows->viewport()->height(), 8 * 16);
    form->cm->hidePopup();
}

// Before the first tick: "00" everywhere, hours navy, the rest in the window-text colour.
void TestMainWindow::beforeFirstTick()
{
    for (SegmentDisplay *display : {form->jh, form->jm, form->js})
        QCOMPARE(display->text(), u"00");
    QCOMPARE(form->jh->litColor(), Navy);
    QCOMPARE(form->jm->litColor(), form->palette().color(QPalette::WindowText));
    QCOMPARE(form->js->litColor(), form->palette().color(QPalette::WindowText));
}

// Focus starts in the hour list, then minutes, "Shutdown at", "Countdown sound", "[M]", "[X]".
void TestMainWindow::tabOrder()
{
    QApplication::setActiveWindow(form);
    QTRY_COMPARE(QApplication::focusWidget(), form->ch);
    QWidget *expected[]
        = {form->cm, form->cshut, form->csound, form->Label3, form->Label1, form->ch};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestMainWindow::typeAhead_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("typed"); // runs of keys, with a pause of 600 ms between runs
    QTest::addColumn<QString>("picked");

    QTest::newRow("2 then 3 picks 23") << "ch" << QStringList {"23"} << "23";
    QTest::newRow("a pause starts afresh") << "ch" << QStringList {"23", "0"} << "00";
    QTest::newRow("a repeated digit is part of the prefix") << "cm" << QStringList {"22"} << "22";
    QTest::newRow("00 stays on 00") << "cm" << QStringList {"00"} << "00";
    QTest::newRow("2 then 9 picks 29") << "cm" << QStringList {"22", "29"} << "29";
    QTest::newRow("no item begins with 007") << "cm" << QStringList {"007"} << "00";
    QTest::newRow("no hour begins with 3") << "ch" << QStringList {"3"} << "00";
}

void TestMainWindow::typeAhead()
{
    QFETCH(QString, list);
    QFETCH(QStringList, typed);
    QFETCH(QString, picked);

    auto *box = form->findChild<QComboBox *>(list);
    for (qsizetype i = 0; i < typed.size(); ++i) {
        if (i > 0)
            QTest::qWait(600);
        QTest::keyClicks(box, typed.at(i));
    }
    QCOMPARE(box->currentText(), picked);
}

// Where typing goes shows from the first activation on: the focused list's closed field is
// filled with the highlight colour inside a dotted focus rectangle; the other list's is not.
void TestMainWindow::focusShown()
{
    const QColor highlight = form->ch->palette().color(QPalette::Highlight);
    const QColor highlightedText = form->ch->palette().color(QPalette::HighlightedText);
    auto looksFocused = [&](QComboBox *list) {
        const QImage shot = form->grab(list->geometry()).toImage();
        int filled = 0, top = -1;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixelColor(x, y) == highlight) {
                    ++filled;
                    if (top < 0)
                        top = y;
                }
            }
        }
        if (filled * 5 < shot.width() * shot.height())
            return false;
        // The focus rectangle is dotted along the fill's top edge.
        int dots = 0;
        for (int x = 0; x < shot.width(); ++x)
            dots += shot.pixelColor(x, top) == highlightedText;
        return dots >= 4;
    };

    QApplication::setActiveWindow(form);
    QTRY_COMPARE(QApplication::focusWidget(), form->ch);
    QVERIFY(looksFocused(form->ch));
    QVERIFY(!looksFocused(form->cm));
    QTest::keyClick(form->ch, Qt::Key_Tab);
    QVERIFY(!looksFocused(form->ch));
    QVERIFY(looksFocused(form->cm));
}

// The panel's bevel runs along the window's top and left edges; the labels there cover it with
// the panel's colour.
void TestMainWindow::labelBackgrounds()
{
    const QColor panel(225, 233, 253);
    form->Label2->setText(QStringLiteral("Shutdown in -15 s."));
    form->Label2->show();
    const QImage shot = form->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    auto at = [&](int x, int y) { return shot.pixelColor((QPointF(x, y) * scale).toPoint()); };
    for (const QLabel *label : {form->Label1, form->Label3}) {
        for (int x = label->x(); x <= label->geometry().right(); ++x)
            QCOMPARE(at(x, 0), panel);
    }
    for (int y = form->Label2->y(); y <= form->Label2->geometry().bottom(); ++y)
        QCOMPARE(at(0, y), panel);
}

void TestMainWindow::firstPosition_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("one screen") << QRect(0, 0, 1280, 800) << QPoint(586, 351);
    QTest::newRow("two screens side by side") << QRect(0, 0, 1824, 768) << QPoint(858, 335);
    QTest::newRow("origin left of zero") << QRect(-1024, 0, 2304, 800) << QPoint(74, 351);
    QTest::newRow("smaller than the window") << QRect(0, 0, 100, 90) << QPoint(0, 0);
}

void TestMainWindow::firstPosition()
{
    QFETCH(QRect, desktop);
    QTEST(TForm1::firstPosition(desktop, QSize(108, 98)), "position");
}

// Run once on the offscreen platform's one 800 x 800 screen, and once with two screens of
// different sizes side by side (800 x 600 and 1024 x 768).
void TestMainWindow::opensCentred()
{
    const QMap<int, QPoint> expected {{1, QPoint(346, 351)}, {2, QPoint(858, 335)}};
    QVERIFY(expected.contains(QGuiApplication::screens().size()));
    QCOMPARE(form->pos(), expected.value(QGuiApplication::screens().size()));
}

// One tick applies texts, then colours, then the beep, then the request, then the status line.
void TestMainWindow::tickOrder()
{
    QVERIFY(form->Timer1->signalsBlocked());
    form->ch->setCurrentIndex(22);
    form->cm->setCurrentIndex(30);
    // Arming gets the sound ready before the countdown needs it.
    system.calls.clear();
    form->cshut->setChecked(true);
    QCOMPARE(system.calls.count(u"prepareBeep"), 1);
    system.calls.clear();
    system.state = [this] {
        return QStringList {form->jh->text(), form->jm->text(), form->js->text(),
                            form->jh->litColor() == Red ? "red" : "navy",
                            form->Label2->isVisible() ? form->Label2->text() : "hidden"}
            .join(u' ');
    };

    tickAt(QTime(22, 29, 45));
    QCOMPARE(system.calls, QStringList({"time 00 00 00 navy hidden", "beep 22 29 45 red hidden"}));
    QVERIFY(form->Label2->isVisible());
    QCOMPARE(form->Label2->text(), u"Shutdown in -15 s.");
    for (SegmentDisplay *display : {form->jh, form->jm, form->js})
        QCOMPARE(display->litColor(), Red);

    system.calls.clear();
    tickAt(QTime(22, 30, 0));
    QCOMPARE(
        system.calls,
        QStringList({"time 22 29 45 red Shutdown in -15 s.", "beep 22 30 0 red Shutdown in -15 s.",
                     "powerOff 22 30 0 red Shutdown in -15 s."}));
    QCOMPARE(form->Label2->text(), u"Shutdown in -0 s.");

    // After the target second nothing changes and nothing is asked again.
    system.calls.clear();
    tickAt(QTime(22, 30, 1));
    QCOMPARE(system.calls, QStringList({"time 22 30 0 red Shutdown in -0 s."}));
    QCOMPARE(form->js->text(), u"1");
    QCOMPARE(form->js->litColor(), Red);
    QCOMPARE(form->Label2->text(), u"Shutdown in -0 s.");
}

void TestMainWindow::disarmRestores()
{
    form->ch->setCurrentIndex(22);
    form->cm->setCurrentIndex(30);
    form->cshut->setChecked(true);
    tickAt(QTime(22, 29, 50));
    QVERIFY(form->Label2->isVisible());

    form->cshut->setChecked(false);
    tickAt(QTime(22, 29, 51));
    QVERIFY(form->Label2->isHidden());
    for (SegmentDisplay *display : {form->jh, form->jm, form->js})
        QCOMPARE(display->litColor(), Navy);
    tickAt(QTime(22, 30, 0));
    QVERIFY(!system.calls.contains(u"powerOff"));

    // Sound off mid-countdown: the countdown goes on in silence.
    form->cshut->setChecked(true);
    form->csound->setChecked(false);
    system.calls.clear();
    tickAt(QTime(23, 29, 58).addSecs(-3600));
    QCOMPARE(system.calls, QStringList({"time"}));
}

// The countdown's notice says when the computer will switch off: moving the target away takes it
// back, and the new target's countdown tells again. A countdown is over at its request: the notice
// is no longer kept, and an accepted request takes it away.
void TestMainWindow::countdownNoticeGoesWithTheCountdown()
{
    form->ch->setCurrentIndex(22);
    form->cm->setCurrentIndex(30);
    form->cshut->setChecked(true);
    tickAt(QTime(22, 29, 0));
    QCOMPARE(system.notices.shown.size(), 1);
    QCOMPARE(system.notices.shown.last().summary, u"The computer will switch off at 22:30");
    tickAt(QTime(22, 29, 1));
    QCOMPARE(system.notices.withdrawn, 0);

    form->cm->setCurrentIndex(45);
    tickAt(QTime(22, 29, 2));
    QCOMPARE(system.notices.withdrawn, 1);
    tickAt(QTime(22, 29, 3));
    QCOMPARE(system.notices.withdrawn, 1);

    tickAt(QTime(22, 44, 0));
    QCOMPARE(system.notices.shown.size(), 2);
    QCOMPARE(system.notices.shown.last().summary, u"The computer will switch off at 22:45");
    tickAt(QTime(22, 45, 0));
    QVERIFY(system.calls.contains(u"powerOff"));
    QCOMPARE(system.notices.expiring, 1);
    QTRY_COMPARE(system.notices.withdrawn, 2);
    tickAt(QTime(22, 45, 1));
    QCOMPARE(system.notices.withdrawn, 2);
    QCOMPARE(system.notices.shown.size(), 2);

    // Unticked and ticked again between two ticks (a double click): the notice goes, and the
    // countdown that goes on brings it back.
    form->cm->setCurrentIndex(50);
    tickAt(QTime(22, 49, 10));
    QCOMPARE(system.notices.shown.size(), 3);
    form->cshut->setChecked(false);
    form->cshut->setChecked(true);
    QCOMPARE(system.notices.withdrawn, 3);
    tickAt(QTime(22, 49, 11));
    QCOMPARE(system.notices.shown.size(), 4);
    QCOMPARE(system.notices.shown.last().summary, u"The computer will switch off at 22:50");
}

// "[M]" from the keyboard: it shows the focus, and Space or Enter, on its release, does what a
// click does.
void TestMainWindow::minimizeFromKeyboard()
{
    QApplication::setActiveWindow(form);
    form->csound->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form->csound);
    const QImage unfocused = form->Label3->grab().toImage();
    QTest::keyClick(form->csound, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->Label3);
    QVERIFY(form->Label3->grab().toImage() != unfocused);
    QTest::keyPress(form->Label3, Qt::Key_Space);
    QVERIFY(form->isVisible());
    QTest::keyRelease(form->Label3, Qt::Key_Space);
    QVERIFY(form->isHidden());
    form->show();
    QApplication::setActiveWindow(form);
    form->Label3->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), form->Label3);
    QTest::keyClick(form->Label3, Qt::Key_Enter);
    QVERIFY(form->isHidden());
}

void TestMainWindow::tickWhileHidden()
{
    form->ch->setCurrentIndex(7);
    form->cm->setCurrentIndex(5);
    form->cshut->setChecked(true);
    form->Label3Click();
    QVERIFY(form->isHidden());
    system.calls.clear();
    tickAt(QTime(7, 4, 59));
    tickAt(QTime(7, 5, 0));
    QCOMPARE(system.calls, QStringList({"time", "beep", "time", "beep", "powerOff"}));
    QCOMPARE(form->jh->text(), u"7");
    QCOMPARE(form->jm->text(), u"5");
    QCOMPARE(form->js->text(), u"0");
}

// With no notification area to come back from, "[M]" minimises, and a hidden window comes back
// minimised when the area goes.
void TestMainWindow::neverStranded()
{
    system.tray.setPresent(false);
    form->Label3Click();
    QVERIFY(form->isVisible());
    QVERIFY(form->isMinimized());

    form->showNormal();
    system.tray.setPresent(true);
    form->Label3Click();
    QVERIFY(form->isHidden());
    system.tray.setPresent(false);
    QVERIFY(form->isVisible());
    QVERIFY(form->isMinimized());

    // A shown window stays as it is.
    form->showNormal();
    system.tray.setPresent(true);
    system.tray.setPresent(false);
    QVERIFY(form->isVisible());
    QVERIFY(!form->isMinimized());
}

// The red count must not read as success: the line says it was refused, and a notice says why.
void TestMainWindow::refusedWithoutSystemBus()
{
    system.powerOffReply = {false, QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
                            QStringLiteral("Failed to connect to socket")};
    system.outlook.reply = system.powerOffReply;
    form->ch->setCurrentIndex(0);
    form->cm->setCurrentIndex(0);
    tickAt(QTime(23, 58, 59));
    form->cshut->setChecked(true);
    tickAt(QTime(23, 59, 0));
    const auto tickNextDay = [this](const QTime &time) {
        system.now = QDateTime(QDate(2036, 12, 17), time);
        form->Timer1Timer();
    };
    tickNextDay(QTime(0, 0, 0));
    QTRY_COMPARE(form->Label2->text(), QStringLiteral("Power-off refused"));
    QVERIFY(form->Label2->isVisible());
    const QString why = QStringLiteral("The system bus cannot be reached, so the login manager "
                                       "cannot be asked to switch off.");
    // One notice when armed, one for the whole countdown that says so and can still cancel,
    // with nothing flipping between them, and the refusal.
    QTRY_COMPARE(system.notices.shown.size(), 3);
    const QString wontAt = QStringLiteral("The computer will not switch off at 00:00");
    // Only the countdown's is one to show again should the server let it expire.
    QCOMPARE(system.notices.shown.at(0), (Notice {wontAt, why, true, QString(), false}));
    QCOMPARE(system.notices.shown.at(1),
             (Notice {wontAt, why, true, QStringLiteral("Cancel power-off"), true}));
    QCOMPARE(system.notices.shown.at(2), (Notice {QStringLiteral("The computer was not switched off"),
                                                  why, true, QString(), false}));

    tickNextDay(QTime(0, 0, 1));
    QCOMPARE(form->Label2->text(), QStringLiteral("Power-off refused"));
    form->cshut->setChecked(false);
    tickNextDay(QTime(0, 0, 2));
    QVERIFY(form->Label2->isHidden());
    system.outlook.reply = {};
}

void TestMainWindow::noticeInWindow_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("hidden") << "hidden";
    QTest::newRow("minimised") << "minimised";
    QTest::newRow("shown, perhaps covered") << "shown";
}

// Where neither a notification server nor the tray can show a notice, the window does: the
// countdown's brings it back on top, where it counts down and can be disarmed, and one that says
// what went wrong opens a message box that leaves the clock usable, the next one taking its place.
void TestMainWindow::noticeInWindow()
{
    QFETCH(QString, state);
    if (state == u"minimised")
        form->showMinimized();
    else if (state == u"hidden")
        form->Label3Click();
    QCOMPARE(form->isVisible() && !form->isMinimized(), state == u"shown");

    // The offscreen platform cannot stack windows, and says so when asked to raise one.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    system.notices.untaken({QStringLiteral("The computer will switch off at 22:30"),
                            QStringLiteral("Applications will be closed without asking."), false,
                            QStringLiteral("Cancel power-off")});
    QVERIFY(form->isVisible());
    QVERIFY(!form->isMinimized());
    QVERIFY(form->findChildren<QMessageBox *>().isEmpty());

    const QList<Notice> critical {
        {QStringLiteral("The computer will not switch off at 22:30"),
         QStringLiteral("Backup tool is holding off shutdown: Copying files."), true, QString()},
        {QStringLiteral("The computer was not switched off"),
         QStringLiteral("The login manager did not answer within 10 seconds."), true, QString()}};
    for (const Notice &notice : critical) {
        system.notices.untaken(notice);
        QTRY_COMPARE(form->findChildren<QMessageBox *>().size(), 1);
        const QMessageBox *box = form->findChild<QMessageBox *>();
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), u"Dorvex");
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->text(), notice.summary);
        QCOMPARE(box->informativeText(), notice.body);
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
    }
}

static qint64 epochOf(const QDate &date, const QTime &time)
{
    return QDateTime(date, time).toSecsSinceEpoch();
}

// The timer is armed only for ticks that can be seen or heard, and re-planned by every change of
// the window's visibility and of the controls; a window shown again ticks before it is painted.
void TestMainWindow::sleepsWhileUnseen()
{
    const QDate today(2036, 12, 16);
    SecondTimer *timer = form->Timer1;
    QVERIFY(timer->isRepeating());
    form->ch->setCurrentIndex(12);
    form->cm->setCurrentIndex(30);
    tickAt(QTime(12, 0, 0));

    form->Label3Click();
    QVERIFY(!timer->isActive());
    form->cshut->setChecked(true);
    QVERIFY(timer->isActive() && !timer->isRepeating());
    QCOMPARE(timer->dueSecond(), epochOf(today, QTime(12, 29, 0)));
    form->ch->setCurrentIndex(0);
    form->cm->setCurrentIndex(0);
    QCOMPARE(timer->dueSecond(), epochOf(today, QTime(23, 59, 0)));
    form->ch->setCurrentIndex(12);
    form->cm->setCurrentIndex(30);

    // Shown from the tray: the tick comes within show(), before any paint.
    system.now = QDateTime(today, QTime(12, 10, 5));
    system.calls.clear();
    system.state = [this] { return form->isVisible() ? "shown" : "hidden"; };
    form->iconClick();
    QCOMPARE(system.calls.first(), u"time shown");
    QCOMPARE(form->jm->text() + u':' + form->js->text(), u"10:5");
    QVERIFY(timer->isRepeating());

    // Minimised counts as hidden; un-minimised ticks at once.
    form->showMinimized();
    QCOMPARE(timer->dueSecond(), epochOf(today, QTime(12, 29, 0)));
    system.now = QDateTime(today, QTime(12, 11, 0));
    form->showNormal();
    QCOMPARE(form->jm->text() + u':' + form->js->text(), u"11:0");
    QVERIFY(timer->isRepeating());

    // Hidden through the countdown: every second up to the request, then tomorrow's countdown.
    form->Label3Click();
    tickAt(QTime(12, 29, 0));
    QVERIFY(timer->isRepeating());
    tickAt(QTime(12, 30, 0));
    QVERIFY(system.calls.contains(u"powerOff hidden"));
    QVERIFY(!timer->isRepeating());
    QCOMPARE(timer->dueSecond(), epochOf(today.addDays(1), QTime(12, 29, 0)));

    // A request still owed when something re-plans is made at once, and only once.
    form->cm->setCurrentIndex(45);
    tickAt(QTime(12, 44, 59));
    system.calls.clear();
    system.now = QDateTime(today, QTime(12, 45, 3));
    form->csound->setChecked(false);
    QCOMPARE(system.calls, QStringList({"time hidden", "powerOff hidden"}));
    form->csound->setChecked(true);
    QCOMPARE(system.calls.count(u"powerOff hidden"), 1);

    // Disarmed from outside the window while hidden: no more ticks at all.
    form->cshut->setChecked(false);
    QVERIFY(!timer->isActive());
}

void TestMainWindow::closeQuestion_data()
{
    QTest::addColumn<int>("asked"); // 0: a click on "[X]"; else the key pressed on it
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Escape keeps it running") << 0 << int(Qt::Key_Escape) << false;
    QTest::newRow("Return answers OK") << 0 << int(Qt::Key_Return) << true;
    QTest::newRow("asked with Enter, Escape keeps it")
        << int(Qt::Key_Return) << int(Qt::Key_Escape) << false;
    QTest::newRow("asked with Space, Return answers OK")
        << int(Qt::Key_Space) << int(Qt::Key_Return) << true;
}

// The question is asked with the clock still ticking and taking no input; only OK closes the
// window.
void TestMainWindow::closeQuestion()
{
    QFETCH(int, asked);
    QFETCH(int, key);
    QFETCH(bool, closes);
    form->ch->setCurrentIndex(5);
    form->cshut->setChecked(true);
    form->Timer1->blockSignals(false);

    // Answers the question once it has been open a while; a question that never opens fails at
    // once, since the click then returns without waiting.
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool okIsDefault = false, answered = false, pressesIgnored = false;
    QTimer answer;
    answer.setSingleShot(true);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = form->findChild<QMessageBox *>();
        if (!box)
            return;
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        okIsDefault
            = static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::Ok);
        answered = true;
        // The clock waits for the answer: a click or a key on it changes nothing, nor does a
        // screen reader's press on "[M]" or "[X]".
        QTest::mouseClick(form->cshut, Qt::LeftButton);
        QTest::keyClick(form->ch, Qt::Key_Down);
        for (QWidget *label : {form->Label3, form->Label1}) {
            QAccessibleActionInterface *action
                = QAccessible::queryAccessibleInterface(label)->actionInterface();
            action->doAction(QAccessibleActionInterface::pressAction());
        }
        QCoreApplication::processEvents();
        pressesIgnored = form->isVisible() && form->findChildren<QMessageBox *>().size() == 1;
        QTest::keyClick(box, Qt::Key(key));
    });
    answer.start(2500);
    if (!asked) {
        form->Label1Click();
    } else {
        QApplication::setActiveWindow(form);
        form->Label1->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form->Label1);
        // On the key's release: a held key's repeats do not reach the question.
        QTest::keyPress(form->Label1, Qt::Key(asked));
        QKeyEvent repeat(QEvent::KeyPress, asked, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(form->Label1, &repeat);
        QVERIFY(form->findChildren<QMessageBox *>().isEmpty());
        QTest::keyRelease(form->Label1, Qt::Key(asked));
    }

    QVERIFY2(answered, "the close question never opened");
    QVERIFY2(pressesIgnored, "a screen reader's press acted while the question was open");
    QCOMPARE(caption, u"Error");
    QCOMPARE(text, u"Close application ?");
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(okIsDefault);
    QVERIFY2(system.calls.count(u"time") >= 2, "ticks while the question is open");
    QCOMPARE(form->isVisible(), !closes);
    QCOMPARE(form->ch->currentIndex(), 5);
    QVERIFY(form->cshut->isChecked());
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
