#pragma once

// The clock window: it wires the controls to the clock's decision and applies each step.

#include "clock_tick.h"
#include "system_services.h"
#include "ui_main_window.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

class PowerNotices;
struct Notice;
class SecondTimer;
class TrayIcon;

// The clock window: three displays, the shutdown controls and the tray icon.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT
public:
    explicit TForm1(const SystemServices &services, QWidget *parent = nullptr);
    ~TForm1() override;

    // Where the window first opens: centred on the bounding rectangle of all screens.
    static QPoint firstPosition(const QRect &desktop, const QSize &window);

    void Timer1Timer();
    void Panel1MouseDown(Qt::MouseButton button, const QPointF &pressedAt);
    void Label1Click();
    void Label3Click();
    void iconClick();
    // Another start of the program, or the desktop, asks for the window: shown, restored, in
    // front and with the keyboard, with the launcher's activation token where there is one.
    void showRequested(const QString &activationToken);

    // The time as a screen reader says it ("9:05"): as the displays show it, and from the clock
    // itself before their first tick, while they still show their "00".
    QString spokenTime() const;

    SecondTimer *Timer1 = nullptr;
    TrayIcon *icon = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTrayIcon();
    void noticeWithoutServer(const Notice &notice);
    void noticeInWindow(const Notice &notice);
    void showUnfocused();
    void bringBack();
    QTime target() const;
    TickControls tickControls() const;
    bool shownOnScreen() const;
    void runTick(const QDateTime &local);
    void planTick();
    void raiseOpenQuestion();
    void applyWakeup(const Wakeup &wakeup);
    void showStatus(StatusLine status, const std::string &text, bool spoken);
    static void showNumber(SegmentDisplay *display, std::string_view number);

    SystemServices system;
    ClockMemory clock;
    PowerNotices *notices = nullptr;
    QPointer<QMessageBox> noticeBox;
    // The close question while it is open.
    QPointer<QMessageBox> question;
};
