/*
 * Shows one window over the system's services, which are declared first and so outlive it.
 */
#include "application.h"
#include "linux_services.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication app(argc, argv);
    prepareApplication();

    LinuxServices system;
    TForm1 Form1(system.services());
    Form1.show();
    return QApplication::exec();
}
