/*
 * Assembles the set of services; later calls reuse the same notifier and tray host.
 */
#include "linux_services.h"

#include "notifier.h"
#include "tray_host.h"

#include <QGuiApplication>
#include <QIcon>

LinuxServices::LinuxServices() = default;

// Defined here, where the notifier and tray host are complete types, which their unique_ptr needs
// to delete them.
LinuxServices::~LinuxServices() = default;

SystemServices LinuxServices::services()
{
    if (!notifier) {
        notifier = std::make_unique<DesktopNotifier>();
        constexpr int NoticeIconSize = 48;
        notifier->setImage(
            QGuiApplication::windowIcon().pixmap(NoticeIconSize, NoticeIconSize).toImage());
    }
    if (!trayHost)
        trayHost = std::make_unique<DesktopTrayHost>();
    return {clock, sound, mover, logindClient, *notifier, *trayHost};
}
