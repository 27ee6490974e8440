#include "main_window.h"

#include "exit_windows.h"
#include "second_timer.h"
#include "system_services.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>

static const QColor Navy(0, 0, 128);
static const QColor Red(255, 0, 0);

TForm1::TForm1(SystemServices &system, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , system(system)
{
    setupUi(this);
    // "[X]" and "[M]" take the size of their text in whatever face the font resolved to, which
    // the style sheet settles when the widgets are polished.
    ensurePolished();
    Label1->adjustSize();
    Label3->adjustSize();
    // Minutes and seconds start in the window-text colour.
    jm->setLitColor(palette().color(QPalette::WindowText));
    js->setLitColor(palette().color(QPalette::WindowText));
    ch->setFocus();

    connect(Label1, &ClickLabel::clicked, this, &TForm1::Label1Click);
    connect(Label3, &ClickLabel::clicked, this, &TForm1::Label3Click);

    // The timer sleeps while no tick could be seen or heard; whatever changes that plans again.
    Timer1 = new SecondTimer(this);
    connect(Timer1, &SecondTimer::timeout, this, &TForm1::Timer1Timer);
    connect(ch, &QComboBox::currentIndexChanged, this, &TForm1::planTick);
    connect(cm, &QComboBox::currentIndexChanged, this, &TForm1::planTick);
    connect(cshut, &QCheckBox::toggled, this, &TForm1::planTick);
    connect(csound, &QCheckBox::toggled, this, &TForm1::planTick);

    QIcon image(QStringLiteral(":/icons/dorvex-16.png"));
    image.addFile(QStringLiteral(":/icons/dorvex-32.png"));
    icon = new QSystemTrayIcon(image, this);
    icon->setToolTip(QStringLiteral("Dorvex"));
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A double click has already toggled on its first press; the middle button never does.
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::Context)
            iconClick();
    });
    icon->show();

    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    move(firstPosition(desktop, size()));
}

QPoint TForm1::firstPosition(const QRect &desktop, const QSize &window)
{
    return {qMax(desktop.left(), desktop.left() + desktop.width() / 2 - window.width() / 2),
            qMax(desktop.top(), desktop.top() + desktop.height() / 2 - window.height() / 2)};
}

TickControls TForm1::tickControls() const
{
    return {ch->currentIndex(), cm->currentIndex(), cshut->isChecked(), csound->isChecked()};
}

void TForm1::Timer1Timer()
{
    runTick(system.localTime());
}

void TForm1::runTick(const QDateTime &local)
{
    const WallTime now = WallTime::fromDateTime(local);
    const ClockTick tick = decideTick(now, previousTick, tickControls());
    previousTick = now;

    jh->setText(tick.hours);
    jm->setText(tick.minutes);
    js->setText(tick.seconds);
    if (tick.colour != DigitColour::Unchanged) {
        const QColor &colour = tick.colour == DigitColour::Red ? Red : Navy;
        jh->setLitColor(colour);
        jm->setLitColor(colour);
        js->setLitColor(colour);
    }
    if (tick.beep)
        system.beep();
    if (tick.powerOff)
        ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, system);
    if (tick.status == StatusLine::Hidden) {
        Label2->hide();
    } else if (tick.status == StatusLine::Shown) {
        Label2->setText(tick.statusText);
        Label2->show();
    }
    armTimer(local);
}

// A tick owed now runs at once, before a window that is being shown is first painted.
void TForm1::planTick()
{
    const QDateTime local = system.localTime();
    const WallTime now = WallTime::fromDateTime(local);
    const std::optional<qint64> next
        = nextTick(now, previousTick, tickControls(), isVisible() && !isMinimized());
    if (next && *next <= now.wallSeconds())
        runTick(local);
    else
        armTimer(local);
}

void TForm1::armTimer(const QDateTime &now)
{
    const WallTime wall = WallTime::fromDateTime(now);
    const std::optional<qint64> next
        = nextTick(wall, previousTick, tickControls(), isVisible() && !isMinimized());
    if (!next)
        Timer1->stop();
    else if (*next <= wall.wallSeconds() + 1)
        Timer1->start();
    else
        Timer1->startAt(wakeupSecond(now, *next));
}

// Presses that no control takes arrive here: on the panel, a display or the status line.
void TForm1::mousePressEvent(QMouseEvent *event)
{
    Panel1MouseDown(event->button());
}

// Any button drags the window.
void TForm1::Panel1MouseDown(Qt::MouseButton button)
{
    system.startWindowMove(this, button);
}

void TForm1::Label1Click()
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("Close application ?"), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // Modal for this window only, so that the tray icon still answers while the question is open.
    box.setWindowModality(Qt::WindowModal);
    if (box.exec() == QMessageBox::Ok)
        close();
}

void TForm1::Label3Click()
{
    hide();
}

void TForm1::iconClick()
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
    activateWindow();
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide
        || event->type() == QEvent::WindowStateChange)
        planTick();
    return handled;
}

// Closing the window, however it is asked for, ends the program; hiding it does not.
void TForm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::quit();
}
