// The tray's D-Bus names, each in one place: the panel's StatusNotifierWatcher, which hosts and
// items register with, and our StatusNotifierItem.
#pragma once

#include <QString>

namespace TrayNames {

inline const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
inline const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// Where hosts look for an item registered under its connection's unique name.
inline const QString ItemPath = QStringLiteral("/StatusNotifierItem");

} // namespace TrayNames
