#pragma once

#include "clock_tick.h"
#include "ui_main_window.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <optional>

class SecondTimer;
class SystemServices;

// The clock window: three displays, the shutdown controls and the tray icon.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT
public:
    explicit TForm1(SystemServices &system, QWidget *parent = nullptr);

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
    bool event(QEvent *event) override;

private:
    TickControls tickControls() const;
    void runTick(const QDateTime &local);
    void planTick();
    void armTimer(const QDateTime &now);

    SystemServices &system;
    std::optional<WallTime> previousTick;
};
