#pragma once

// The program's own words that every front-end shows, in UTF-8: the status line, the notices
// about the power-off and the close question. Each front-end converts them to its strings.

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view ProgramName = "Dorvex"; // also the tray icon's tip
// The window's own texts; the Qt build keeps them in its layout file, where its tests read them.
inline constexpr std::string_view CloseLabel = "[X]";
inline constexpr std::string_view CloseTip = "Close application";
inline constexpr std::string_view MinimizeLabel = "[M]";
inline constexpr std::string_view MinimizeTip = "Minimize";
inline constexpr std::string_view ShutdownAtLabel = "Shutdown at";
inline constexpr std::string_view CountdownSoundLabel = "Countdown sound";
inline constexpr std::string_view CloseQuestionTitle = "Error";
inline constexpr std::string_view CloseQuestionText = "Close application ?";

// The status line during a countdown: "Shutdown in -15 s.", the minus before every count.
std::string countdownText(int remaining);
inline constexpr std::string_view RefusedText = "Power-off refused";

// "HH:MM", as the notices name the target.
std::string targetText(int hour, int minute);
// The time as a screen reader says it, "9:05": the hour without, the minute with a leading zero.
std::string spokenTime(int hour, int minute);

// A notice to the user about the power-off: a desktop notification, a balloon from the tray
// icon, or a message box where neither can be shown.
struct PowerNotice
{
    std::string summary;
    std::string body;
    bool critical = false;
    std::string action; // the label of its one action, which cancels the power-off; empty for none

    bool operator==(const PowerNotice &) const = default;
};

inline constexpr std::string_view CancelPowerOffLabel = "Cancel power-off";

// How a notice reaches the user: a desktop notification whose button cancels, or a balloon (a
// toast) with no buttons, whose click shows the window.
enum class NoticeForm { WithButton, Balloon };

// The notice about the power-off ahead, or none, for the target hour and minute: while armed,
// the reason the system would refuse it (refusal, as last asked; none while it would not), and
// while counting down, the warning that applications will be closed. With a button, both offer
// to cancel during the countdown; a balloon's warning says how to call the power-off off.
std::optional<PowerNotice> noticeAhead(int hour, int minute, bool armed, bool counting,
                                       const std::optional<std::string> &refusal, NoticeForm form);

// The notice after the system refused the request, with its reason in words.
PowerNotice refusedNotice(std::string why);
