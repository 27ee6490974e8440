#pragma once

#include "clock_tick.h"
#include "tray_clicks.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include <optional>

class PowerNotices;
class SecondTimer;
class SystemServices;

// The clock window: three displays, the shutdown controls and the tray icon.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT
public:
    explicit TForm1(SystemServices &services, QWidget *parent = nullptr);
    ~TForm1() override;

    // Where the window first opens: centred on the bounding rectangle of all screens.
    static QPoint firstPosition(const QRect &desktop, const QSize &window);

    void Timer1Timer();
    void Panel1MouseDown(Qt::MouseButton button);
    void Label1Click();
    void Label3Click();
    void iconClick();

    SecondTimer *Timer1 = nullptr;
    QSystemTrayIcon *icon = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QTime target() const;

    SystemServices &system;
    std::optional<WallTime> previousTick;
    PowerNotices *notices = nullptr;
    bool countingDown = false;
    TrayClicks trayClicks {std::chrono::milliseconds(QApplication::doubleClickInterval())};
};
