#pragma once

// The window's layout as data, in pixels at 96 dpi: what the window creates its controls from.

#include "segments.h"
#include "texts.h"

#include <windows.h>

#include <array>
#include <string_view>

namespace layout {

inline constexpr SIZE ClientSize = {108, 98};
inline constexpr COLORREF WindowColour = RGB(231, 237, 250);
inline constexpr COLORREF PanelColour = RGB(225, 233, 253);
inline constexpr COLORREF Navy = RGB(0, 0, 128);
inline constexpr COLORREF Red = RGB(255, 0, 0);
inline constexpr COLORREF Unlit = RGB(250, 249, 248);
inline constexpr wchar_t FontFace[] = L"Tahoma";
inline constexpr int WindowFontHeight = 11;
inline constexpr int SmallFontHeight = 9;
inline constexpr RECT Panel = {0, 0, 121, 100};

// A display's place; its digits, the same in both builds, come from the core.
struct Display
{
    const char *name;
    POINT origin;
    SIZE size; // the control's own size; the digits take their top-left corner
    DisplayShape shape;
};

inline constexpr Display Hours = {"jh", {0, 0}, {42, 30}, HoursShape};
inline constexpr Display Minutes = {"jm", {48, 8}, {25, 30}, MinutesShape};
inline constexpr Display Seconds = {"js", {72, 16}, {15, 10}, SecondsShape};

enum class Kind { Label, Status, CheckBox, List };

// The windowed controls, children of Panel1, in tab order where they take the focus.
struct Control
{
    int id;
    const char *name;
    Kind kind;
    RECT bounds; // left, top, width, height
    std::string_view text; // UTF-8, as the core's texts
    std::string_view tip;
    int fontHeight;
    COLORREF colour; // WindowText: the system's colour for window text
};

inline constexpr COLORREF WindowText = CLR_INVALID;

enum Id { ChId = 100, CmId, CshutId, CsoundId, Label1Id, Label2Id, Label3Id };

// The least space between "[M]" and "[X]".
inline constexpr int LabelGap = 2;

// "[M]" and "[X]" come after the check boxes, left to right as they are drawn.
// clang-format off
inline constexpr std::array<Control, 7> Controls = {{
    {ChId, "ch", Kind::List, {0, 64, 49, 22}, {}, {}, SmallFontHeight, Navy},
    {CmId, "cm", Kind::List, {55, 64, 49, 22}, {}, {}, SmallFontHeight, Navy},
    {CshutId, "cshut", Kind::CheckBox, {8, 44, 97, 17}, ShutdownAtLabel, {}, SmallFontHeight, Navy},
    {CsoundId, "csound", Kind::CheckBox, {0, 84, 105, 18}, CountdownSoundLabel, {},
     SmallFontHeight, Navy},
    {Label3Id, "Label3", Kind::Label, {73, 0, 16, 13}, MinimizeLabel, MinimizeTip,
     WindowFontHeight, WindowText},
    {Label1Id, "Label1", Kind::Label, {93, 0, 14, 13}, CloseLabel, CloseTip, WindowFontHeight,
     WindowText},
    // No text until a countdown shows it: a screen reader would read a hidden line's text.
    {Label2Id, "Label2", Kind::Status, {0, 32, 104, 11}, {}, {}, SmallFontHeight, Red},
}};
// clang-format on

inline constexpr int ListItemHeight = 16;
inline constexpr int ListRowsShown = 8;

} // namespace layout
