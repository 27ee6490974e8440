#include "main_window.h"

#include "alert_sound.h"
#include "exit_windows.h"
#include "local_zone.h"
#include "notifier.h"
#include "power_notices.h"
#include "second_timer.h"
#include "tray_host.h"
#include "texts.h"
#include "tray_icon.h"
#include "wall_clock.h"
#include "window_accessibility.h"
#include "window_move.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

static const QColor Navy(0, 0, 128);
static const QColor Red(255, 0, 0);

TForm1::TForm1(const SystemServices &services, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , system(services)
{
    installWindowAccessibility();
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
    // While the close question is open, "[M]" pressed by a screen reader does what a click on
    // it would: bring the question to the front.
    connect(Label3, &ClickLabel::clicked, this, [this] {
        if (question)
            raiseOpenQuestion();
        else
            Label3Click();
    });

    // The timer sleeps while no tick could be seen or heard; whatever changes that plans again.
    Timer1 = new SecondTimer(this);
    connect(Timer1, &SecondTimer::timeout, this, &TForm1::Timer1Timer);
    connect(ch, &QComboBox::currentIndexChanged, this, &TForm1::planTick);
    connect(cm, &QComboBox::currentIndexChanged, this, &TForm1::planTick);
    connect(cshut, &QCheckBox::toggled, this, &TForm1::planTick);
    connect(csound, &QCheckBox::toggled, this, &TForm1::planTick);

    createTrayIcon();

    notices = new PowerNotices(system.notifier, system.power, this);
    connect(&system.notifier, &Notifier::notTaken, this, &TForm1::noticeWithoutServer);
    connect(&system.notifier, &Notifier::opened, this, &TForm1::bringBack);
    connect(cshut, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked) {
            notices->armed(target());
            system.sound.prepare();
        } else {
            clock = afterDisarm(clock);
            notices->disarmed();
        }
    });
    connect(notices, &PowerNotices::cancelRequested, this, [this] { cshut->setChecked(false); });
    // Without a notification area, a hidden window could never be brought back.
    connect(&system.tray, &TrayHost::presentChanged, this, [this](bool present) {
        if (!present && isHidden())
            showMinimized();
    });

    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    move(firstPosition(desktop, size()));
}

void TForm1::createTrayIcon()
{
    QIcon image(QStringLiteral(":/icons/dorvex-16.png"));
    image.addFile(QStringLiteral(":/icons/dorvex-32.png"));
    image.addFile(QStringLiteral(":/icons/dorvex-48.png"));
    icon = new TrayIcon(image, QString::fromUtf8(ProgramName), system.tray, this);
    connect(icon, &TrayIcon::clicked, this, &TForm1::iconClick);
    icon->show();
}

// Where no notification server takes a notice, the tray's message shows it, else the window.
// A tray message goes after a few seconds (lxpanel's after 8): the countdown's warning, which
// must stay for the whole minute, brings the window back beside it.
void TForm1::noticeWithoutServer(const Notice &notice)
{
    if (!icon->showMessage(notice.summary, notice.body, notice.critical))
        noticeInWindow(notice);
    else if (notice.keep)
        showUnfocused();
}

// Back in front, where the countdown shows and can be stopped, but without taking the keyboard
// from what the user is typing into.
void TForm1::showUnfocused()
{
    if (isHidden() || isMinimized()) {
        // Qt reads the attribute only when it makes the native window; the window asks the
        // window system not to focus it through this property of its own, read on each show.
        static const char NoActivation[] = "_q_showWithoutActivating";
        setAttribute(Qt::WA_ShowWithoutActivating);
        if (windowHandle())
            windowHandle()->setProperty(NoActivation, true);
        showNormal();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (windowHandle())
            windowHandle()->setProperty(NoActivation, false);
    }
    raise();
}

// A notice that neither a notification server nor the tray could show must still be seen. A
// countdown brings the window back; what went wrong is told in a message box of its own, which
// the next such notice replaces.
void TForm1::noticeInWindow(const Notice &notice)
{
    if (!notice.critical) {
        showUnfocused();
        return;
    }
    if (noticeBox)
        noticeBox->close();
    noticeBox = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(ProgramName),
                                notice.summary, QMessageBox::Ok, this);
    noticeBox->setInformativeText(notice.body);
    noticeBox->setAttribute(Qt::WA_DeleteOnClose);
    noticeBox->setWindowModality(Qt::NonModal);
    noticeBox->show();
}

TForm1::~TForm1() = default;

QPoint TForm1::firstPosition(const QRect &desktop, const QSize &window)
{
    return {qMax(desktop.left(), desktop.left() + desktop.width() / 2 - window.width() / 2),
            qMax(desktop.top(), desktop.top() + desktop.height() / 2 - window.height() / 2)};
}

QString TForm1::spokenTime() const
{
    // Before the first tick the displays show nothing yet: the clock itself is read.
    if (!clock.previous) {
        const QTime now = system.clock.localTime().time();
        return QString::fromStdString(::spokenTime(now.hour(), now.minute()));
    }
    const WallTime &wall = clock.previous->wall;
    return QString::fromStdString(::spokenTime(wall.hour, wall.minute));
}

TickControls TForm1::tickControls() const
{
    return {ch->currentIndex(), cm->currentIndex(), cshut->isChecked(), csound->isChecked()};
}

void TForm1::Timer1Timer()
{
    runTick(system.clock.localTime());
}

void TForm1::runTick(const QDateTime &local)
{
    const DateTimeZone zone(local);
    const ClockStep step
        = stepClock(clockReading(local), clock, tickControls(), shownOnScreen(), zone);
    clock = step.memory;
    // Armed first: whatever the tick brings about (a window shown for a notice) plans again.
    applyWakeup(step.wakeup);

    const ClockTick &tick = step.tick;
    // Compared only for a screen reader, not on every tick of every session.
    const bool newMinute = QAccessible::isActive()
        && (jm->text() != QLatin1StringView(tick.minutes)
            || jh->text() != QLatin1StringView(tick.hours));
    showNumber(jh, tick.hours);
    showNumber(jm, tick.minutes);
    showNumber(js, tick.seconds);
    if (newMinute)
        windowTimeChanged(this);
    if (tick.colour != DigitColour::Unchanged) {
        const QColor &colour = tick.colour == DigitColour::Red ? Red : Navy;
        jh->setLitColor(colour);
        jm->setLitColor(colour);
        js->setLitColor(colour);
    }
    if (step.countdown == CountdownChange::Began)
        notices->countdownStarted(target());
    else if (step.countdown == CountdownChange::Dropped)
        notices->disarmed();
    else if (step.countdown == CountdownChange::Requested)
        notices->requested();
    if (tick.beep)
        system.sound.beep();
    std::optional<QFuture<PowerOffVerdict>> request;
    if (tick.powerOff)
        request = ExitWindowsWithPrivilege(EWX_FORCE | EWX_POWEROFF, system.power);
    showStatus(tick.status, tick.statusText, tick.statusSpoken);
    // Attached only now, so that a refusal known at once still comes after the count.
    if (request) {
        request->then(this, [this](const PowerOffVerdict &verdict) {
            const RequestAnswer answer = answerRequest(verdict.accepted, tickControls());
            showStatus(answer.status, answer.statusText, answer.statusSpoken);
            if (answer.tellRefusal)
                notices->refused(verdict);
            if (answer.withdrawNotice)
                notices->accepted();
        });
    }
}

// A display's text is made only when its number changed: most ticks change the seconds alone.
void TForm1::showNumber(SegmentDisplay *display, std::string_view number)
{
    if (display->text() != QLatin1StringView(number))
        display->setText(QString::fromLatin1(number));
}

// A line that appears is read out by a screen reader anyway; one already shown only when asked.
void TForm1::showStatus(StatusLine status, const std::string &text, bool spoken)
{
    if (status == StatusLine::Hidden) {
        Label2->hide();
    } else if (status == StatusLine::Shown) {
        const bool appears = Label2->isHidden();
        Label2->setText(QString::fromStdString(text));
        Label2->show();
        if (spoken && !appears)
            Label2->announce();
    }
}

QTime TForm1::target() const
{
    return QTime(ch->currentIndex(), cm->currentIndex());
}

bool TForm1::shownOnScreen() const
{
    return isVisible() && !isMinimized();
}

// A tick owed now runs at once, before a window that is being shown is first painted.
void TForm1::planTick()
{
    const QDateTime local = system.clock.localTime();
    const Wakeup wakeup = planWakeup(clockReading(local), clock, tickControls(), shownOnScreen(),
                                     DateTimeZone(local));
    if (wakeup.kind == Wakeup::Now)
        runTick(local);
    else
        applyWakeup(wakeup);
}

void TForm1::applyWakeup(const Wakeup &wakeup)
{
    switch (wakeup.kind) {
    case Wakeup::Never:
        Timer1->stop();
        break;
    case Wakeup::Now:
    case Wakeup::EverySecond:
        Timer1->start();
        break;
    case Wakeup::At:
        Timer1->startAt(wakeup.epochSecond);
        break;
    }
}

// Presses that no control takes arrive here: on the panel, a display or the status line.
void TForm1::mousePressEvent(QMouseEvent *event)
{
    Panel1MouseDown(event->button(), event->globalPosition());
}

// Any button drags the window.
void TForm1::Panel1MouseDown(Qt::MouseButton button, const QPointF &pressedAt)
{
    system.mover.startWindowMove(this, button, pressedAt);
}

namespace {

// The close question, centred on the screen the clock is on. Qt would centre it on the clock, less
// its guess at a frame that the frameless clock does not have: 10 px left and 40 px up wherever
// the window manager keeps to the position asked for (KWin).
class CloseQuestion : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // gives the box its size; it is not on screen yet
        const QWidget *clock = parentWidget();
        const QRect screen = (clock ? clock->screen() : this->screen())->geometry();
        move(screen.center() - rect().center());
    }
};

} // namespace

void TForm1::Label1Click()
{
    if (question) {
        raiseOpenQuestion();
        return;
    }
    CloseQuestion box(QMessageBox::Critical, QString::fromUtf8(CloseQuestionTitle),
                      QString::fromUtf8(CloseQuestionText), QMessageBox::Ok | QMessageBox::Cancel,
                      this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // Not modal to the window manager: mutter and the window managers made from it (GNOME's,
    // Budgie's, Cinnamon's) fasten a modal dialog to the top of its window, and the question
    // belongs in the middle of the screen. Only this window waits for the answer: the clock's
    // own input is held back meanwhile, and the tray icon still answers.
    box.setWindowModality(Qt::NonModal);
    question = &box;
    qApp->installEventFilter(this);
    QEventLoop answered;
    connect(&box, &QDialog::finished, &answered, &QEventLoop::quit);
    box.show();
    answered.exec(QEventLoop::DialogExec);
    qApp->removeEventFilter(this);
    question = nullptr;
    if (box.result() == QMessageBox::Ok)
        close();
}

// While the close question is open, the clock takes no input of the user's: a press on it brings
// the question to the front instead, as a modal dialog's window does.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (!question || !watched->isWidgetType()
        || static_cast<QWidget *>(watched)->window() != this)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        raiseOpenQuestion();
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
        return true;
    case QEvent::Close:
        // The window manager's close (a task bar's menu) waits for the answer too; the
        // program's own, at a logout's signal, does not.
        if (!event->spontaneous())
            return false;
        event->ignore();
        raiseOpenQuestion();
        return true;
    default:
        return false;
    }
}

// With no notification area, hiding would leave no way back: the window is minimised instead,
// and stays in the task bar or window list.
void TForm1::Label3Click()
{
    if (system.tray.present())
        hide();
    else
        showMinimized();
}

// A minimised window counts as out of sight: the click brings it back.
void TForm1::iconClick()
{
    if (isVisible() && !isMinimized()) {
        hide();
        return;
    }
    bringBack();
}

// A Wayland compositor gives the focus only with the token of the launch that asked for it; Qt
// hands the one it finds in the environment to the compositor when the window is activated.
void TForm1::showRequested(const QString &activationToken)
{
    const bool withToken = !activationToken.isEmpty()
                           && QGuiApplication::platformName().startsWith(u"wayland");
    if (withToken)
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    bringBack();
    if (withToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

// Shown, in front and with the keyboard, as the user asked; a question open stays above it.
void TForm1::bringBack()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    raiseOpenQuestion();
}

// A question that was open when the window went stays above it and keeps the keyboard: raised
// or activated on its own, the window would cover it, its buttons hidden and Escape going to the
// window it blocks.
void TForm1::raiseOpenQuestion()
{
    if (question && question->isVisible()) {
        question->raise();
        question->activateWindow();
    }
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        planTick();
        break;
    case QEvent::WindowActivate:
        raiseOpenQuestion();
        break;
    default:
        break;
    }
    return handled;
}

// Closing the window, however it is asked for, ends the program; hiding it does not.
void TForm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::quit();
}
