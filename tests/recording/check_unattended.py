#!/usr/bin/python3
"""Unattended runs of the real program on the simulated rig, with no display at all:
--record with --run finishes a file and exits 0; an existing file is refused with a message
and a non-zero exit; SIGTERM in the middle closes the program as its window's close does,
with the recording finished; --headless alone is refused.

usage: check_unattended.py VIREO4 WORK_DIR
"""
import os
import signal
import subprocess
import sys
import time
import unittest

import h5py

VIREO4, WORK = sys.argv[1:3]
del sys.argv[1:3]

# No display, and no platform chosen for it: --headless must see to that itself.
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM",
                                                         "WAYLAND_DISPLAY")}


def fresh(name):
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, name)
    if os.path.exists(path):
        os.remove(path)
    return path


def vireo4(*args, timeout=120):
    return subprocess.run([VIREO4, "--simulate", "--headless", *args], env=ENV,
                          capture_output=True, text=True, timeout=timeout)


def kinds(f):
    return [k.decode() for k in f["events"]["kind"]]


def realtime_granted():
    """Whether the program will be granted real-time here: root (as in CI) with a CPU to
    spare for the window."""
    return os.geteuid() == 0 and len(os.sched_getaffinity(0)) > 1


class UnattendedRun(unittest.TestCase):
    def check_scheduling(self, a):
        """The root attributes tell how the clamp loop was scheduled, consistently."""
        text, policy = a["clamp_scheduling"], a["clamp_policy"]
        priority, cpu, locked = a["clamp_priority"], a["clamp_cpu"], a["memory_locked"]
        if policy == "SCHED_FIFO":
            self.assertTrue(1 <= priority <= 98)
            self.assertIn(cpu, os.sched_getaffinity(0))
            lock = "memory locked" if locked else "memory not locked"
            self.assertEqual(text, f"SCHED_FIFO {priority} on CPU {cpu}, {lock}")
            self.assertTrue(0 <= a["clamp_rest_us_per_ms"] <= 250)
        else:
            self.assertEqual(policy, "SCHED_OTHER")
            self.assertTrue(text.startswith("normal scheduling"), text)
            self.assertEqual((priority, cpu, locked, a["clamp_rest_us_per_ms"]), (0, -1, 0, 0))

    def test_the_recording_keeps_the_scheduling_the_options_chose(self):
        cases = [(["--no-realtime"], "normal scheduling: --no-realtime")]
        if realtime_granted():
            cases.append((["--rt-priority", "42", "--cpu", "0"],
                          "SCHED_FIFO 42 on CPU 0, memory locked"))
        for options, expected in cases:
            with self.subTest(options=options):
                path = fresh("scheduling.h5")
                run = vireo4(*options, "--record", path, "--run", "1")
                self.assertEqual(run.returncode, 0, run.stderr)
                with h5py.File(path, "r") as f:
                    self.assertEqual(f.attrs["clamp_scheduling"], expected)
                    self.check_scheduling(f.attrs)
                    self.assertNotIn("realtime_refused", kinds(f))

    def test_record_and_run_finish_the_file_then_refuse_to_overwrite_it(self):
        path = fresh("run.h5")
        run = vireo4("--record", path, "--run", "2")
        self.assertEqual(run.returncode, 0, run.stderr)
        # The hidden windows' hints are not news to anyone reading an unattended run's log.
        self.assertNotIn("This plugin does not support", run.stderr)
        with h5py.File(path, "r") as f:  # closed properly: no reader mode needed
            self.assertEqual(f.attrs["program"], "Vireo4")
            self.assertEqual(f.attrs["backend"], "simulated rig")
            self.assertEqual(f.attrs["sample_rate_hz"], 20000)
            self.check_scheduling(f.attrs)
            k = kinds(f)
            self.assertEqual(k, ["recording_started", "start_update", "stop_reset_out",
                                 "recording_stopped"])
            t_events = f["events"]["t"][:]
            self.assertGreater(t_events[2] - t_events[1], 1.5)  # clamped about 2 s
            self.assertGreater(f["t"].shape[0], 1000)
            self.assertTrue((f["segment"][:] == f["segment"][0]).all())
            # A snapshot at the start and one at Start/Update, each with the rig's knobs.
            self.assertEqual(sorted(f["settings"].keys()), ["0", "1"])
            self.assertIn("bias_nA", f["settings/1"].attrs["rig"])
        size = os.path.getsize(path)
        again = vireo4("--record", path, "--run", "1")
        self.assertNotEqual(again.returncode, 0)
        self.assertIn(f"{path} exists already", again.stderr)
        self.assertEqual(os.path.getsize(path), size)

    def test_sigterm_closes_the_program_and_finishes_the_recording(self):
        path = fresh("terminated.h5")
        proc = subprocess.Popen([VIREO4, "--simulate", "--headless", "--record", path,
                                 "--run", "60"], env=ENV, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(path) and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(1.0)
            proc.send_signal(signal.SIGTERM)
            _, err = proc.communicate(timeout=30)
        finally:
            proc.kill()
        # An unattended run cut short did not do what it was asked: not 0, and it says why.
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn("SIGTERM", err)
        with h5py.File(path, "r") as f:
            self.assertEqual(kinds(f)[-1], "recording_stopped")

    def test_headless_needs_run(self):
        run = subprocess.run([VIREO4, "--simulate", "--headless"], env=ENV,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--headless needs --run", run.stderr)


if __name__ == "__main__":
    unittest.main()
