#!/usr/bin/env python3
"""End-to-end runs of the real programs on the simulated rig, in a real X server.

Each check starts its own Xvfb, starts `Vireo4 --simulate` or `Vireo2 --simulate` in it, and
works the window as an operator would: real X clicks (xdotool) on Start/Update, Stop/Reset Out
and the HH block's On/Off button, typing into its fields. It then verifies what the operator
would see, from screenshots (the status window red while clamping, the HH panel yellow) and
from the program's test aids (off unless set in the environment):
  VIREO_STATUS_LOG     every state of the status window, as JSON lines;
  VIREO_RIG_TRACE      the virtual cells' potentials and commands, ten times a second of rig
                       time;
  VIREO_MONITOR_TRACE  the Loop monitor's state and pace line, warnings and traced columns,
                       once a second.
The control positions come from panel_geometry, which builds the same window with the
program's own layout code; the window's place on the screen comes from X. The screen is a
1920 x 1080 one: every window must be visible at once, none over another.

The Vireo4 run keeps both cores busy (stress-ng) while Start/Update and Update program the
board's timer: the timer's wait must not give up on a board that works.

The windows checks measure the windows' outer sizes with `xwininfo -frame`, without a window
manager (the client area a classic frame would leave) and under one (openbox or twm), and
open the About box. The layout check starts a program under a window manager on the 1920 x
1080 screen: its three windows, frames included, must end up side by side, wholly on it.

  vireo_e2e.py cli      --program BIN --name Vireo4 --version 1.1
  vireo_e2e.py vireo4   --program BIN --geometry TOOL --out DIR
  vireo_e2e.py vireo2   --program BIN --geometry TOOL --out DIR
  vireo_e2e.py windows4 --program BIN --geometry TOOL --out DIR [--wm none|openbox|twm]
  vireo_e2e.py windows2 --program BIN --geometry TOOL --out DIR [--wm none|openbox|twm]
  vireo_e2e.py board    --program BIN --name Vireo4 --out DIR   (no --simulate, no board)
  vireo_e2e.py layout   --program BIN --name Vireo4 --out DIR --wm openbox|twm
  vireo_e2e.py half-centre --program BIN --geometry TOOL --out DIR --settings FILE

Screenshots (PNG) go to DIR. Every wait has a timeout; every process started here is ended
here (and dies with this script if it is killed).
"""

import argparse
import contextlib
import ctypes
import ctypes.util
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1920, 1080  # a common desk screen: everything must fit on it
# The windows checks' screen: room beside the centred main window for the side windows, so the
# main window stays where it centred itself.
WIDE_W, WIDE_H = 3000, 1200
STEP_TIMEOUT_S = 20
TOTAL_TIMEOUT_S = 200

RED = (255, 0, 0)
YELLOW = (255, 255, 0)

CLAMPING = ["Dynamic Clamping...", "New parameters? -> change and press Start/Update"]
DISCONNECTED = ["Disconnected...", "Configure the parameters and press Start/Update."]
# The rest currents of Vireo4's hold loop, cells 0-3.
HOLD_CURRENTS_NA = (0.072, -0.190, -0.077, -0.459)
GOOD_NEWS = "Good News: Digidata 1200A board found!!!"
DEMUX = "Turn on the Analog Demux and press Stop/Reset Out"
TIMER_SILENT = "the board's timer did not respond"

# Where no window manager draws a frame, a form's client area is what a classic frame would
# leave of its designed outer size: 4-pixel borders and a 19-pixel caption.
CLASSIC_FRAME = (4, 23, 4, 4)  # left, top, right, bottom
# The About box: outer size and the place of its frame, as designed; its panel in its client
# area; its OK button.
ABOUT_OUTER = (309, 240)
ABOUT_AT = (481, 358)
ABOUT_PANEL = (8, 8, 281, 161)
ABOUT_OK = (112, 180, 75, 25)


class Failure(Exception):
    pass


def log(message):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", flush=True)


# ---- processes ---------------------------------------------------------------------------

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A child of this script must not outlive it, even when ctest kills it on a timeout.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setpgrp()


def run(cmd, timeout=STEP_TIMEOUT_S, env=None, check=True):
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env,
                            preexec_fn=_die_with_parent)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(cmd)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def stop_process(proc, grace_s=5.0):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=grace_s)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(timeout=grace_s)


class Xvfb:
    """A private X server on a free display number (Xvfb -displayfd picks it)."""

    def __init__(self, size=(SCREEN_W, SCREEN_H)):
        self.size = size

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-dpi", "96", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            preexec_fn=_die_with_parent)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_fd], [], [], left)[0]:
                os.close(read_fd)
                stop_process(self.proc)
                raise Failure("Xvfb did not report its display number")
            chunk = os.read(read_fd, 16)
            if not chunk:
                os.close(read_fd)
                raise Failure(f"Xvfb ended: {self.proc.stderr.read().decode(errors='replace')}")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        log(f"Xvfb on display {self.display}")
        return self

    def __exit__(self, *exc):
        stop_process(self.proc)


class WindowManager:
    """openbox or twm on the display, or nothing ("none")."""

    def __init__(self, kind, display):
        self.kind, self.display, self.proc = kind, display, None

    def __enter__(self):
        if self.kind == "none":
            return self
        cmd = {"openbox": ["openbox", "--sm-disable"], "twm": ["twm"]}[self.kind]
        self.proc = subprocess.Popen(cmd, env=dict(os.environ, DISPLAY=self.display),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=_die_with_parent)
        # It takes over the root window within a moment; the checks then wait for it to frame
        # each window they look at.
        time.sleep(1.0)
        if self.proc.poll() is not None:
            raise Failure(f"{self.kind} ended at once ({self.proc.returncode})")
        log(f"{self.kind} manages {self.display}")
        return self

    def __exit__(self, *exc):
        stop_process(self.proc)


class CpuLoad:
    """stress-ng on every core for a few seconds: the window thread has to fight for a CPU."""

    def __init__(self, seconds):
        self.seconds = seconds

    def __enter__(self):
        self.proc = subprocess.Popen(
            ["stress-ng", "--cpu", "0", "--timeout", f"{self.seconds}s", "--quiet"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        time.sleep(0.3)  # its workers are spinning
        log(f"stress-ng on every core for {self.seconds} s")
        return self

    def __exit__(self, *exc):
        stop_process(self.proc)


# ---- X: windows, clicks, keys, screenshots -----------------------------------------------

class X:
    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def xdotool(self, *args, timeout=STEP_TIMEOUT_S):
        return run(["xdotool", *args], timeout=timeout, env=self.env).stdout

    def find_window(self, title):
        pattern = "^" + title.replace(".", "\\.") + "$"
        try:
            out = self.xdotool("search", "--sync", "--onlyvisible", "--name", pattern)
        except subprocess.TimeoutExpired:
            raise Failure(f"no window titled {title!r} within {STEP_TIMEOUT_S} s")
        return int(out.split()[0])

    def geometry(self, window):
        # xwininfo's absolute place: right under a window manager too, where xdotool's
        # counts the frame's offset twice.
        return self.xwininfo(window)

    def frame_of(self, window):
        """The window manager's frame round a window: its ancestor just below the root (the
        window itself where nothing reparented it)."""
        while True:
            out = run(["xwininfo", "-tree", "-id", str(window)], env=self.env).stdout
            root = parent = None
            for line in out.splitlines():
                line = line.strip()
                if line.startswith("Root window id:"):
                    root = int(line.split()[3], 16)
                elif line.startswith("Parent window id:"):
                    parent = int(line.split()[3], 16)
            if parent is None or parent == root:
                return window
            window = parent

    def xwininfo(self, window, frame=False):
        """Absolute place and size of the window, or of its frame (xwininfo -frame on the
        window manager's decoration round it; the window itself where there is none)."""
        target = self.frame_of(window) if frame else window
        out = run(["xwininfo", "-id", str(target), *(["-frame"] if frame else [])],
                  env=self.env).stdout
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                       "Border width"):
                values[key] = int(value)
        # A frame's X border (twm draws one) is part of what the frame takes.
        border = values["Border width"] if frame else 0
        return (values["Absolute upper-left X"] - border, values["Absolute upper-left Y"] - border,
                values["Width"] + 2 * border, values["Height"] + 2 * border)

    def visible_windows(self, title):
        pattern = "^" + title.replace(".", "\\.") + "$"
        result = run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=self.env,
                     check=False)
        return [int(w) for w in result.stdout.split()]

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")

    def type_into(self, x, y, text):
        # As a user would: click the field, select what is there, type over it.
        self.click(x, y)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "30", "--", text)

    def close(self, window):
        """Asks the window to close the way a window manager's close button does."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 24)]  # XEvent is a union of 24 longs

        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise Failure("cannot open the X display to close the window")
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = window
            event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            event.data[1] = 0  # CurrentTime
            x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

    def screenshot(self, path):
        run(["import", "-window", "root", path], env=self.env)
        return Picture(path)


class Picture:
    """A screenshot, readable pixel by pixel (ImageMagick converts it to PPM for us)."""

    def __init__(self, path):
        self.path = path
        self._pixels = None

    def _load(self):
        path = self.path
        raw = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                             timeout=STEP_TIMEOUT_S, check=True,
                             preexec_fn=_die_with_parent).stdout
        magic, width, height, maxval = raw.split(maxsplit=4)[:4]
        if magic != b"P6" or maxval != b"255":
            raise Failure(f"unexpected screenshot format from {path}")
        self.width, self.height = int(width), int(height)
        self._pixels = raw[-self.width * self.height * 3:]

    def at(self, x, y):
        if self._pixels is None:
            self._load()
        k = (y * self.width + x) * 3
        return tuple(self._pixels[k:k + 3])

    def share(self, rect, colour, tolerance=10):
        """The fraction of the pixels in rect (x, y, w, h) within tolerance of colour."""
        x0, y0, w, h = rect
        hits = total = 0
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                total += 1
                p = self.at(x, y)
                hits += all(abs(p[i] - colour[i]) <= tolerance for i in range(3))
        return hits / max(total, 1)

    def commonest(self, rect, step=7):
        x0, y0, w, h = rect
        counts = {}
        for y in range(y0, y0 + h, step):
            for x in range(x0, x0 + w, step):
                p = self.at(x, y)
                counts[p] = counts.get(p, 0) + 1
        return max(counts, key=counts.get)

    def crop(self, rect, path):
        x, y, w, h = rect
        run(["convert", self.path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", path])


# ---- the program under test ---------------------------------------------------------------

class Program:
    def __init__(self, binary, x, workdir, name, args=("--simulate",)):
        self.x, self.workdir, self.name = x, workdir, name
        self.status_log = os.path.join(workdir, f"{name}.status.jsonl")
        self.trace = os.path.join(workdir, f"{name}.rig.trace")
        self.monitor_trace = os.path.join(workdir, f"{name}.monitor.jsonl")
        self.output = os.path.join(workdir, f"{name}.out")
        env = dict(x.env, QT_QPA_PLATFORM="xcb", VIREO_STATUS_LOG=self.status_log,
                   VIREO_RIG_TRACE=self.trace, VIREO_MONITOR_TRACE=self.monitor_trace,
                   # No sound card in CI: the warning tone falls back to its silent wait.
                   ALSA_CONFIG_PATH="/nonexistent/vireo-e2e-no-alsa.conf")
        env.pop("QT_SCALE_FACTOR", None)
        # In the sanitizer build: the desktop libraries Qt loads under X (D-Bus, fontconfig)
        # keep a few allocations for the life of the process; they are not ours to free.
        suppressions = os.path.join(workdir, "lsan.supp")
        with open(suppressions, "w") as f:
            f.write("leak:libdbus-1.so\nleak:libfontconfig.so\n")
        env["LSAN_OPTIONS"] = ":".join(
            filter(None, [os.environ.get("LSAN_OPTIONS"), f"suppressions={suppressions}"]))
        self.out_file = open(self.output, "w")
        log(f"starting {binary} {' '.join(args)}")
        self.proc = subprocess.Popen([binary, *args], env=env, stdout=self.out_file,
                                     stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)

    def stop(self):
        stop_process(self.proc)
        self.out_file.close()

    def alive(self):
        if self.proc.poll() is not None:
            raise Failure(f"{self.name} ended with {self.proc.returncode}: {self.tail()}")

    def output_text(self):
        self.out_file.flush()
        with open(self.output, errors="replace") as f:
            return f.read()

    def tail(self):
        return self.output_text()[-2000:]

    # -- the status window, as the log tells it
    def status_entries(self):
        if not os.path.exists(self.status_log):
            return []
        with open(self.status_log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_status(self, lines, colour=None):
        def settled():
            entries = self.status_entries()
            return entries and entries[-1]["lines"] == lines and (
                colour is None or entries[-1]["colour"] == colour)
        wait_for(settled, f"status window {lines} {colour or ''}", self)
        return self.status_entries()[-1]

    # -- the rig, as the scope's trace tells it
    def trace_rows(self):
        rows, paces = [], []
        if not os.path.exists(self.trace):
            return rows, paces
        with open(self.trace) as f:
            for line in f:
                if not line.endswith("\n"):
                    break  # being written
                entry = json.loads(line)
                (paces if "pace" in entry else rows).append(entry)
        return rows, paces

    def window_of_trace(self, since_t, seconds, timeout=STEP_TIMEOUT_S):
        """Rows of rig time [since_t, since_t + seconds), once that much has been traced."""
        def enough():
            rows, _ = self.trace_rows()
            return rows and rows[-1]["t"] >= since_t + seconds
        wait_for(enough, f"{seconds} s of rig trace after t = {since_t:.2f}", self, timeout)
        rows, _ = self.trace_rows()
        return [r for r in rows if since_t <= r["t"] < since_t + seconds]

    def now(self):
        wait_for(lambda: self.trace_rows()[0], "the first rig trace line", self)
        return self.trace_rows()[0][-1]["t"]

    # -- the Loop monitor, as its trace tells it (one entry per pace refresh)
    def monitor_entries(self):
        if not os.path.exists(self.monitor_trace):
            return []
        with open(self.monitor_trace) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def wait_monitor(self, predicate, what):
        """The first monitor entry written from now on that satisfies predicate."""
        seen = len(self.monitor_entries())
        found = []

        def fresh():
            entries = self.monitor_entries()[seen:]
            found[:] = [e for e in entries if predicate(e)]
            return bool(found)
        wait_for(fresh, f"the Loop monitor: {what}", self)
        return found[0]


def wait_for(predicate, what, program=None, timeout=STEP_TIMEOUT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if program is not None:
            program.alive()
        if predicate():
            return
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}")


def check(condition, message):
    if not condition:
        raise Failure(message)
    log(f"ok: {message}")


def cell_summary(rows, cell):
    v = [r["v"][cell] for r in rows]
    return {"v_min": min(r["v_min"][cell] for r in rows),
            "v_max": max(r["v_max"][cell] for r in rows),
            "v_mean": sum(v) / len(v),
            "i_min": min(r["i_min"][cell] for r in rows),
            "i_max": max(r["i_max"][cell] for r in rows),
            "i_mean": sum(r["i"][cell] for r in rows) / len(rows),
            "loop": {r["loop"] for r in rows}}


def settled_rows(program):
    """A second of trace from half a second after now: the cells have followed the change."""
    return program.window_of_trace(program.now() + 0.5, 1.0)


def spiking(s):
    # A living regular-spiking cell: spikes overshoot 0 mV, and it repolarises well below.
    return s["v_max"] > 0.0 and s["v_min"] < -45.0


# ---- the checks ----------------------------------------------------------------------------

def load_geometry(tool, *what):
    out = run([tool, *what], env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    places = {}
    for line in out.splitlines():
        entry = json.loads(line)
        places[entry["name"]] = (entry["x"], entry["y"], entry["width"], entry["height"])
    return places


class Panel:
    """The main window on the screen: control rectangles in screen coordinates, where the
    window is at the moment they are asked for. The start-up's arrangement may still move the
    window after it first shows (beside the side windows, round a late frame); an operator
    aims at the button where it is now, and so does every click here."""

    def __init__(self, x, window, places):
        self.x, self.window, self.places = x, window, places

    @property
    def bounds(self):
        return self.x.geometry(self.window)

    def rect(self, name):
        if name not in self.places:
            raise Failure(f"no control named {name} in the window")
        left, top, _, _ = self.bounds
        cx, cy, w, h = self.places[name]
        return left + cx, top + cy, w, h

    def centre(self, name):
        x, y, w, h = self.rect(name)
        return x + w // 2, y + h // 2

    def click(self, name):
        log(f"click {name}")
        self.x.click(*self.centre(name))

    def type_into(self, name, text):
        log(f"type {text!r} into {name}")
        self.x.type_into(*self.centre(name), text)


def inset(rect, by):
    x, y, w, h = rect
    return x + by, y + by, w - 2 * by, h - 2 * by


def press_start_update(panel, program, under_load):
    """Start/Update, optionally with every core busy until the handler has written the
    clamping lines (it programs the board's timer on the way). The load then ends, and the
    cells get a second to recover from a loop that was starved of CPU, before anyone looks."""
    with CpuLoad(4) if under_load else contextlib.nullcontext():
        states = len(program.status_entries())
        panel.click("Vireo")
        wait_for(lambda: len(program.status_entries()) > states
                 and program.status_entries()[-1]["lines"] == CLAMPING,
                 "the clamping lines written by Start/Update", program)
    if under_load:
        time.sleep(1.0)


def check_outer_size(x, window, designed, wm, what):
    """The window's outer size is its designed one: a window manager's frame round the client
    area, or, with none, a client area a classic frame would leave. Returns the frame's and
    the client's (x, y, w, h) on the screen."""
    ow, oh = designed
    if wm == "none":
        left, top, right, bottom = CLASSIC_FRAME
        want_client = (ow - left - right, oh - top - bottom)
    sizes = {}

    def settled():
        sizes["frame"] = x.xwininfo(window, frame=True)
        sizes["client"] = x.xwininfo(window)
        if wm == "none":
            return sizes["client"][2:] == want_client
        return sizes["frame"][2:] == (ow, oh) and sizes["frame"] != sizes["client"]
    try:
        wait_for(settled, f"{what} at its designed outer size")
    except Failure:
        pass  # reported below with the numbers
    frame, client = sizes["frame"], sizes["client"]
    fx, fy, fw, fh = frame
    cx, cy, cw, ch = client
    log(f"{what}: xwininfo -frame {fw} x {fh} at ({fx}, {fy}); client {cw} x {ch} at "
        f"({cx}, {cy}); the frame takes {fw - cw} px across and {fh - ch} px down")
    if wm == "none":
        check(frame == client and (cw, ch) == want_client,
              f"{what} without a window manager: no frame, client {cw} x {ch} = {ow} x {oh} "
              f"less a classic frame")
    else:
        check((fw, fh) == (ow, oh) and cx > fx and cy > fy,
              f"{what} under {wm}: outer {fw} x {fh} (designed {ow} x {oh}), client "
              f"{cw} x {ch} inside the frame")
    return frame, client


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def check_layout(x, windows):
    """Every window wholly on the screen and none over another, each with the frame a window
    manager draws round it (if any): a new user sees them all, title bars included, without
    moving any. windows: {title: X window}. Returns {title: (x, y, w, h)} of the frames."""
    rects = {}

    def settled():
        # The start-up moves the windows once they are shown, and again once the window
        # manager has framed them: wait until X agrees.
        rects.update({title: x.xwininfo(w, frame=True) for title, w in windows.items()})
        on_screen = all(r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= SCREEN_W
                        and r[1] + r[3] <= SCREEN_H for r in rects.values())
        titles = list(rects)
        apart = not any(overlap(rects[a], rects[b])
                        for i, a in enumerate(titles) for b in titles[i + 1:])
        return on_screen and apart
    try:
        wait_for(settled, "the windows side by side on the screen", timeout=5)
    except Failure:
        pass  # reported below, with the rectangles
    for title, r in rects.items():
        check(r[0] >= 0 and r[1] >= 0 and r[0] + r[2] <= SCREEN_W and r[1] + r[3] <= SCREEN_H,
              f"{title} ({r[0]}, {r[1]}, {r[2]} x {r[3]}) wholly on the "
              f"{SCREEN_W} x {SCREEN_H} screen")
    titles = list(rects)
    for i, a in enumerate(titles):
        for b in titles[i + 1:]:
            check(not overlap(rects[a], rects[b]), f"{a} and {b} do not overlap")
    return rects


def run_program_check(args, name, caption, cells, start_lines, stop_lines, stop_keeps_loop,
                      load_at_start=False):
    os.makedirs(args.out, exist_ok=True)
    for old in os.listdir(args.out):
        if old.startswith(name.lower() + "_") and old.endswith(".png"):
            os.remove(os.path.join(args.out, old))
    places = load_geometry(args.geometry, name)
    with tempfile.TemporaryDirectory(prefix=f"{name}-e2e-") as work, Xvfb() as xvfb:
        x = X(xvfb.display)
        program = Program(args.program, x, work, name)
        try:
            main = x.find_window(caption)
            monitor_window = x.find_window("Loop monitor")
            rig_window = x.find_window("Virtual rig")
            program.alive()

            # The window at its designed size; the Loop monitor and the Virtual rig beside it,
            # all three in full view.
            check_outer_size(x, main, places["window"][2:], "none", "main window")
            rects = check_layout(x, {"main window": main, "Loop monitor": monitor_window,
                                     "Virtual rig": rig_window})
            panel = Panel(x, main, places)
            rl, rt, rw, rh = rects["Virtual rig"]
            monitor_rect = rects["Loop monitor"]
            rig_places = load_geometry(args.geometry, "rig", str(cells), str(rw), str(rh))

            # Start-up: the rig answered the probe.
            first = program.wait_status(start_lines)
            check(first["lines"] == start_lines, f"start-up status {start_lines}")

            # Idle: no loop thread, yet the cells live (the scope's timer drives them).
            t0 = program.now()
            rows = program.window_of_trace(t0, 1.5)
            for c in range(cells):
                s = cell_summary(rows, c)
                check(s["loop"] == {0} and spiking(s) and s["i_min"] == s["i_max"] == 0.0,
                      f"Idle: cell {c} fires on its own, no command, no loop "
                      f"({s['v_min']:.0f}..{s['v_max']:.0f} mV)")
            entry = program.wait_monitor(lambda e: True, "its first refresh")
            check(entry["state"] == "Loop: no loop", f"Idle: the Loop monitor says {entry['state']!r}")
            shot = x.screenshot(os.path.join(args.out, f"{name.lower()}_idle.png"))
            shot.crop((rl, rt, rw, rh), os.path.join(args.out, f"{name.lower()}_virtual_rig_idle.png"))


            # An HH element on cell 0 made a plain conductance (p = q = 0: no gates) to its
            # default reversal, -10 mV: cell 0 gets a depolarising command.
            panel.click("I0_Enable")
            panel.type_into("I0_p", "0")
            panel.type_into("I0_q", "0")
            said = len(program.output_text())
            press_start_update(panel, program, load_at_start)
            entry = program.wait_status(CLAMPING, "#ff0000")
            check(entry["lines"] == CLAMPING, "Start/Update: the clamping lines")
            rows = settled_rows(program)
            s0 = cell_summary(rows, 0)
            check(s0["loop"] == {1}, "Clamping: a loop thread drives the rig")
            check(s0["i_mean"] > 0.5 and spiking(s0),
                  f"Clamping: 50 nS to -10 mV give cell 0 a depolarising command "
                  f"({s0['i_mean']:.2f} nA on average) and it fires")
            for c in range(1, cells):
                s = cell_summary(rows, c)
                check(spiking(s) and s["i_max"] == s["i_min"] == 0.0,
                      f"Clamping: cell {c} untouched, firing on its own")

            # Update with a larger conductance to -90 mV: cell 0 falls silent near -90 mV.
            panel.type_into("I0_G_max", "100")
            panel.type_into("I0_E_r", "-90")
            press_start_update(panel, program, load_at_start)
            if load_at_start:
                check(TIMER_SILENT not in program.output_text()[said:],
                      "Start/Update and Update under load on every core: the board's timer "
                      "answered both times (no 'did not respond' line)")
            rows = settled_rows(program)
            s0 = cell_summary(rows, 0)
            check(s0["loop"] == {1} and -95.0 < s0["v_min"] and s0["v_max"] < -75.0
                  and s0["i_max"] < 0.0,
                  f"Update: 100 nS to -90 mV hold cell 0 silent near its reversal "
                  f"({s0['v_min']:.1f}..{s0['v_max']:.1f} mV, command {s0['i_mean']:.2f} nA)")
            # The Loop monitor: what the clamp reads and sends, every cell traced, the pace,
            # every cell within the board's range.
            entry = program.wait_monitor(
                lambda e: "passes/s" in e["state"] and all(t > 0 for t in e["traced"]),
                "the pace and a trace of every cell")
            log(f"Loop monitor: {entry['state']}")
            check(entry["state"].startswith("Loop: clamping") and len(entry["traced"]) == cells,
                  f"Clamping: the Loop monitor shows the pace and traces of all {cells} cells "
                  f"({entry['traced']} of {entry['columns']} columns)")
            # Cell 0 may have left the range for a moment as the new conductance took hold;
            # the cells the clamp leaves alone must not have.
            check(not any(entry["flagged"][1:]),
                  f"Clamping: the untouched cells within the board's range ({entry['flags']})")
            log(f"Loop monitor, cell 0: {entry['flags'][0]}")

            shot = x.screenshot(os.path.join(args.out, f"{name.lower()}_clamping.png"))
            red = shot.share(inset(panel.rect("Status_Window"), 4), RED)
            check(red > 0.6, f"status window red in the screenshot ({red:.0%} of it)")
            yellow = shot.share(inset(panel.rect("I0_panel"), 2), YELLOW)
            check(yellow > 0.4, f"I0's panel yellow in the screenshot ({yellow:.0%})")
            shot.crop(panel.bounds,
                      os.path.join(args.out, f"{name.lower()}_window_clamping.png"))
            shot.crop((rl, rt, rw, rh),
                      os.path.join(args.out, f"{name.lower()}_virtual_rig_clamping.png"))
            shot.crop(monitor_rect,
                      os.path.join(args.out, f"{name.lower()}_loop_monitor_clamping.png"))

            # A large hyperpolarising bias on the rig drives cell 1 far below the ADC's range
            # (-125 mV at AMP X 10 and ADC gain 8): the monitor flags it.
            bias = rig_places["Cell1_bias_nA"]
            at = (rl + bias[0] + bias[2] // 2, rt + bias[1] + bias[3] // 2)
            log("type -5 nA into the Virtual rig's bias of cell 1")
            x.type_into(*at, "-5")
            x.xdotool("key", "Return")
            entry = program.wait_monitor(lambda e: e["flagged"][1], "cell 1 flagged")
            check("ADC at full scale" in entry["flags"][1] and not entry["flagged"][0],
                  f"Beyond the ADC's range: the Loop monitor warns {entry['flags'][1]!r}")
            shot = x.screenshot(os.path.join(args.out, f"{name.lower()}_full_scale.png"))
            shot.crop(monitor_rect,
                      os.path.join(args.out, f"{name.lower()}_loop_monitor_full_scale.png"))
            log("cell 1's bias back to 0.5 nA")
            x.type_into(*at, "0.5")
            x.xdotool("key", "Return")

            # Stop/Reset Out.
            panel.click("OUT_ON")
            entry = program.wait_status(DISCONNECTED)
            check(entry["lines"] == DISCONNECTED, "Stop/Reset Out: the disconnected lines")
            rows = settled_rows(program)
            if stop_keeps_loop:
                # The hold loop writes each cell's rest level: a small fixed current, to the
                # DAC's resolution (one count, 0.049 nA at 100 mV/nA).
                for c in range(cells):
                    s = cell_summary(rows, c)
                    want = HOLD_CURRENTS_NA[c]
                    check(s["loop"] == {1} and abs(s["i_min"] - want) < 0.06
                          and abs(s["i_max"] - want) < 0.06,
                          f"Disconnected: the hold loop gives cell {c} its rest current "
                          f"{want:+.3f} nA ({s['i_mean']:+.3f} nA)")
            else:
                for c in range(cells):
                    s = cell_summary(rows, c)
                    check(s["i_min"] == s["i_max"] == 0.0 and s["loop"] == {0} and spiking(s),
                          f"Disconnected: cell {c}'s command back to 0, no loop thread, the "
                          "cell fires on its own")
            shot = x.screenshot(os.path.join(args.out, f"{name.lower()}_disconnected.png"))
            shot.crop((rl, rt, rw, rh),
                      os.path.join(args.out, f"{name.lower()}_virtual_rig_disconnected.png"))
            red = shot.share(inset(panel.rect("Status_Window"), 4), RED)
            check(red < 0.01, f"status window no longer red ({red:.0%})")
            # Vireo4's status window goes back to the window colour, Vireo2's to button face:
            # the colour most of the panel's background shows.
            want = (255, 255, 255) if stop_keeps_loop else shot.commonest(panel.bounds)
            want_name = "#%02x%02x%02x" % want
            check(entry["colour"] == want_name,
                  f"status window colour after Stop/Reset Out {entry['colour']} (want {want_name})")
            share = shot.share(inset(panel.rect("Status_Window"), 4), want, tolerance=2)
            check(share > 0.6, f"status window {want_name} in the screenshot ({share:.0%})")
            yellow = shot.share(inset(panel.rect("I0_panel"), 2), YELLOW)
            check(yellow < 0.01, "I0's panel back to button face")
            want_state = "Loop: holding" if stop_keeps_loop else "Loop: no loop"
            entry = program.wait_monitor(lambda e: e["state"].startswith(want_state),
                                         f"{want_state!r} after Stop/Reset Out")
            check(entry["state"].startswith(want_state),
                  f"Stop/Reset Out: the Loop monitor says {entry['state']!r}")
            shot = x.screenshot(os.path.join(args.out, f"{name.lower()}_disconnected_monitor.png"))
            shot.crop(monitor_rect,
                      os.path.join(args.out, f"{name.lower()}_loop_monitor_disconnected.png"))

            # Closing the main window ends the program (the Virtual rig window with it).
            x.close(main)
            try:
                code = program.proc.wait(timeout=STEP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                raise Failure("the program did not end after its main window was closed")
            check(code == 0, f"the program ended with exit code {code} after the main window "
                             "was closed")
        except Exception:
            log(f"program output:\n{program.tail()}")
            raise
        finally:
            program.stop()
    log(f"screenshots in {args.out}")


def check_windows(args, name, caption):
    """The main window and the About box at their designed outer sizes, with or without a
    window manager; screenshots of both, the About box's panel magnified, and (Vireo4) the
    board's address field under its labels."""
    wm = args.wm
    os.makedirs(args.out, exist_ok=True)
    tag = f"{name.lower()}_{wm}"
    for old in os.listdir(args.out):
        if old.startswith(tag + "_") and old.endswith(".png"):
            os.remove(os.path.join(args.out, old))
    places = load_geometry(args.geometry, name)
    with tempfile.TemporaryDirectory(prefix=f"{name}-e2e-") as work, Xvfb((WIDE_W, WIDE_H)) as xvfb, \
            WindowManager(wm, xvfb.display):
        x = X(xvfb.display)
        program = Program(args.program, x, work, name)
        try:
            main = x.find_window(caption)
            program.alive()
            frame, client = check_outer_size(x, main, places["window"][2:], wm, "main window")
            fx, fy, fw, fh = frame
            # Within a pixel; under a window manager within the width of its frame's border,
            # which window managers place the frame by differently.
            slack = 1 if wm == "none" else 3
            check(abs(fx + fw / 2 - WIDE_W / 2) <= slack
                  and abs(fy + fh / 2 - WIDE_H / 2) <= slack,
                  f"main window centred on the screen (frame at ({fx}, {fy}))")
            panel = Panel(x, main, places)
            controls = [r for n, r in places.items() if n != "window"]
            extent_w = max(px + pw for px, _, pw, _ in controls)
            extent_h = max(py + ph for _, py, _, ph in controls)
            check(client[2] >= extent_w and client[3] >= extent_h,
                  f"every control on the client area ({extent_w} x {extent_h} needed)")
            program.wait_status([GOOD_NEWS, DEMUX] if name == "Vireo4" else [GOOD_NEWS])
            shot = x.screenshot(os.path.join(work, "screen.png"))
            shot.crop(frame, os.path.join(args.out, f"{tag}_window.png"))
            if name == "Vireo4":
                shot.crop(inset(panel.rect("Board_bevel"), -6),
                          os.path.join(args.out, f"{tag}_address.png"))

            # The About box: "?", then OK.
            panel.click("About")
            about = x.find_window("About")
            aframe, aclient = check_outer_size(x, about, ABOUT_OUTER, wm, "About box")
            check(abs(aframe[0] - ABOUT_AT[0]) <= slack and abs(aframe[1] - ABOUT_AT[1]) <= slack,
                  f"About box's frame at its designed place {ABOUT_AT} ({aframe[0]}, {aframe[1]})")
            time.sleep(0.5)  # painted
            shot = x.screenshot(os.path.join(work, "about.png"))
            shot.crop(aframe, os.path.join(args.out, f"{tag}_about.png"))
            ax, ay = aclient[:2]
            px, py, pw, ph = ABOUT_PANEL
            corner = os.path.join(args.out, f"{tag}_about_panel_corner.png")
            run(["convert", shot.path, "-crop", f"24x24+{ax + px - 4}+{ay + py - 4}", "+repage",
                 "-scale", "800%", corner])
            # Lowered outside: dark on the left and top edge, light on the right and bottom;
            # raised inside: the reverse, one pixel in.
            mid_y, mid_x = ay + py + ph // 2, ax + px + pw // 2
            lum = lambda p: sum(p) / 3
            edges = {
                "outer left": lum(shot.at(ax + px, mid_y)),
                "inner left": lum(shot.at(ax + px + 1, mid_y)),
                "outer top": lum(shot.at(mid_x, ay + py)),
                "inner top": lum(shot.at(mid_x, ay + py + 1)),
                "inner right": lum(shot.at(ax + px + pw - 2, mid_y)),
                "outer right": lum(shot.at(ax + px + pw - 1, mid_y)),
                "inner bottom": lum(shot.at(mid_x, ay + py + ph - 2)),
                "outer bottom": lum(shot.at(mid_x, ay + py + ph - 1)),
            }
            check(edges["outer left"] < edges["inner left"]
                  and edges["outer top"] < edges["inner top"]
                  and edges["outer right"] > edges["inner right"]
                  and edges["outer bottom"] > edges["inner bottom"],
                  "Panel1 lowered outside, raised inside "
                  + ", ".join(f"{k} {v:.0f}" for k, v in edges.items()))
            ox, oy, ow, oh = ABOUT_OK
            x.click(ax + ox + ow // 2, ay + oy + oh // 2)
            wait_for(lambda: not x.visible_windows("About"), "the About box to close", program)
            check(True, "OK closes the About box")

            x.close(main)
            code = program.proc.wait(timeout=STEP_TIMEOUT_S)
            check(code == 0, f"the program ended with exit code {code}")
        except Exception:
            log(f"program output:\n{program.tail()}")
            raise
        finally:
            program.stop()
    log(f"screenshots in {args.out}")


CAPTIONS = {"Vireo4": "Vireo4  V1.1 - nov/2000", "Vireo2": "Vireo2 V0 - nov/2000"}


def run_board_check(args):
    """Without --simulate and without a board (this machine grants no port access): the Loop
    monitor opens beside the main window and says no loop runs; --no-monitor leaves it out."""
    name = args.name
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=f"{name}-board-") as work, Xvfb() as xvfb:
        x = X(xvfb.display)
        program = Program(args.program, x, work, name, args=())
        try:
            main = x.find_window(CAPTIONS[name])
            monitor_window = x.find_window("Loop monitor")
            rects = check_layout(x, {"main window": main, "Loop monitor": monitor_window})
            entry = program.wait_monitor(lambda e: True, "its first refresh")
            check(entry["state"] == "Loop: no loop",
                  f"No board: the Loop monitor says {entry['state']!r}")
            shot = x.screenshot(os.path.join(args.out, f"board_{name.lower()}.png"))
            shot.crop(rects["Loop monitor"],
                      os.path.join(args.out, f"board_{name.lower()}_loop_monitor.png"))
        except Exception:
            log(f"program output:\n{program.tail()}")
            raise
        finally:
            program.stop()

        program = Program(args.program, x, work, name + "-bare", args=("--no-monitor",))
        try:
            x.find_window(CAPTIONS[name])
            time.sleep(2.0)  # time enough for a side window to appear, if one were coming
            program.alive()
            found = run(["xdotool", "search", "--onlyvisible", "--name", "^Loop monitor$"],
                        env=x.env, check=False)
            check(found.stdout.strip() == "", "--no-monitor: no Loop monitor window")
        finally:
            program.stop()


def run_layout_check(args):
    """Under a window manager on the 1920 x 1080 screen, with --simulate: the main window,
    the Loop monitor and the Virtual rig, frames included, side by side and wholly on it."""
    name, wm = args.name, args.wm
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=f"{name}-layout-") as work, Xvfb() as xvfb, \
            WindowManager(wm, xvfb.display):
        x = X(xvfb.display)
        program = Program(args.program, x, work, name)
        try:
            windows = {"main window": x.find_window(CAPTIONS[name]),
                       "Loop monitor": x.find_window("Loop monitor"),
                       "Virtual rig": x.find_window("Virtual rig")}
            program.alive()
            check_layout(x, windows)
            # Framed: a title bar to move each window by.
            for title, w in windows.items():
                check(x.xwininfo(w, frame=True) != x.xwininfo(w), f"{wm} frames the {title}")
            x.screenshot(os.path.join(args.out, f"layout_{name.lower()}_{wm}.png"))
        except Exception:
            log(f"program output:\n{program.tail()}")
            raise
        finally:
            program.stop()


# ---- the README's first experiment, started from its settings file ------------------------

# As in tests/experiment/half_center_test.cpp: a spike crosses -20 mV upwards, and spikes
# closer than 0.25 s belong to one burst. The trace gives each cell's highest potential per
# row (a row every 50 ms or so of rig time), so a row that reaches -20 mV stands for the
# spikes within it.
SPIKE_UP_MV = -20.0
BURST_GAP_S = 0.25


def bursts(rows, cell):
    """Complete bursts of a cell as (first, last) row times; the two cut by the ends dropped."""
    found = []
    for r in rows:
        if r["v_max"][cell] <= SPIKE_UP_MV:
            continue
        if found and r["t"] - found[-1][1] <= BURST_GAP_S:
            found[-1][1] = r["t"]
        else:
            found.append([r["t"], r["t"]])
    return found[1:-1]


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0.0


def half_centre(rows):
    """The rhythm of cells 0 and 1: bursts, period, alternation, overlap. Medians and shares
    rather than extremes: the loop here shares the processor with whatever else runs, and a
    pass held up for some milliseconds misses spikes, which a real rig would not suffer."""
    b = [bursts(rows, 0), bursts(rows, 1)]
    onsets = sorted([(start, c) for c in (0, 1) for start, _ in b[c]])
    turns = [onsets[i][1] != onsets[i - 1][1] for i in range(1, len(onsets))]
    periods = [b[0][i][0] - b[0][i - 1][0] for i in range(1, len(b[0]))]
    both = sum(1 for r in rows if min(r["v_max"][0], r["v_max"][1]) > SPIKE_UP_MV)
    either = sum(1 for r in rows if max(r["v_max"][0], r["v_max"][1]) > SPIKE_UP_MV)
    return {"bursts": [len(b[0]), len(b[1])],
            "in_turn": sum(turns) / len(turns) if turns else 0.0,
            "period": median(periods),
            "overlap": both / either if either else 1.0,
            "burst_length": [median([e - s for s, e in b[c]]) for c in (0, 1)]}


HALF_CENTRE_WINDOW_S = 10.0
HALF_CENTRE_WINDOWS = 4
# A pass held up longer than this misses spikes (about 1 ms wide) of both cells.
MAX_STALL_US = 2000.0
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this check


def longest_stall_us(program, t0, t1):
    """The longest step the loop measured in the pace lines of rig time [t0, t1 + 1)."""
    longest = 0.0
    for p in program.trace_rows()[1]:
        if "max" in p["pace"] and t0 <= p["t"] < t1 + 1.0:
            value = p["pace"].split("max")[1].split()[0]
            longest = max(longest, float(value))
    return longest


def half_centre_faults(r):
    """What keeps this rhythm from being the README's half-centre oscillator."""
    faults = []
    if min(r["bursts"]) < 5:
        faults.append(f"cells 0 and 1 do not burst again and again ({r['bursts']} bursts)")
    if r["in_turn"] < 0.75:
        faults.append(f"only {r['in_turn']:.0%} of the bursts start in turn")
    if not 0.85 < r["period"] < 1.4:
        faults.append(f"a cycle of {r['period']:.2f} s, not about 1.1 s")
    if r["overlap"] >= 0.3:
        faults.append(f"the cells fire together {r['overlap']:.0%} of the time")
    return faults


def run_half_centre_check(args):
    """Vireo4 --simulate --settings half-centre.json, one real click on Start/Update, and the
    cells burst in turn as the README says."""
    name = "Vireo4"
    os.makedirs(args.out, exist_ok=True)
    places = load_geometry(args.geometry, name)
    with tempfile.TemporaryDirectory(prefix="half-centre-e2e-") as work, Xvfb() as xvfb:
        x = X(xvfb.display)
        program = Program(args.program, x, work, name,
                          ("--simulate", "--settings", args.settings))
        try:
            panel = Panel(x, x.find_window("Vireo4  V1.1 - nov/2000"), places)
            program.wait_status([GOOD_NEWS, DEMUX])
            # The file only prepares the window: no loop until Start/Update.
            rows = program.window_of_trace(program.now(), 1.0)
            check(all(r["loop"] == 0 for r in rows), "--settings starts no loop")
            shot = x.screenshot(os.path.join(args.out, "half_centre_loaded.png"))
            for element in ("C0_1", "C1_0", "I0", "I1"):
                yellow = shot.share(inset(panel.rect(f"{element}_panel"), 2), YELLOW)
                check(yellow < 0.01, f"{element} not running before Start/Update")

            panel.click("Vireo")
            program.wait_status(CLAMPING, "#ff0000")
            # What the file switched on runs now: the four panels yellow, IPSCs and the
            # H-currents' sag on the commands of cells 0 and 1, nothing on cells 2 and 3.
            rows = program.window_of_trace(program.now() + 1.0, 2.0)
            for c in (0, 1):
                s = cell_summary(rows, c)
                check(s["i_min"] < -1.0 and s["i_max"] > 0.0,
                      f"cell {c} gets IPSCs and a depolarising sag current "
                      f"({s['i_min']:.1f} to {s['i_max']:.2f} nA)")
            for c in (2, 3):
                s = cell_summary(rows, c)
                check(spiking(s) and s["i_min"] == s["i_max"] == 0.0,
                      f"cell {c} uncoupled: no command, firing on its own")
            shot = x.screenshot(os.path.join(args.out, "half_centre_clamping.png"))
            for element in ("C0_1", "C1_0", "I0", "I1"):
                yellow = shot.share(inset(panel.rect(f"{element}_panel"), 2), YELLOW)
                check(yellow > 0.4, f"{element}'s panel yellow ({yellow:.0%})")

            # Settled after a few seconds. A window in which the machine held the loop up is
            # judged only if it passes; if every window was held up, the check cannot be made
            # here and says so (skipped), rather than blame the settings for the scheduler.
            since = program.now() + 1.0
            judged = None
            for attempt in range(1, HALF_CENTRE_WINDOWS + 1):
                rows = program.window_of_trace(since, HALF_CENTRE_WINDOW_S,
                                               timeout=STEP_TIMEOUT_S + 15.0)
                r = half_centre(rows)
                stall = longest_stall_us(program, since, since + HALF_CENTRE_WINDOW_S)
                log(f"half-centre, window {attempt} (loop held up {stall / 1000:.1f} ms at "
                    f"most): {r}")
                faults = half_centre_faults(r)
                if not faults:
                    judged = r
                    break
                if stall <= MAX_STALL_US:
                    raise Failure(f"{'; '.join(faults)}, with a loop never held up for more "
                                  f"than {stall / 1000:.1f} ms")
                since += HALF_CENTRE_WINDOW_S
            if judged is None:
                log("SKIPPED: the machine held the clamp loop up for milliseconds in every "
                    "window; a real-time rhythm cannot be judged here")
                return SKIPPED
            r = judged
            log(f"ok: cells 0 and 1 burst in turn: {r['bursts']} bursts, "
                f"{r['in_turn']:.0%} of the onsets in turn, a cycle of {r['period']:.2f} s, "
                f"overlap {r['overlap']:.0%}, bursts of {r['burst_length'][0]:.2f} and "
                f"{r['burst_length'][1]:.2f} s")
            x.close(panel.window)
            code = program.proc.wait(timeout=STEP_TIMEOUT_S)
            check(code == 0, f"the program ended with exit code {code}")
        except Exception:
            log(f"program output:\n{program.tail()}")
            raise
        finally:
            program.stop()


def check_command_line(args):
    result = run([args.program, "--version"])
    check(result.stdout.strip() == f"{args.name} {args.version}",
          f"--version prints '{args.name} {args.version}'")
    result = run([args.program, "--help"])
    check("--simulate" in result.stdout and "--version" in result.stdout
          and "--settings FILE" in result.stdout and "--set NAME=TEXT" in result.stdout
          and "cap_sys_rawio" in result.stdout, "--help lists the options")
    for bad in (["--bogus"], ["--simulate", "extra"], ["--simulate=yes"], ["-platform", "xcb"],
                ["--simulate", "--settings", "/nonexistent/settings.json"],
                ["--simulate", "--set", "C0_1_G_syn"], ["--set", "No_such_control=1"]):
        result = run([args.program, *bad], check=False)
        check(result.returncode == 2 and args.name in result.stderr and result.stdout == "",
              f"{' '.join(bad)}: refused with exit code 2 ({result.stderr.splitlines()[0]})")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("check", choices=["cli", "vireo4", "vireo2", "windows4", "windows2",
                                          "board", "layout", "half-centre"])
    parser.add_argument("--wm", choices=["none", "openbox", "twm"], default="none")
    parser.add_argument("--program", required=True)
    parser.add_argument("--geometry")
    parser.add_argument("--out", default="screenshots")
    parser.add_argument("--name")
    parser.add_argument("--version")
    parser.add_argument("--settings")
    args = parser.parse_args()

    def overall_timeout(signum, frame):
        raise Failure(f"the whole check took longer than {TOTAL_TIMEOUT_S} s")
    signal.signal(signal.SIGALRM, overall_timeout)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit("terminated"))
    signal.alarm(TOTAL_TIMEOUT_S)
    try:
        if args.check == "cli":
            check_command_line(args)
        elif args.check == "half-centre":
            if run_half_centre_check(args) == SKIPPED:
                return SKIPPED
        elif args.check == "board":
            run_board_check(args)
        elif args.check == "layout":
            run_layout_check(args)
        elif args.check == "vireo4":
            run_program_check(args, "Vireo4", CAPTIONS["Vireo4"], 4,
                              [GOOD_NEWS, DEMUX], DISCONNECTED, stop_keeps_loop=True,
                              load_at_start=True)
        elif args.check == "windows4":
            check_windows(args, "Vireo4", CAPTIONS["Vireo4"])
        elif args.check == "windows2":
            check_windows(args, "Vireo2", CAPTIONS["Vireo2"])
        else:
            run_program_check(args, "Vireo2", CAPTIONS["Vireo2"], 2,
                              [GOOD_NEWS], DISCONNECTED, stop_keeps_loop=False)
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
