#include "application.h"
#include "linux_services.h"
#include "main_window.h"
#include "quit_signals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication app(argc, argv);
    prepareApplication();
    QuitSignals quitOnSignals;

    LinuxServices system;
    TForm1 Form1(system.services());
    Form1.show();
    return QApplication::exec();
}
