#pragma once

// The freedesktop startup notification of a launch on X11: a launcher shows a busy pointer or a
// "starting" entry in the task bar until the program it started says that it is up.

#include <QByteArray>

// Tells the launcher that the launch with startup id is complete ("remove"), as a start must
// that opens no window of its own because it handed over to the running clock. Does nothing off
// X11 or without an id.
void endStartupNotification(const QByteArray &id);
