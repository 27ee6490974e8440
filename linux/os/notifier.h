#pragma once

// Desktop notifications: the program's one notice at a time, through the notification server.

#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusMessage;
class QImage;

// One desktop notification of the program's.
struct Notice
{
    QString summary;
    QString body;
    bool critical = false;
    QString action; // the label of its one action; empty for none
    // Put up again whenever the server lets it expire, for a notice the user must not miss.
    bool keep = false;

    bool operator==(const Notice &) const = default;
};

// Shows the program's notices. There is at most one at a time: a new notice takes the place of
// the one before.
class Notifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void show(const Notice &notice) = 0;
    // Takes the notice away, if one is shown.
    virtual void withdraw() = 0;
    // The notice shown, or on its way, is no longer put up again when the server lets it expire,
    // and one to keep that waits to be put up again is not sent: what it warned of is over.
    virtual void letExpire() = 0;

signals:
    // No notification server took the notice: it is for the caller to show some other way.
    void notTaken(const Notice &notice);

    // The user pressed the action of the notice that is shown.
    void actionInvoked();
    // The user clicked the notice that is shown, where it has an action: the program's window is
    // wanted.
    void opened();
};

// Notifications through the desktop's notification server on the session bus. Every call is
// asynchronous; a notice that no server takes is signalled as not taken.
//
// A notice stays on screen until the user or the program takes it away: it is about a power-off
// that closes every application, so no server may let it expire. Servers that let even those
// expire (Budgie's, after 6 s) are sent a notice to keep again each time, at most once a second;
// one the user dismissed stays away. An id belongs to the server
// that gave it: calls about it go to that server alone, and a server that starts in its place
// is sent the shown notice afresh. Ending the program takes its notice away.
class DesktopNotifier final : public Notifier
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // The picture every notice carries, so that it shows the program's own icon even where no
    // icon theme knows the program (run from its build tree, say).
    void setImage(const QImage &image);

    void show(const Notice &notice) override;
    void withdraw() override;
    void letExpire() override;

private slots:
    // Slots by name: QDBusConnection::connect has no pointer-to-member form.
    void serverInvokedAction(uint id, const QString &key, const QDBusMessage &message);
    void serverClosed(uint id, uint reason, const QDBusMessage &message);

private:
    void ownerChanged(const QString &newOwner);
    void next();
    void askCapabilities();
    void send(const Notice &notice);
    void closeShown();
    void failed(const Notice &notice);

    std::optional<Notice> queued;
    bool closeWanted = false;
    bool busy = false;
    bool listening = false;
    std::optional<bool> serverHasActions;
    QVariant image; // the image-data hint, empty for none
    QString owner; // the server's unique name as last seen; empty while not known

    // The notice a server holds for the program, and where.
    std::optional<Notice> shown;
    uint shownId = 0;
    QString server; // the unique name of the server that gave shownId
    QElapsedTimer sinceShown; // since shownId came
    // A Notify sent and not answered yet: the notice it puts up is still to be closed at the end.
    std::optional<QDBusPendingCall> notifying;
    // The notice on its way is not to be kept once it is shown.
    bool expireSending = false;
};
