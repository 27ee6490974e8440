#include "application.h"

#include "fonts.h"
#include "second_timer.h"

#include <QApplication>
#include <QIcon>

static constexpr char bufferIntegration[] = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";
static QtMessageHandler platformHandler = nullptr;

// Qt names the buffer integration it did not load, and the ones it could have: on a Wayland
// session that is every start, and for a choice made on purpose.
static void withoutBufferIntegrationNotes(QtMsgType type, const QMessageLogContext &context,
                                          const QString &message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "qt.qpa.wayland") == 0
        && (message.startsWith(QLatin1String("Failed to load client buffer integration"))
            || message.startsWith(QLatin1String("Available client buffer integrations"))))
        return;
    platformHandler(type, context, message);
}

void prepareEnvironment()
{
    // The window is drawn by the raster engine into shared memory; nothing is drawn with OpenGL.
    // On Wayland, Qt would still load its EGL buffer integration at the first show, and with it
    // the GPU driver: some 50 MB mapped and as many milliseconds at start, on every start. Without
    // it Qt 6.4 also leaves out its own title bars, so the close question has none where the
    // compositor leaves decorations to its clients (GNOME, weston). A choice of the user's, made
    // in the environment, stands.
    if (!qEnvironmentVariableIsSet(bufferIntegration)) {
        qputenv(bufferIntegration, "none");
        platformHandler = qInstallMessageHandler(withoutBufferIntegrationNotes);
    }

    // A tick repaints a few hundred pixels. Through a shared-memory image Qt first waits for the X
    // server to be done with the previous one, a round trip that wakes two threads every second;
    // sent in the request, the pixels cost one write.
    qputenv("QT_XCB_NO_MITSHM", "1");

    SecondTimer::nameSystemZoneFile();
}

void prepareApplication()
{
    QApplication::setApplicationName(QStringLiteral("dorvex"));
    // No application display name: Qt would append it to every window title, and the close
    // question's title is "Error" alone. The window's own title is "Dorvex".
    QApplication::setDesktopFileName(QStringLiteral("dorvex"));
    QIcon icon(QStringLiteral(":/icons/dorvex-32.png"));
    icon.addFile(QStringLiteral(":/icons/dorvex-16.png"));
    icon.addFile(QStringLiteral(":/icons/dorvex-48.png"));
    QApplication::setWindowIcon(icon);
    // Hiding the window leaves the program running in the tray; only closing it ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setKeyboardInputInterval(500);
    ensureWindowFonts();
}
