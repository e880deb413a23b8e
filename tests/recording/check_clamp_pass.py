#!/usr/bin/python3
"""A recording of the real four-cell clamp pass fed crafted ADC words and timer counts through
the recorder bus: every value in the file is what the board layer makes of those words,
computed here independently (the scan's scaling, the timer's wrap, the DAC's limits), to the
last bit.

usage: check_clamp_pass.py CLAMP_PASS_RECORDING_PROGRAM WORK_DIR
"""
import json
import math
import os
import subprocess
import sys
import unittest

import h5py
import numpy as np

PROGRAM, WORK = sys.argv[1:3]
del sys.argv[1:3]

SECONDS_PER_COUNT = 2.5e-7
COUNTER_PERIOD = 0.016384


def dac_count(value):
    if not math.isfinite(value):
        return 0
    if value >= 2048.0:
        return 2047
    if value <= -2049.0:
        return -2048
    return int(value)  # toward zero


class ClampPassRecording(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        cls.path = os.path.join(WORK, "clamp-pass.h5")
        crafted = os.path.join(WORK, "clamp-pass.json")
        for p in (cls.path, crafted):
            if os.path.exists(p):
                os.remove(p)
        subprocess.run([PROGRAM, cls.path, crafted], check=True)
        with open(crafted) as f:
            cls.c = json.load(f)
        cls.f = h5py.File(cls.path, "r")

    @classmethod
    def tearDownClass(cls):
        cls.f.close()

    def test_every_pass_is_a_row(self):
        self.assertEqual(self.f["t"].shape, (self.c["passes"],))
        self.assertEqual(self.f["V"].shape, (self.c["passes"], 4))
        self.assertEqual(self.f.attrs["backend"], "board at 0x320")

    def test_time_and_segments_from_the_timer_counts(self):
        t_prev, loop, t, dt = 0.0, 0.0, [], []
        for ticks in self.c["ticks"]:
            now = (ticks % 65536) * SECONDS_PER_COUNT
            step = now - t_prev
            if step < 0.0:
                step = step + COUNTER_PERIOD
            t_prev = now
            loop += step
            t.append(loop)
            dt.append(step)
        np.testing.assert_array_equal(self.f["t"][:], np.array(t))  # the clock began at 0
        np.testing.assert_array_equal(self.f["dt"][:], np.array(dt, dtype=np.float32))
        seg = self.f["segment"][:]
        k = self.c["second_segment"]
        self.assertEqual(len(set(seg[:k])), 1)
        self.assertEqual(len(set(seg[k:])), 1)
        self.assertEqual(seg[k], seg[0] + 1)

    def test_potentials_from_the_adc_words(self):
        g, vpc = self.c["amp_gain"], self.c["volts_per_count"]
        v = np.array([[((1.0 / g) * vpc * raw) * 0.0625 for raw in row] for row in self.c["raw"]])
        np.testing.assert_array_equal(self.f["V"][:], (v * 1e3).astype(np.float32))

    def test_commands_counts_and_flags(self):
        i, dac, flags = self.f["I"][:], self.f["dac"][:], self.f["flags"][:]
        k2 = self.c["second_segment"]
        out_gain = self.c["out_gain"]
        amps = {2: self.c["source_amps"], 3: self.c["saturating_amps"]}
        for cell, a in amps.items():
            np.testing.assert_array_equal(i[:, cell], np.float32(a * 1e9))
            self.assertTrue((dac[:, cell] == dac_count(a * 1e8 * 2047.0 * out_gain)).all())
        self.assertTrue((dac[:, 3] == 2047).all())
        self.assertTrue((flags[:, 3] == 2).all())  # DAC saturated, always
        self.assertTrue((flags[:, 2] == 0).all())
        # Cell 0: no command in the first segment, not a number in the second (count 0).
        self.assertTrue((i[:k2, 0] == 0).all())
        self.assertTrue(np.isnan(i[k2:, 0]).all())
        self.assertTrue((dac[:, 0] == 0).all())
        self.assertTrue((flags[:k2, 0] == 0).all())
        self.assertTrue((flags[k2:, 0] == 4).all())
        # Cell 1: the ADC at full scale every 50th pass, and only then.
        full = np.array([row[1] == 0x7FF0 for row in self.c["raw"]])
        np.testing.assert_array_equal(flags[:, 1] & 1 != 0, full)

    def test_events(self):
        kinds = [k.decode() for k in self.f["events"]["kind"]]
        self.assertEqual(kinds, ["recording_started", "start_update", "start_update",
                                 "stop_reset_out", "recording_stopped"])
        t = self.f["events"]["t"][:]
        self.assertEqual(t[2], self.f["t"][self.c["second_segment"] - 1])
        self.assertEqual(sorted(self.f["settings"].keys()), ["0", "1", "2"])


if __name__ == "__main__":
    unittest.main()
