#include "fonts.h"
#include "main_window.h"
#include "system_services.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dorvex"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dorvex"));
    QApplication::setDesktopFileName(QStringLiteral("dorvex"));
    QIcon icon(QStringLiteral(":/icons/dorvex-32.png"));
    icon.addFile(QStringLiteral(":/icons/dorvex-16.png"));
    QApplication::setWindowIcon(icon);
    // Hiding the window leaves the program running in the tray; only closing it ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setKeyboardInputInterval(500);
    ensureWindowFonts();

    LinuxServices system;
    TForm1 Form1(system);
    Form1.show();
    return QApplication::exec();
}
