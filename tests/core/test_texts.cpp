/*
 * Checks the wording around a power-off: the countdown line, the notices before the target time
 * and after a refusal, and two ways of writing a time. The notice cases form a table run through
 * noticeAhead for one target, and whole PowerNotice values are compared, so a changed title, body,
 * flag or button text fails its row.
 */
#include "texts.h"

#include <doctest/doctest.h>

TEST_CASE("the status line's count")
{
    CHECK(countdownText(60) == "Shutdown in -60 s.");
    CHECK(countdownText(15) == "Shutdown in -15 s.");
    // The minus sign is fixed text before the number, so zero keeps it too.
    CHECK(countdownText(0) == "Shutdown in -0 s.");
}

TEST_CASE("the notices about the power-off")
{
    const std::string why = "Your account is not allowed to switch this computer off.";
    const std::string warning
        = "Applications will be closed without asking. Save your work, or cancel the power-off.";
    // A balloon has no button: its words say how.
    const std::string balloonWarning
        = "Applications will be closed without asking. Save your work, or click here to show the "
          "clock and untick \"Shutdown at\".";
    constexpr auto Button = NoticeForm::WithButton, Balloon = NoticeForm::Balloon;
    struct Row
    {
        const char *name;
        NoticeForm form;
        bool armed, counting;
        // Why the power-off would be refused; nullopt when it would go through.
        std::optional<std::string> refusal;
        std::optional<PowerNotice> notice;
    };
    // A refusal outranks the warning: with counting and a reason both set, the title says "will
    // not" and the body gives the reason. "Cancel power-off" appears only while counting in the
    // form with a button. Disarmed gives no notice, even with a reason at hand.
    const Row rows[] = {
        {"armed, would go through: nothing", Button, true, false, std::nullopt, std::nullopt},
        {"disarmed: nothing", Button, false, false, why, std::nullopt},
        {"armed, would be refused: why, with time to act", Button, true, false, why,
         PowerNotice {"The computer will not switch off at 07:05", why, true, ""}},
        {"counting down: the warning, and a way to cancel", Button, true, true, std::nullopt,
         PowerNotice {"The computer will switch off at 07:05", warning, false, "Cancel power-off"}},
        {"counting down, would be refused: why, and a way to cancel", Button, true, true, why,
         PowerNotice {"The computer will not switch off at 07:05", why, true, "Cancel power-off"}},
        {"balloon, armed, would be refused: why", Balloon, true, false, why,
         PowerNotice {"The computer will not switch off at 07:05", why, true, ""}},
        {"balloon, counting down: the warning, and how to cancel", Balloon, true, true,
         std::nullopt,
         PowerNotice {"The computer will switch off at 07:05", balloonWarning, false, ""}},
        {"balloon, counting down, would be refused: why", Balloon, true, true, why,
         PowerNotice {"The computer will not switch off at 07:05", why, true, ""}},
    };
    for (const Row &row : rows) {
        INFO(std::string(row.name));
        // Hour 7 and minute 5 are what the titles above show as 07:05.
        CHECK(noticeAhead(7, 5, row.armed, row.counting, row.refusal, row.form) == row.notice);
    }
    // A balloon's text is cut after 255 characters.
    CHECK(balloonWarning.size() < 256);
    CHECK(refusedNotice(why) == PowerNotice {"The computer was not switched off", why, true, ""});
    CHECK(targetText(0, 0) == "00:00");
    CHECK(targetText(23, 59) == "23:59");
    // Here the hour keeps no leading zero, while the minute is still padded to two digits.
    CHECK(spokenTime(0, 0) == "0:00");
    CHECK(spokenTime(9, 5) == "9:05");
    CHECK(spokenTime(23, 59) == "23:59");
}
