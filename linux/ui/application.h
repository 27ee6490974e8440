#pragma once

// Start-up: what the platform and the application object need before the window is made.

// What the platform must find in place when the application object is made.
void prepareEnvironment();

// The application's names, icon, lifetime, key interval and fonts: the same for the program and
// for the tests of its window.
void prepareApplication();
