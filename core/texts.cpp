/*
 * Words the countdown, the times and the power-off notices from plain values. noticeAhead chooses
 * between a refusal, a running countdown and no notice at all, while refusedNotice words a refusal
 * without naming a time.
 */
#include "texts.h"

#include <cstdio>
#include <utility>

std::string countdownText(int remaining)
{
    return "Shutdown in -" + std::to_string(remaining) + " s.";
}

// Both parts are padded: 7 and 5 give "07:05", where spokenTime gives "7:05".
std::string targetText(int hour, int minute)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

std::string spokenTime(int hour, int minute)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", hour, minute);
    return text;
}

std::optional<PowerNotice> noticeAhead(int hour, int minute, bool armed, bool counting,
                                       const std::optional<std::string> &refusal, NoticeForm form)
{
    const bool button = form == NoticeForm::WithButton;
    const std::string at = targetText(hour, minute);
    // An empty label means no cancel button; it is filled only during a countdown and in the form
    // with a button.
    const std::string cancel(counting && button ? CancelPowerOffLabel : std::string_view());
    // A refusal goes before the countdown, but only while armed; once disarmed, its text is
    // ignored.
    if (refusal && armed)
        return PowerNotice {"The computer will not switch off at " + at, *refusal, true, cancel};
    if (counting)
        return PowerNotice {"The computer will switch off at " + at,
                            button ? "Applications will be closed without asking. Save your "
                                     "work, or cancel the power-off."
                                   : "Applications will be closed without asking. Save your "
                                     "work, or click here to show the clock and untick "
                                     "\"Shutdown at\".",
                            false, cancel};
    return std::nullopt;
}

PowerNotice refusedNotice(std::string why)
{
    return {"The computer was not switched off", std::move(why), true, {}};
}
