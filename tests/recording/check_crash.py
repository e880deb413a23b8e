#!/usr/bin/python3
"""A recording read while it grows, and a recording cut off by SIGKILL: both open in h5py and
hold every row up to the writer's last flush, each row the pass that was fed.

usage: check_crash.py RECORD_UNTIL_KILLED_PROGRAM WORK_DIR
"""
import os
import signal
import subprocess
import sys
import time
import unittest

import h5py
import numpy as np

PROGRAM = sys.argv.pop(1)
WORK = sys.argv.pop(1)


def crafted_v(k, cells=4):
    """/V of crafted pass k (tests/recording/recording_test_support.h), mV as float32."""
    k = np.asarray(k, dtype=np.float64)
    v = [-0.070 + 0.001 * c + 1e-6 * (k % 997) for c in range(cells)]
    return (np.stack(v, axis=1) * 1e3).astype(np.float32)


class KilledRecording(unittest.TestCase):
    def check_rows(self, f, at_least):
        n = f["t"].shape[0]
        self.assertGreaterEqual(n, at_least)
        k = np.arange(n)
        np.testing.assert_array_equal(f["V"][:n], crafted_v(k))
        np.testing.assert_allclose(f["t"][:n], (k + 1) * 20e-6, rtol=1e-12)
        return n

    def test_reader_follows_then_kill_9_keeps_every_flushed_row(self):
        os.makedirs(WORK, exist_ok=True)
        path = os.path.join(WORK, "killed.h5")
        if os.path.exists(path):
            os.remove(path)
        proc = subprocess.Popen([PROGRAM, path], stdout=subprocess.PIPE, text=True)
        try:
            def next_flush():
                line = proc.stdout.readline()
                self.assertTrue(line.startswith("flushed "), line)
                return int(line.split()[1])

            flushed = next_flush()
            # A reader opens the file while it is written and sees it grow.
            with h5py.File(path, "r", swmr=True) as f:
                first = self.check_rows(f, flushed)
                deadline = time.monotonic() + 10
                grown = first
                while grown == first and time.monotonic() < deadline:
                    time.sleep(0.05)
                    for name in ("t", "V"):
                        f[name].refresh()
                    grown = f["t"].shape[0]
                self.assertGreater(grown, first)
                self.check_rows(f, grown)
            for _ in range(3):
                flushed = next_flush()
            proc.send_signal(signal.SIGKILL)
        finally:
            proc.kill()
            proc.wait()
        self.assertEqual(proc.returncode, -signal.SIGKILL)
        with h5py.File(path, "r", swmr=True) as f:
            n = self.check_rows(f, flushed)
            self.assertGreater(n, 0)
            kinds = [k.decode() for k in f["events"]["kind"]]
            self.assertEqual(kinds[0], "recording_started")
            self.assertNotIn("recording_stopped", kinds)


if __name__ == "__main__":
    unittest.main()
