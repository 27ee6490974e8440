#include "application.h"

#include "fonts.h"

#include <QApplication>
#include <QIcon>

void prepareEnvironment()
{
    // A tick repaints a few hundred pixels. Through a shared-memory image Qt first waits for the X
    // server to be done with the previous one, a round trip that wakes two threads every second;
    // sent in the request, the pixels cost one write.
    qputenv("QT_XCB_NO_MITSHM", "1");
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
