#pragma once

// The window as a screen reader sees it.

// Lets a screen reader see the clock window as a window named by its title, with its panel as a
// plain pane inside it rather than as a second, unnamed frame.
void installWindowAccessibility();
