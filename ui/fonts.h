#pragma once

// Makes sure the window's "Tahoma" resolves to a face whose texts fit their controls.
void ensureWindowFonts();
