"""What the keyboard does in the window under Wine: typed digits pick the first item that begins
with them (not the next item with the last digit, as the lists' own search would), and a pause
of half a second starts afresh."""

import time
import unittest

from wine_desktop import HOUR_LIST, MINUTE_LIST, WineTest, wait_for


class Keys(WineTest):
    def picked(self, list_id):
        return self.controls()[list_id]["state"]

    def test_typing_picks_the_item_that_begins_with_the_typed_digits(self):
        self.focus_hour_list()
        # Each run of keys typed as xdotool types, a few ms apart; a pause of 0.8 s between runs.
        runs = [(HOUR_LIST, ["03"], 3), (HOUR_LIST, ["22"], 22), (MINUTE_LIST, ["23"], 23),
                (MINUTE_LIST, ["5", "9"], 59), (MINUTE_LIST, ["0"], 0)]
        current = HOUR_LIST
        for list_id, keys, expected in runs:
            with self.subTest(keys=keys, expected=expected):
                if list_id != current:
                    self.xdo("key", "Tab")
                    wait_for(lambda: self.controls()[list_id]["focus"], what="the next list")
                    current = list_id
                time.sleep(0.8)
                for i, key in enumerate(keys):
                    if i:
                        time.sleep(0.15)  # well within the half second
                    self.xdo("type", "--delay", 30, key)
                wait_for(lambda: self.picked(list_id) == expected, timeout=5,
                         what=f"item {expected} picked")
                time.sleep(0.3)  # nothing comes after it
                self.assertEqual(self.picked(list_id), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
