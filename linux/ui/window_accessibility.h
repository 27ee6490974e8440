#pragma once

// The window as a screen reader sees it.

class QWidget;

// Lets a screen reader see the clock window as a window named by its title and described by the
// time its displays show, with its panel as a plain pane inside it rather than as a second,
// unnamed frame.
void installWindowAccessibility();

// Tells a screen reader that the time the window shows, its description, has changed.
void windowTimeChanged(QWidget *window);
