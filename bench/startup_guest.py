#!/usr/bin/python3
"""The guest's half of startup_bench.py: run by it inside the device tier's guest
(tests/device/guest.py), on vivid at 640 x 480, under an X server of the guest's own.

What a user's second start has warm is warmed first (GStreamer's registry, the page cache: one
start of each, not counted). Then the program and a plain gst-launch-1.0 preview of the same
camera take turns, each timed from its exec to its first picture on the screen (vivid's colour
bars across the program's panel, or across gst-launch's window), each ending before the next
starts, as the camera serves one at a time; with them a bare toolkit window (bench/bare_window,
beside the program's tree), timed to its first picture the same way. The program's window, shown
before its picture, is timed too. Last, one start of the program under the kernel's tracing
(start_trace.py), for where its start spends its time. Then the resident size of each while it shows the camera, read
RESIDENT_AFTER seconds after its picture (smaps_rollup), in a few more turns. Prints what it
sees, then one line "RESULT <json>" for the host.
Usage: startup_guest.py path/to/capture starts"""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "device"))
import device_test as d  # noqa: E402
import guest  # noqa: E402
import start_trace  # noqa: E402
from startup_bench import BARE_CAPTION, bare_window  # noqa: E402
from PIL import ImageGrab  # noqa: E402

e = d.e
GST_CAPTION = "gst-launch-1.0"  # ximagesink names its window after the program
WIDTH, HEIGHT = 640, 480
PROGRAM_PICTURE = (320, 240)  # the default size: vivid's 640 x 480 mode at half size
TIMEOUT = 120  # an emulated start takes seconds, a bad one tens of them
POLL = 0.02
TRACE_FILES = {"program": "kernel-trace.txt", "gst": "kernel-trace-gst.txt"}
RESIDENT_AFTER = 5  # seconds of preview: what the start loaded and the preview's steady state
RESIDENT_TURNS = 3


class Screen:
    """Rows of the X screen's pixels through one xcb connection: PIL's grab connects anew each
    time and costs the emulated guest some 45 ms of a processor a look, this well under 1 ms."""

    class RootIterator(ctypes.Structure):
        _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]

    class Cookie(ctypes.Structure):
        _fields_ = [("sequence", ctypes.c_uint)]

    def __init__(self, display):
        x = self.xcb = ctypes.CDLL("libxcb.so.1")
        self.libc = ctypes.CDLL("libc.so.6")
        x.xcb_connect.restype = ctypes.c_void_p
        x.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        x.xcb_get_setup.restype = ctypes.c_void_p
        x.xcb_get_setup.argtypes = [ctypes.c_void_p]
        x.xcb_setup_roots_iterator.restype = self.RootIterator
        x.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
        x.xcb_get_image.restype = self.Cookie
        x.xcb_get_image.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_int16, ctypes.c_int16,
                                    ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint32]
        x.xcb_get_image_reply.restype = ctypes.c_void_p
        x.xcb_get_image_reply.argtypes = [ctypes.c_void_p, self.Cookie, ctypes.c_void_p]
        x.xcb_get_image_data.restype = ctypes.c_void_p
        x.xcb_get_image_data.argtypes = [ctypes.c_void_p]
        x.xcb_get_image_data_length.argtypes = [ctypes.c_void_p]
        self.libc.free.argtypes = [ctypes.c_void_p]
        self.connection = x.xcb_connect(display.encode(), None)
        roots = x.xcb_setup_roots_iterator(x.xcb_get_setup(self.connection))
        self.root = ctypes.cast(roots.data, ctypes.POINTER(ctypes.c_uint32))[0]  # xcb_screen_t begins with it

    def row(self, x, y, width):
        """The row's pixels as Xvfb's depth 24 keeps them: 4 bytes each, blue, green, red, unused."""
        z_pixmap = 2
        cookie = self.xcb.xcb_get_image(self.connection, z_pixmap, self.root, x, y, width, 1, 0xFFFFFFFF)
        reply = self.xcb.xcb_get_image_reply(self.connection, cookie, None)
        if not reply:
            raise SystemExit("the X server gave no picture")
        try:
            return ctypes.string_at(self.xcb.xcb_get_image_data(reply), self.xcb.xcb_get_image_data_length(reply))
        finally:
            self.libc.free(reply)


class Row:
    """A row of the screen across a picture, below vivid's text, where only its bars are: looked
    at in the middle of each bar alone (every look costs the emulated guest's processors)."""

    def __init__(self, screen, x, y, width):
        self.screen, self.place = screen, (x, y, width)
        self.points = [4 * ((2 * i + 1) * width // (2 * len(d.BARS))) for i in range(len(d.BARS))]
        self.last = self.seen = None

    def look(self):
        """'bars' when vivid's eight colour bars are there in order; 'window' when something else
        is (the program's empty panel); None on the black screen."""
        data = self.screen.row(*self.place)
        if data != self.last:
            self.last = data
            got = [(data[i + 2], data[i + 1], data[i]) for i in self.points]
            if all(max(abs(a - b) for a, b in zip(p, colour)) <= 40 for p, (_, colour) in zip(got, d.BARS)):
                self.seen = "bars"
            else:
                self.seen = "window" if any(max(p) > 40 for p in got) else None
        return self.seen

    def dark(self):
        return self.look() is None


class Starter:
    def __init__(self, program):
        self.xvfb, self.display = e.start_xvfb()
        if self.display is None:
            raise SystemExit("no X server in the guest")
        # In the guest's memory, as a program on a local disk with a warm cache.
        self.folder = tempfile.mkdtemp(prefix="capture-start-", dir="/run")
        self.program = os.path.join(self.folder, "capture")
        shutil.copy2(program, self.program)
        for name in ("tmp", "config"):
            os.makedirs(os.path.join(self.folder, name))
        os.makedirs(os.path.join(self.folder, "runtime"), mode=0o700)
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb", TMPDIR=os.path.join(self.folder, "tmp"),
                        XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
                        XDG_CONFIG_HOME=os.path.join(self.folder, "config"))
        self.env.pop("CAPTURE_VIRTUAL_DEVICES", None)
        self.node = d.camera_node()
        self.argv = {"program": [self.program],
                     "gst": ["gst-launch-1.0", "v4l2src", f"device={self.node}", "!",
                             f"video/x-raw,width={WIDTH},height={HEIGHT}", "!", "videoconvert", "!", "ximagesink"]}
        bare = bare_window(program)
        if bare:
            self.argv["bare"] = [os.path.join(self.folder, "bare_window")]
            shutil.copy2(bare, self.argv["bare"][0])
        self.screen = Screen(self.display)
        self.rows = {}
        self.log = os.path.join(self.folder, "output.log")

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout

    def locate(self, which, proc):
        """The row to watch, from the window's place (found by name with xdotool, which is slow
        in the guest: only in the warming start)."""
        caption = {"program": e.CAPTION, "gst": GST_CAPTION, "bare": BARE_CAPTION}[which]
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end and proc.poll() is None:
            found = self.xdotool("search", "--onlyvisible", "--name", "^" + caption + "$").split()
            if found:
                values = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", found[-1]).split())
                x, y = int(values["X"]), int(values["Y"])
                if which == "program":
                    px, py = e.PICTURE
                    row = Row(self.screen, x + px, y + py + PROGRAM_PICTURE[1] * 3 // 4, PROGRAM_PICTURE[0])
                else:
                    row = Row(self.screen, x, y + HEIGHT * 3 // 4, WIDTH)
                self.rows[which] = row
                return row
            time.sleep(0.1)
        raise SystemExit(f"no window of {which}; it said:\n{self.said()}")

    def start(self, which, resident_after=None):
        """One start: seconds from its exec to its window (None for gst-launch, whose window is
        black until its picture) and to its picture, the monotonic time it was started, its
        process (ended), and with resident_after its resident size that many seconds after its
        picture (None without)."""
        row = self.rows.get(which)
        if row is not None and not wait(row.dark, 20):
            raise SystemExit(f"the screen still shows something where {which}'s picture goes")
        with open(self.log, "a") as log:
            log.write(f"--- {which}\n")
            log.flush()
            started = time.monotonic()
            proc = subprocess.Popen(self.argv[which], env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT)
        try:
            window, picture = self.watch(row or self.locate(which, proc), started, proc)
            if picture is None:
                shot = os.path.join(os.getcwd(), f"no-picture-{which}-{int(time.time())}.png")
                ImageGrab.grab(xdisplay=self.display).save(shot)
                print(f"{which} showed no picture within {TIMEOUT} s; the screen: {shot}", flush=True)
            memory = None
            if resident_after is not None and picture is not None:
                time.sleep(resident_after)
                if proc.poll() is None:
                    memory = resident(proc.pid)
            return (window if which == "program" else None), picture, started, proc, memory
        finally:
            end(proc)

    def watch(self, row, started, proc):
        window = picture = None
        while picture is None and time.monotonic() - started < TIMEOUT and proc.poll() is None:
            seen = row.look()
            now = time.monotonic() - started
            if seen is not None and window is None:
                window = now
            if seen == "bars":
                picture = now
            else:
                time.sleep(POLL)
        return window, picture

    def said(self):
        with open(self.log, errors="replace") as f:
            return f.read()[-1500:]

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()


def resident(pid):
    """{"rss": kB, "anonymous": kB} of the process, from its smaps_rollup."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        fields = dict(line.split()[:2] for line in f if line.endswith(" kB\n"))
    return {"rss": int(fields["Rss:"]), "anonymous": int(fields["Anonymous:"])}


def end(proc):
    """SIGTERM, as a desktop's close would end it."""
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait(test, timeout):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        if test():
            return True
        time.sleep(0.05)
    return test()


def traced_start(s, which):
    """A start under the kernel's tracing: what the host needs to read the trace, which is left
    in the work folder (read on the host: faster than in the emulated guest)."""
    try:
        with start_trace.KernelTrace() as trace:
            window, picture, started, proc, _ = s.start(which)
    except OSError as error:
        return {"error": f"no kernel tracing in the guest: {error}"}
    with open(os.path.join(os.getcwd(), TRACE_FILES[which]), "w") as f:
        f.write(trace.text)
    return {"file": TRACE_FILES[which], "pid": proc.pid, "started": started, "window": window, "picture": picture,
            "node": s.node, "xserver": s.xvfb.pid, "watcher": os.getpid()}


def main():
    # The kernel's tracing is set up here: the guest's own, never a host's.
    if os.getcwd() != guest.GUEST_WORK:
        raise SystemExit(f"startup_guest.py runs in the device tier's guest (from {guest.GUEST_WORK}): "
                         "startup_bench.py starts it there")
    program, starts = sys.argv[1], int(sys.argv[2])
    begun = time.monotonic()
    s = Starter(program)
    result = {"camera": s.node, "program": [], "gst": [], "bare": [], "warm": {},
              "resident": {"program": [], "gst": []}, "resident_after": RESIDENT_AFTER}
    try:
        for which in s.argv:
            window, picture, *_ = s.start(which)
            result["warm"][which] = [window, picture]
            print(f"warming start of {which}: window {window}, picture {picture}", flush=True)
            if picture is None:
                raise SystemExit(f"{which} showed no picture; it said:\n{s.said()}")
        turns = time.monotonic()
        for i in range(starts):
            window, picture, *_ = s.start("program")
            _, gst, *_ = s.start("gst")
            bare = s.start("bare")[1] if "bare" in s.argv else None
            result["program"].append([window, picture])
            result["gst"].append(gst)
            result["bare"].append(bare)
            print(f"start {i + 1}: program window {window}, picture {picture}; gst-launch picture {gst}; "
                  f"bare window picture {bare}", flush=True)
        result["turns_seconds"] = time.monotonic() - turns
        result["trace"] = traced_start(s, "program")
        result["trace_gst"] = traced_start(s, "gst")
        for i in range(RESIDENT_TURNS):
            for which in ("program", "gst"):
                memory = s.start(which, RESIDENT_AFTER)[4]
                result["resident"][which].append(memory)
                print(f"resident {i + 1}, {which}: {memory}", flush=True)
    finally:
        s.close()
        shutil.copy2(s.log, os.path.join(os.getcwd(), "output.log"))
    result["guest_seconds"] = time.monotonic() - begun
    print("RESULT " + json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
