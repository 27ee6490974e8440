"""The window on an X display with no window manager, as in a kiosk or a bare X session: nothing
there moves windows on request, so the program follows the pointer itself."""

import unittest

import test_window


class NoWindowManager(test_window.DorvexOnX):
    desktop_options = dict(wm=False, tray=False)

    def test_drag_moves_by_the_pointer_travel(self):
        test_window.Gestures.test_drag_moves_by_the_pointer_travel(self)

    def test_drag_keeps_the_pressed_point_under_the_pointer_when_busy(self):
        test_window.Gestures.test_drag_keeps_the_pressed_point_under_the_pointer_when_busy(self)

    def test_controls_do_not_drag(self):
        test_window.Gestures.test_controls_do_not_drag(self)


if __name__ == "__main__":
    unittest.main(verbosity=2)
