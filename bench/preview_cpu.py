#!/usr/bin/python3
"""The whole program's processor time and context switches while it only shows the camera, under
Xvfb with the virtual camera, beside a plain GStreamer preview of the same size on the same X
server (videotestsrc ! videoconvert ! ximagesink) measured in the same run; each source alone
(into fakesink), so that both can be told net of the picture they are given, per picture shown;
and the program after its camera was lost, when nothing should run at all. Medians of rounds.

The reference draws the virtual camera's own moving picture (videotestsrc's ball, I420, 30
frames a second, live); the static SMPTE bars are printed beside it for information only.
The program's virtual camera is a source of its own: the ball painted as 24-bit BGR at the
capture size (half the picture in the enlarged sizes) with a white band on top, then
videobalance. Its pipeline follows the sources the program was built from (its build tree's
CMake cache names them): a band that videobox adds below a smaller picture, or one painted into
the picture in place (a memset of its rows, left out). Both sources are measured alone, and
each figure is taken net of its own.

Pictures shown are counted on Xvfb's frame buffer (-fbdir), read in place: a picture counts
when the screen's sampled rows change and hold. At 5.0MP the program's window shows only the
top left of its picture, where the ball seldom is: there its frame timer's 20 a second is taken.
Processor time and context switches are summed over the threads (/proc/PID/task/*/schedstat's
run time, status's voluntary + involuntary switches), read every quarter second: a thread that
ends counts up to its last reading (their number is printed when there are any), one that
begins counts from 0.

Usage: preview_cpu.py path/to/capture [seconds per measurement] [rounds] [--report-only]
Exits non-zero when a goal is missed (unless --report-only): per picture shown net of the
source at most 1.0 times the reference at the default size and 0.5 times at 5.0MP; the whole
process at most 1.2 times at the default size; context switches a second at most 1.2 times the
reference's at both sizes; after a device loss under 1 % of a core, and at most 5 switches a
second once its message is closed."""
import argparse
import mmap
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CAPTION = "Camera for webcams!"
MESSAGE_BOX = "Camera"
REFERENCE_WINDOW = "gst-launch-1.0"
PICTURE = (146, 185)  # the panel's inside in client pixels, where the picture's top-left pixel is drawn
# name, radio centre in client pixels (None: the size the program starts at), picture size, capture size
SIZES = [("default", None, (320, 240), (320, 240)),
         ("5.0MP", (51, 324), (1600, 1200), (800, 600))]
PROGRAM_FPS = 20  # its frame timer's 50 ms
NET_GOAL = {"default": 1.0, "5.0MP": 0.5}
WHOLE_GOAL = {"default": 1.2}
SWITCH_GOAL = 1.2
IDLE_GOAL = 1.0  # % of a core
IDLE_SWITCH_GOAL = 5.0  # a second, with the message closed
THREAD_PERIOD = 0.25
SAMPLE_PERIOD = 0.004  # a picture held for 33 ms is read several times
ROW_STEP = 8  # the ball (40 pixels across) always crosses a sampled row


def thread_counters(pid):
    """{thread id: (ns it ran, its voluntary + involuntary context switches)} of the threads there now."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
                ran = int(schedstat.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                lines = status.read().splitlines()
        except (OSError, IndexError, ValueError):  # ended since the listing
            continue
        counts[tid] = (ran, sum(int(line.split()[1]) for line in lines
                                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"))))
    return counts


class Screen:
    """Xvfb's frame buffer, a file in XWD format that the server draws into."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.map = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ)
        header = struct.unpack(">25I", self.map[:100])
        self.start = header[0] + header[19] * 12  # header size, colour map entries
        self.pixel = header[11] // 8
        self.line = header[12]

    def rows(self, x, y, width, height):
        """A checksum of every ROW_STEP-th row of the rectangle."""
        crc = 0
        for row in range(y, y + height, ROW_STEP):
            at = self.start + row * self.line + x * self.pixel
            crc = zlib.crc32(self.map[at:at + width * self.pixel], crc)
        return crc


class PictureCounter:
    """Pictures shown in a rectangle: a new content counts once it is read twice running (one
    read half way through the server's copy is seen only once)."""

    def __init__(self, screen, rect):
        self.screen, self.rect = screen, rect
        self.count = 0
        self.shown = self.seen = screen.rows(*rect)

    def sample(self):
        now = self.screen.rows(*self.rect)
        if now == self.seen and now != self.shown:
            self.count += 1
            self.shown = now
        self.seen = now


class Figures:
    def __init__(self, cpu, switches, fps=None, ended=0):
        self.cpu, self.switches, self.fps, self.ended = cpu, switches, fps, ended


def measure(pid, seconds, counter=None):
    """% of a core, context switches a second and pictures shown a second over one interval."""
    first = thread_counters(pid)
    last = dict(first)
    started = time.monotonic()
    end, next_threads = started + seconds, started + THREAD_PERIOD
    while (now := time.monotonic()) < end:
        if counter is not None:
            counter.sample()
        if now >= next_threads:
            last.update(thread_counters(pid))
            next_threads += THREAD_PERIOD
        time.sleep(SAMPLE_PERIOD if counter is not None else min(THREAD_PERIOD, end - now))
    final = thread_counters(pid)
    elapsed = time.monotonic() - started
    ended = len(set(last) - set(final))
    last.update(final)
    ran = sum(v[0] - first.get(tid, (0, 0))[0] for tid, v in last.items())
    switches = sum(v[1] - first.get(tid, (0, 0))[1] for tid, v in last.items())
    return Figures(100.0 * ran / 1e9 / elapsed, switches / elapsed,
                   counter.count / elapsed if counter is not None else None, ended)


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout.split()


def wait_for_window(env, name, proc, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end and proc.poll() is None:
        found = xdotool(env, "search", "--onlyvisible", "--name", "^" + re.escape(name) + "$")
        if found:
            return found[-1]
        time.sleep(0.05)
    raise RuntimeError(f"no window '{name}' appeared")


def window_rect(env, window):
    values = dict(item.split("=") for item in xdotool(env, "getwindowgeometry", "--shell", window))
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def start_xvfb(folder):
    """Xvfb large enough for the 1600 x 1200 picture and its window, its frame buffer in folder.
    -noreset: a server that resets when its last client leaves would drop the next one's
    connection and make a new frame buffer."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "2560x1600x24", "-nolisten", "tcp",
                             "-noreset", "-fbdir", folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    if not number.isdigit():
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number, Screen(os.path.join(folder, "Xvfb_screen0"))


def shm_folder(prefix):
    """A folder in memory where there is one: the frame buffer is written 30 times a second."""
    return tempfile.TemporaryDirectory(prefix=prefix, dir="/dev/shm" if os.path.isdir("/dev/shm") else None)


class Program:
    """build/capture copied into a folder of its own, so its counter file and recordings land there."""

    def __init__(self, program, env, folder, devices):
        shutil.copy(program, folder)
        run_env = dict(env, CAPTURE_VIRTUAL_DEVICES=devices, TMPDIR=folder)
        self.env = env
        self.proc = subprocess.Popen([os.path.join(folder, os.path.basename(program))], env=run_env, cwd=folder,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_for_window(env, CAPTION, self.proc)
        self.origin = window_rect(env, self.window)[:2]

    def click(self, point):
        xdotool(self.env, "mousemove", "--window", self.window, str(point[0]), str(point[1]), "click", "1")

    def picture(self, size):
        return (self.origin[0] + PICTURE[0], self.origin[1] + PICTURE[1], *size)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def program_preview(program, env, screen, folder, radio, size, seconds):
    p = Program(program, env, folder, "camera,microphone")
    try:
        if radio is not None:
            p.click(radio)
        time.sleep(2.0)  # the graph rebuilt and the window settled
        # Only where the whole picture is on screen.
        counter = PictureCounter(screen, p.picture(size)) if radio is None else None
        return measure(p.proc.pid, seconds, counter)
    finally:
        p.stop()


def program_after_loss(program, env, folder, seconds):
    """With the loss message open, then with it closed (no graph, no timer)."""
    p = Program(program, env, folder, "camera:stall=1,microphone")
    try:
        box = wait_for_window(env, MESSAGE_BOX, p.proc)
        time.sleep(1.0)
        with_box = measure(p.proc.pid, seconds)
        xdotool(env, "windowfocus", "--sync", box)
        xdotool(env, "key", "Return")
        time.sleep(1.0)
        return with_box, measure(p.proc.pid, seconds)
    finally:
        p.stop()


def band_rows(height):
    """The virtual camera's white band on top of its picture."""
    return max(2, (height // 8) & ~1)


def program_sources(program):
    """The source tree the program was built from, else the one this script lies in."""
    try:
        with open(os.path.join(os.path.dirname(program), "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def virtual_camera(sources, size):
    """The elements of the program's virtual camera at a capture size, and what they do."""
    (w, h), band = size, band_rows(size[1])
    with open(os.path.join(sources, "platform", "dshow", "virtual_camera.cpp")) as source:
        boxed = '"videobox"' in source.read()
    ball = ["videotestsrc", "is-live=true", "pattern=ball", "!",
            f"video/x-raw,format=BGR,width={w},height={h - band if boxed else h},framerate=30/1,"
            "pixel-aspect-ratio=1/1", "!"]
    if boxed:
        return (ball + ["videobox", f"top={-band}", "fill=white", "!", "videobalance"],
                f"ball, BGR {w} x {h - band}, 30/1, videobox's band to {w} x {h}, videobalance")
    return ball + ["videobalance"], f"ball, BGR {w} x {h}, 30/1, videobalance (its band painted in place: left out)"


def pipelines(camera, picture):
    """The pipelines measured beside the program, by name: (elements, shown in a window)."""
    w, h = picture
    ball = ["videotestsrc", "is-live=true", "pattern=ball", "!",
            f"video/x-raw,format=I420,width={w},height={h},framerate=30/1"]
    show = ["!", "videoconvert", "!", "ximagesink"]
    alone = ["!", "fakesink", "sync=true"]
    # Each source right after its own side: the machine's load drifts.
    return {"program source": (camera + alone, False),
            "reference": (ball + show, True),
            "reference source": (ball + alone, False),
            "static": (["videotestsrc", "!", f"video/x-raw,width={w},height={h}"] + show, False)}


def run_pipeline(env, screen, elements, shown, seconds):
    proc = subprocess.Popen(["gst-launch-1.0", "-q", *elements], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        rect = window_rect(env, wait_for_window(env, REFERENCE_WINDOW, proc)) if shown else None
        time.sleep(2.0)
        if proc.poll() is not None:
            raise RuntimeError(f"the pipeline did not run (is gstreamer1.0-x installed?): {' '.join(elements)}")
        return measure(proc.pid, seconds, PictureCounter(screen, rect) if shown else None)
    finally:
        proc.terminate()
        proc.wait()


def per_picture(whole, source, fps):
    """ms of a core per picture shown, net of the source."""
    return 10.0 * (whole - source) / fps


def listed(values, digits=2):
    return ", ".join(f"{v:.{digits}f}" for v in values)


def report(name, picture, capture, camera, runs):
    """Prints one size's figures; returns its goals as (text, met)."""
    med = {key: statistics.median(f.cpu for f in figures) for key, figures in runs.items()}
    switches = {key: statistics.median(f.switches for f in figures) for key, figures in runs.items()}
    counted = runs["program"][0].fps is not None
    program_fps = [f.fps if counted else PROGRAM_FPS for f in runs["program"]]
    reference_fps = [f.fps for f in runs["reference"]]
    ours = [per_picture(p.cpu, s.cpu, fps) for p, s, fps in zip(runs["program"], runs["program source"], program_fps)]
    theirs = [per_picture(r.cpu, s.cpu, fps)
              for r, s, fps in zip(runs["reference"], runs["reference source"], reference_fps)]
    net_ours, net_theirs = statistics.median(ours), statistics.median(theirs)
    net_ratio = net_ours / net_theirs if net_theirs > 0 else float("inf")
    whole_ratio = med["program"] / max(med["reference"], 0.1)
    switch_ratio = switches["program"] / max(switches["reference"], 1.0)
    (w, h), (cw, ch) = picture, capture
    print(f"{name} ({w} x {h}, captured at {cw} x {ch}):")
    print(f"  whole process: program {med['program']:.2f} % of a core, reference pipeline {med['reference']:.2f} %, "
          f"ratio {whole_ratio:.2f}" + (f" (goal <= {WHOLE_GOAL[name]})" if name in WHOLE_GOAL else " (no goal)") +
          f"; static bars {med['static']:.2f} %, ratio {med['program'] / max(med['static'], 0.1):.2f}")
    print(f"  source alone into fakesink: the reference's (ball, I420 {w} x {h}, 30/1) "
          f"{med['reference source']:.2f} %; the program's virtual camera ({camera}) {med['program source']:.2f} %: "
          "each side is taken net of its own")
    fps_note = (f"{statistics.median(program_fps):.1f} a second counted" if counted
                else f"{PROGRAM_FPS} a second, the frame timer's (not counted: the window shows only part of it)")
    print(f"  net of its source, per picture shown: program {net_ours:.3f} ms ({fps_note}), reference "
          f"{net_theirs:.3f} ms ({statistics.median(reference_fps):.1f} a second counted), ratio {net_ratio:.2f} "
          f"(goal <= {NET_GOAL[name]})")
    ended = {key: sum(f.ended for f in figures) for key, figures in runs.items()}
    print(f"  context switches a second: program {switches['program']:.0f}, reference {switches['reference']:.0f}, "
          f"ratio {switch_ratio:.2f} (goal <= {SWITCH_GOAL}); sources alone: the reference's "
          f"{switches['reference source']:.0f}, the program's {switches['program source']:.0f}"
          + (f"; threads ended while measured: {ended}" if any(ended.values()) else ""))
    print(f"  rounds: program {listed(f.cpu for f in runs['program'])} %, its source "
          f"{listed(f.cpu for f in runs['program source'])} %, reference {listed(f.cpu for f in runs['reference'])} "
          f"%, its source {listed(f.cpu for f in runs['reference source'])} %, per picture program "
          f"{listed(ours, 3)} ms, reference {listed(theirs, 3)} ms, switches program "
          f"{listed((f.switches for f in runs['program']), 0)}, "
          f"reference {listed((f.switches for f in runs['reference']), 0)}")
    goals = [(f"{name} net per picture", net_ratio <= NET_GOAL[name]),
             (f"{name} context switches", switch_ratio <= SWITCH_GOAL)]
    if name in WHOLE_GOAL:
        goals.append((f"{name} whole process", whole_ratio <= WHOLE_GOAL[name]))
    return goals


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("seconds", nargs="?", type=float, default=5.0)
    parser.add_argument("rounds", nargs="?", type=int, default=3)
    parser.add_argument("--report-only", action="store_true", help="exit 0 whatever the figures")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    cameras = {name: virtual_camera(program_sources(program), capture) for name, _, _, capture in SIZES}
    runs = {name: {key: [] for key in ("program", "reference", "static", "reference source", "program source")}
            for name, *_ in SIZES}
    loss_box, loss_closed = [], []
    with shm_folder("capture-cpu-fb-") as fb, tempfile.TemporaryDirectory(prefix="capture-cpu-") as folder:
        xvfb, display, screen = start_xvfb(fb)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        try:
            for _ in range(args.rounds):
                for name, radio, picture, capture in SIZES:
                    runs[name]["program"].append(
                        program_preview(program, env, screen, folder, radio, picture, args.seconds))
                    for key, (elements, shown) in pipelines(cameras[name][0], picture).items():
                        runs[name][key].append(run_pipeline(env, screen, elements, shown, args.seconds))
                box, closed = program_after_loss(program, env, folder, args.seconds)
                loss_box.append(box)
                loss_closed.append(closed)
        finally:
            xvfb.terminate()
            xvfb.wait()
    goals = []
    for name, _, picture, capture in SIZES:
        goals += report(name, picture, capture, cameras[name][1], runs[name])
    box_cpu, closed_cpu = (statistics.median(f.cpu for f in loss_box), statistics.median(f.cpu for f in loss_closed))
    box_sw, closed_sw = (statistics.median(f.switches for f in loss_box),
                         statistics.median(f.switches for f in loss_closed))
    print(f"after a device loss: {box_cpu:.2f} % of a core and {box_sw:.1f} context switches a second with the "
          f"message shown, {closed_cpu:.2f} % and {closed_sw:.1f} a second after it (goals < {IDLE_GOAL} %, "
          f"and <= {IDLE_SWITCH_GOAL} a second once closed); rounds closed: "
          f"{listed(f.cpu for f in loss_closed)} %, {listed((f.switches for f in loss_closed), 1)} a second")
    goals += [("CPU after a loss", box_cpu < IDLE_GOAL and closed_cpu < IDLE_GOAL),
              ("context switches after a loss", closed_sw <= IDLE_SWITCH_GOAL)]
    missed = [text for text, met in goals if not met]
    print("goals missed: " + ", ".join(missed) if missed else "all goals met")
    return 0 if not missed or args.report_only else 1


if __name__ == "__main__":
    sys.exit(main())
