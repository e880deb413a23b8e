#!/usr/bin/python3
"""The README's half-centre experiment, unattended: Vireo4 on the simulated rig, headless, with
examples/half-centre.json, recording for 10 s. Checked on the file alone: cells 0 and 1 fire
bursts in alternation. The plot of the recording is kept as half-centre.png in WORK_DIR.

usage: check_half_centre.py VIREO4 SETTINGS_JSON PLOT_SCRIPT WORK_DIR
"""
import json
import os
import subprocess
import sys
import unittest

import h5py
import numpy as np

VIREO4, SETTINGS, PLOT, WORK = sys.argv[1:5]
del sys.argv[1:5]

SPIKE_UP_MV = -20.0  # a spike crosses this upwards ...
REARM_MV = -40.0  # ... and the detector re-arms below this
BURST_GAP_S = 0.25  # spikes closer than this belong to one burst
SETTLE_S = 2.0  # after Start/Update, before the rhythm is judged


def spike_times(t, v):
    """The first sample above SPIKE_UP_MV after a sample below REARM_MV, as the scope's
    detector in the experiment test counts spikes."""
    s = np.where(v > SPIKE_UP_MV, 1, np.where(v < REARM_MV, -1, 0))
    nz = np.flatnonzero(s)
    vals = s[nz]
    return t[nz[1:][(vals[1:] == 1) & (vals[:-1] == -1)]]


def bursts(spikes, t_from):
    out = []
    for s in spikes[spikes >= t_from]:
        if not out or s - out[-1][1] > BURST_GAP_S:
            out.append([s, s, 1])
        else:
            out[-1][1] = s
            out[-1][2] += 1
    return out[1:-1]  # the bursts cut by the ends of the record tell nothing


class HalfCentre(unittest.TestCase):
    def test_cells_0_and_1_burst_in_alternation(self):
        os.makedirs(WORK, exist_ok=True)
        path = os.path.join(WORK, "hc.h5")
        if os.path.exists(path):
            os.remove(path)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        run = subprocess.run([VIREO4, "--simulate", "--headless", "--settings", SETTINGS,
                              "--record", path, "--run", "10"],
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        # The file is refused the second time: an unattended run never overwrites.
        again = subprocess.run([VIREO4, "--simulate", "--headless", "--settings", SETTINGS,
                                "--record", path, "--run", "1"],
                               env=env, capture_output=True, text=True, timeout=120)
        self.assertNotEqual(again.returncode, 0)
        self.assertIn(path, again.stderr)

        with h5py.File(path, "r", swmr=True) as f:
            kinds = [k.decode() for k in f["events"]["kind"]]
            t_events = f["events"]["t"][:]
            self.assertEqual(kinds[0], "recording_started")
            self.assertEqual(kinds[-1], "recording_stopped")
            self.assertIn("start_update", kinds)
            self.assertIn("stop_reset_out", kinds)
            start = t_events[kinds.index("start_update")]
            stop = t_events[kinds.index("stop_reset_out")]
            self.assertGreater(stop - start, 9.0)
            self.assertEqual(f.attrs["sample_rate_hz"], 20000)
            self.assertEqual(f.attrs["backend"], "simulated rig")
            self.assertIn("rig", f["settings/0"].attrs)
            # Every snapshot is the panel as the settings file left it: what the file names,
            # in the settings-file format of the program that recorded.
            with open(SETTINGS, encoding="utf-8") as settings_file:
                wanted = json.load(settings_file)["controls"]
            for k in f["settings"]:
                panel = json.loads(f["settings"][k].attrs["panel"])
                self.assertEqual(panel["format"], "vireo-settings")
                self.assertEqual(panel["program"], "Vireo4")
                for name, text in wanted.items():
                    self.assertEqual(panel["controls"][name], text, f"settings/{k}: {name}")
            t = f["t"][:]
            v = f["V"][:, :2]
        self.assertGreater(len(t), 9 * 20000 * 0.9)  # 20 kHz for 10 s of clamping, near enough

        b = [bursts(spike_times(t, v[:, c]), start + SETTLE_S) for c in (0, 1)]
        for c in (0, 1):
            self.assertGreaterEqual(len(b[c]), 4, f"cell {c}: {b[c]}")
            for onset, _, n in b[c]:
                self.assertGreaterEqual(n, 3, f"cell {c}: burst at {onset:.2f} s")
        onsets = sorted([(x[0], c) for c in (0, 1) for x in b[c]])
        cells = [c for _, c in onsets]
        self.assertTrue(all(a != b_ for a, b_ in zip(cells, cells[1:])),
                        f"onsets not alternating: {onsets}")
        both = sum(max(0.0, min(x[1], y[1]) - max(x[0], y[0])) for x in b[0] for y in b[1])
        active = sum(x[1] - x[0] for c in (0, 1) for x in b[c]) - both
        self.assertLess(both / active, 0.05)

        png = os.path.join(WORK, "half-centre.png")
        subprocess.run(["/usr/bin/python3", PLOT, path, "-o", png, "--cells", "0,1"],
                       check=True, stdout=subprocess.DEVNULL)
        self.assertGreater(os.path.getsize(png), 10000)


if __name__ == "__main__":
    unittest.main()
