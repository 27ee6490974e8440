#include "application.h"
#include "linux_services.h"
#include "main_window.h"
#include "quit_signals.h"
#include "single_instance.h"
#include "startup_notification.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    const QVariantMap launch = SingleInstance::platformData();
    prepareEnvironment();
    QApplication app(argc, argv);
    prepareApplication();

    // Started again while it runs: the running clock comes to the front, and this start ends
    // before it opens a window or an icon.
    SingleInstance instance;
    switch (instance.start(launch)) {
    case SingleInstance::Start::First:
        break;
    case SingleInstance::Start::HandedOver:
        // The launcher waits for a window of this start's own, which never comes.
        endStartupNotification(
            launch.value(QStringLiteral("desktop-startup-id")).toString().toUtf8());
        return 0;
    case SingleInstance::Start::Failed:
        std::fprintf(stderr, "dorvex: a running Dorvex did not answer: %s\n",
                     qPrintable(instance.error()));
        return 1;
    }
    // Leaving, the clock lets go of its name before anything else goes, so that a start that
    // comes meanwhile becomes the clock rather than asking this one.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::release);
    QuitSignals quitOnSignals;

    LinuxServices system;
    TForm1 Form1(system.services());
    QObject::connect(&instance, &SingleInstance::activated, &Form1, &TForm1::showRequested);
    Form1.show();
    return QApplication::exec();
}
