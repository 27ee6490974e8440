#pragma once

// What the platform must find in place when the application object is made.
void prepareEnvironment();

// The application's names, icon, lifetime, key interval and fonts: the same for the program and
// for the tests of its window.
void prepareApplication();
