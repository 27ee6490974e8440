#pragma once

// The window's fonts, resolved to faces in which its texts fit.

// Makes sure the window's "Tahoma" resolves to a face whose texts fit their controls.
void ensureWindowFonts();
