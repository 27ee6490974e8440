"""The program on more desktops, each a real session of Debian's: what only they show. Cinnamon's
and Budgie's window managers, which leave some buttons' moves running after the release; Budgie's
notification server, which lets every notice expire after 6 s; LXDE, a tray of short balloons
and no notification server; MATE's tray and notification server."""

import time
import unittest

from harness import RED, DorvexTest, layout, wait_for
from harness.shells import DCONF_SERVICES, start_budgie, start_cinnamon

EARLY = "2026-12-16 22:20:00"


class Drags:
    def check_drags_end_at_the_release(self):
        # Each button on another display; the pointer goes on 30, 30 after the release.
        for point, button in [(layout.HOURS, 1), (layout.MINUTES, 2), (layout.SECONDS, 3)]:
            with self.subTest(button=button):
                x, y = self.position()
                self.drag(point, 40, 25, button)
                self.assertEqual(self.position(), (x + 40, y + 25),
                                 "the window went on after the release")
                # A move left running would end with a click (and Escape put it back).
                self.xdo("click", 1)


class Cinnamon(Drags, DorvexTest):
    desktop_options = dict(wm=False, tray=False, services=DCONF_SERVICES)

    def test_drags_with_every_button(self):
        start_cinnamon(self.desktop)
        self.start()
        self.check_drags_end_at_the_release()


class Budgie(Drags, DorvexTest):
    desktop_options = dict(wm=False, tray=False, services=DCONF_SERVICES, logind=True)

    def setUp(self):
        super().setUp()
        self.server = start_budgie(self.desktop)

    def test_drags_and_the_close_question(self):
        self.start()
        self.check_drags_end_at_the_release()
        # budgie-wm fastens a modal dialog to its window's top: the question is centred on the
        # screen all the same, wherever the clock was dragged to.
        self.click(layout.CLOSE)
        dialog = wait_for(self.dialog, what="the close question")
        time.sleep(0.5)
        self.assert_centred_on_the_screen(dialog)
        self.xdo("key", "Escape")
        wait_for(lambda: not self.desktop.is_mapped(dialog), what="the question to go")

    def popups(self):
        """The notification server's bubbles on screen."""
        return [w for w in self.desktop.windows(".*", pid=self.server.pid)
                if self.desktop.geometry(w)[2] > 100]

    def test_warning_stays_although_the_server_lets_it_expire(self):
        self.start(EARLY)
        self.arm(22, 30)
        self.clock.set("2026-12-16 22:28:58")
        wait_for(lambda: self.digits_are(RED), timeout=15, what="the countdown")
        wait_for(self.popups, timeout=10, what="the countdown's notice")
        self.clock.sleep_until("2026-12-16 22:29:30")
        self.assertTrue(self.popups(), "the warning is gone 30 s into the countdown")


if __name__ == "__main__":
    unittest.main(verbosity=2)
