#!/usr/bin/python3
"""A recording made from crafted passes, read back by h5py: the layout of a Vireo recording,
its units, and every value exactly as the recorder was given it (converted to mV, nA, s).

And the picture of it that scripts/plot-recording.py draws.

usage: check_layout.py CRAFTED_RECORDING_PROGRAM PLOT_SCRIPT WORK_DIR
"""
import datetime
import json
import os
import subprocess
import sys
import unittest

import h5py
import numpy as np

PROGRAM = sys.argv.pop(1)
PLOT = sys.argv.pop(1)
WORK = sys.argv.pop(1)


class CraftedRecording(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        cls.path = os.path.join(WORK, "crafted.h5")
        fed_path = os.path.join(WORK, "crafted-fed.json")
        for p in (cls.path, fed_path):
            if os.path.exists(p):
                os.remove(p)
        subprocess.run([PROGRAM, cls.path, fed_path], check=True)
        with open(fed_path) as f:
            cls.fed = json.load(f)
        cls.rows = np.array(cls.fed["rows"], dtype=np.float64)
        cls.f = h5py.File(cls.path, "r", swmr=True)

    @classmethod
    def tearDownClass(cls):
        cls.f.close()

    def test_root_attributes(self):
        a = self.f.attrs
        self.assertEqual(a["format"], "vireo-recording")
        self.assertEqual(a["format_version"], 1)
        self.assertEqual(a["program"], "Vireo4")
        self.assertEqual(a["program_version"], "9.8.7")
        self.assertEqual(a["backend"], "simulated rig")
        self.assertEqual(a["cells"], 4)
        self.assertEqual(a["sample_rate_hz"], 0)
        self.assertEqual(a["clamp_scheduling"], "SCHED_FIFO 80 on CPU 1, memory locked")
        self.assertEqual(a["clamp_policy"], "SCHED_FIFO")
        self.assertEqual((a["clamp_priority"], a["clamp_cpu"], a["memory_locked"],
                          a["clamp_rest_us_per_ms"]), (80, 1, 1, 60))
        created = datetime.datetime.fromisoformat(a["created_utc"].replace("Z", "+00:00"))
        self.assertEqual(created.utcoffset(), datetime.timedelta(0))
        self.assertLess(abs(datetime.datetime.now(datetime.timezone.utc) - created),
                        datetime.timedelta(minutes=5))

    def test_datasets_types_shapes_units(self):
        n, cells = len(self.rows), self.fed["cells"]
        expected = {
            "t": (np.float64, (n,), "s"),
            "dt": (np.float32, (n,), "s"),
            "segment": (np.uint32, (n,), "1"),
            "V": (np.float32, (n, cells), "mV"),
            "I": (np.float32, (n, cells), "nA"),
            "dac": (np.int16, (n, cells), "count"),
            "flags": (np.uint8, (n, cells), "1"),
        }
        for name, (dtype, shape, units) in expected.items():
            with self.subTest(name):
                d = self.f[name]
                self.assertEqual(d.dtype, np.dtype(dtype))
                self.assertEqual(d.shape, shape)
                self.assertEqual(d.attrs["units"], units)
                self.assertIsNotNone(d.chunks)  # chunked
                self.assertIsNone(d.maxshape[0])  # extendable
        self.assertIn("units", self.f["events"].attrs)

    def test_values_exactly(self):
        r, cells, origin = self.rows, self.fed["cells"], self.fed["origin"]
        np.testing.assert_array_equal(self.f["t"][:], r[:, 0] - origin)
        np.testing.assert_array_equal(self.f["dt"][:], r[:, 1].astype(np.float32))
        np.testing.assert_array_equal(self.f["segment"][:], r[:, 2].astype(np.uint32))
        per_cell = r[:, 3:].reshape(len(r), cells, 4)
        np.testing.assert_array_equal(self.f["V"][:], (per_cell[:, :, 0] * 1e3).astype(np.float32))
        np.testing.assert_array_equal(self.f["I"][:], (per_cell[:, :, 1] * 1e9).astype(np.float32))
        np.testing.assert_array_equal(self.f["dac"][:], per_cell[:, :, 2].astype(np.int16))
        np.testing.assert_array_equal(self.f["flags"][:], per_cell[:, :, 3].astype(np.uint8))
        # The crafted flags visit every bit; the file keeps them as they came.
        self.assertEqual(set(np.unique(self.f["flags"][:])), set(range(8)))

    def test_events(self):
        ev = self.f["events"][:]
        kinds = [k.decode() for k in ev["kind"]]
        fed = self.fed["events"]
        self.assertEqual(kinds, ["recording_started"] + [e["kind"] for e in fed]
                         + ["recording_stopped"])
        origin = self.fed["origin"]
        np.testing.assert_array_equal(
            ev["t"], [0.0] + [e["loop_time"] - origin for e in fed]
            + [self.fed["stop_time"] - origin])
        self.assertEqual([d.decode() for d in ev["detail"][1:-1]], [e["detail"] for e in fed])
        walls = [datetime.datetime.fromisoformat(w.decode().replace("Z", "+00:00"))
                 for w in ev["wall_utc"]]
        self.assertEqual(walls, sorted(walls))

    def test_settings_snapshots(self):
        s = self.f["settings"]
        self.assertEqual(sorted(s.keys()), ["0", "1"])
        self.assertEqual(s["0"].attrs["t"], 0.0)
        self.assertEqual(s["0"].attrs["panel"], self.fed["panel"][0])
        self.assertEqual(s["0"].attrs["rig"], self.fed["rig"])
        start_update = next(e for e in self.fed["events"] if e["kind"] == "start_update")
        self.assertEqual(s["1"].attrs["t"], start_update["loop_time"] - self.fed["origin"])
        self.assertEqual(s["1"].attrs["panel"], self.fed["panel"][1])
        self.assertEqual(json.loads(s["1"].attrs["panel"])["fields"]["C0_1_G_syn"], "650")

    def test_plot(self):
        cases = [("all.png", []), ("window.png", ["--from", "0.01", "--to", "0.03"]),
                 ("cells.png", ["--cells", "1,3"])]
        for name, extra in cases:
            with self.subTest(name):
                png = os.path.join(WORK, name)
                if os.path.exists(png):
                    os.remove(png)
                subprocess.run(["/usr/bin/python3", PLOT, self.path, "-o", png] + extra,
                               check=True, stdout=subprocess.DEVNULL)
                with open(png, "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        bad = subprocess.run(["/usr/bin/python3", PLOT, self.path, "--cells", "7"],
                             capture_output=True, text=True)
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn("cells 0 to 3", bad.stderr)


if __name__ == "__main__":
    unittest.main()
