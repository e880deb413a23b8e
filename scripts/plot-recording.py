#!/usr/bin/python3
"""A picture of a Vireo recording: per cell the membrane potential (mV) and the command
current (nA) over loop time (s), the loop events marked, and the stretches where the ADC was
at full scale, the DAC saturated or the command not a number shaded.

usage: plot-recording.py FILE.h5 [-o FILE.png] [--from S] [--to S] [--cells 0,1]

Works on a recording that is still being written, and on one cut off by a crash.
"""
import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")
import h5py  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

# Beyond this many samples per trace, each pixel column gets the min and max of its stretch:
# spikes stay visible, the picture stays quick.
MAX_POINTS = 4000

EVENT_COLOURS = {
    "recording_started": "tab:green",
    "recording_stopped": "tab:green",
    "start_update": "tab:blue",
    "stop_reset_out": "tab:red",
    "base_address_change": "tab:purple",
    "loop_paused": "tab:gray",
    "loop_resumed": "tab:gray",
    "drops": "tab:orange",
    "recorder_error": "black",
    "realtime_refused": "tab:red",
}


def envelope(t, y):
    """Min and max of y over MAX_POINTS / 2 stretches of t, interleaved, so a line through
    them draws every excursion."""
    n = len(t)
    if n <= MAX_POINTS:
        return t, y
    bins = MAX_POINTS // 2
    edges = np.linspace(0, n, bins + 1).astype(int)
    starts = edges[:-1]
    lo = np.minimum.reduceat(y, starts)
    hi = np.maximum.reduceat(y, starts)
    tt = np.repeat(t[starts], 2)
    yy = np.empty(2 * bins, dtype=y.dtype)
    yy[0::2] = lo
    yy[1::2] = hi
    return tt, yy


def flagged_spans(t, flags, min_width):
    """(start, width) of the runs of rows whose flags are set, runs closer than min_width
    merged and each at least min_width wide, so a single flagged pass still shows."""
    on = flags != 0
    if not on.any():
        return []
    edges = np.flatnonzero(np.diff(np.concatenate(([0], on.astype(np.int8), [0]))))
    starts = t[edges[0::2]]
    ends = t[np.minimum(edges[1::2], len(t) - 1)]
    merged = []
    for a, b in zip(starts, ends):
        if merged and a - merged[-1][1] < min_width:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    return [(a, max(b - a, min_width)) for a, b in merged]


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("file", help="the recording (.h5)")
    p.add_argument("-o", "--output", help="the picture (.png); default: FILE with .png")
    p.add_argument("--from", dest="t_from", type=float, default=None, help="start, s")
    p.add_argument("--to", dest="t_to", type=float, default=None, help="end, s")
    p.add_argument("--cells", default=None, help="cells to show, e.g. 0,1 (default: all)")
    return p.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    out = args.output or os.path.splitext(args.file)[0] + ".png"
    try:
        f = h5py.File(args.file, "r", swmr=True)
    except OSError as e:
        sys.exit(f"plot-recording: cannot open {args.file}: {e}")
    with f:
        if f.attrs.get("format") != "vireo-recording":
            sys.exit(f"plot-recording: {args.file} is not a Vireo recording")
        cells_in_file = int(f.attrs["cells"])
        if args.cells:
            try:
                cells = [int(c) for c in args.cells.split(",")]
            except ValueError:
                sys.exit(f"plot-recording: --cells wants numbers like 0,1, not {args.cells}")
            bad = [c for c in cells if not 0 <= c < cells_in_file]
            if bad:
                sys.exit(f"plot-recording: the recording has cells 0 to {cells_in_file - 1}")
        else:
            cells = list(range(cells_in_file))
        t = f["t"][:]
        n = len(t)
        lo = 0 if args.t_from is None else int(np.searchsorted(t, args.t_from, "left"))
        hi = n if args.t_to is None else int(np.searchsorted(t, args.t_to, "right"))
        t = t[lo:hi]
        v = f["V"][lo:hi, :] if hi > lo else np.zeros((0, cells_in_file), np.float32)
        i = f["I"][lo:hi, :] if hi > lo else np.zeros((0, cells_in_file), np.float32)
        flags = f["flags"][lo:hi, :] if hi > lo else np.zeros((0, cells_in_file), np.uint8)
        events = f["events"][:]
        program = f.attrs.get("program", "")
        created = f.attrs.get("created_utc", "")
        backend = f.attrs.get("backend", "")
        rate = int(f.attrs.get("sample_rate_hz", 0))

    t0 = args.t_from if args.t_from is not None else 0.0
    t1 = args.t_to if args.t_to is not None else (t[-1] if len(t) else 1.0)
    if t1 <= t0:
        t1 = t0 + 1e-3
    fig, axes = plt.subplots(2 * len(cells), 1, sharex=True,
                             figsize=(12, 2.2 * 2 * len(cells) + 0.6), squeeze=False)
    axes = axes[:, 0]
    for row, c in enumerate(cells):
        ax_v, ax_i = axes[2 * row], axes[2 * row + 1]
        if len(t):
            ax_v.plot(*envelope(t, v[:, c]), lw=0.6, color="tab:blue")
            ax_i.plot(*envelope(t, i[:, c]), lw=0.6, color="tab:red")
        ax_v.set_ylabel(f"cell {c}\nV (mV)")
        ax_i.set_ylabel(f"cell {c}\nI (nA)")
        spans = flagged_spans(t, flags[:, c], (t1 - t0) / 1000) if len(t) else []
        for ax in (ax_v, ax_i):
            ax.broken_barh(spans, (0, 1), transform=ax.get_xaxis_transform(),
                           color="tab:orange", alpha=0.25, lw=0)
    seen = set()
    for e in events:
        kind = e["kind"].decode()
        if not t0 <= e["t"] <= t1:
            continue
        colour = EVENT_COLOURS.get(kind, "black")
        for ax in axes:
            ax.axvline(e["t"], color=colour, lw=0.8, ls="--",
                       label=kind if ax is axes[0] and kind not in seen else None)
        seen.add(kind)
    if seen:
        axes[0].legend(loc="upper right", fontsize="small", ncol=3)
    axes[-1].set_xlabel("loop time since the recording began (s)")
    axes[-1].set_xlim(t0, t1)
    rate_text = "every pass" if rate == 0 else f"{rate / 1000:g} kHz"
    fig.suptitle(f"{os.path.basename(args.file)}: {program}, {backend}, {rate_text}, "
                 f"{created}; shaded: ADC full scale, DAC saturated or command not a number",
                 fontsize="small")
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    print(out)


if __name__ == "__main__":
    main(sys.argv[1:])
