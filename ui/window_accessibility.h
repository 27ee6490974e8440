#pragma once

// Lets a screen reader see the clock window as a window named by its title, with its panel as a
// plain pane inside it rather than as a second, unnamed frame.
void installWindowAccessibility();
