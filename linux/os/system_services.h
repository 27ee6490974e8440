#pragma once

// The bundle of services the window is given: every way the program reaches the system.

class AlertSound;
class Notifier;
class PowerOffClient;
class TrayHost;
class WallClock;
class WindowMover;

// Everything the program asks of the operating system, one small interface per service, so that
// a test puts a fake in place of just the one it looks at.
struct SystemServices
{
    WallClock &clock;
    AlertSound &sound;
    WindowMover &mover;
    PowerOffClient &power;
    Notifier &notifier;
    TrayHost &tray;
};
