#!/usr/bin/python3
"""The whole program's processor time while it only shows the camera, under Xvfb with the
virtual camera, beside a plain GStreamer preview of the same size on the same X server
(videotestsrc ! videoconvert ! ximagesink) measured in the same run; and the program after
its camera was lost, when nothing should run at all. Medians of several rounds.
The reference draws the virtual camera's own moving picture (videotestsrc's ball, I420, 30
frames a second, live); the static SMPTE bars are printed beside it for information only:
painting a moving picture is most of what the virtual camera costs, as it would be a
camera's driver's.
Usage: preview_cpu.py path/to/capture [seconds per measurement] [rounds]
Exits non-zero when a ratio is above 1.5 or the idle figure is 1 % of a core or more."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CAPTION = "Camera for webcams!"
MESSAGE_BOX = "Camera"
# Centre of the "5.0MP" radio in client pixels (28, 210 dialog units at 6 x 12 base units).
RADIO_5_0MP = (51, 324)
TICKS = os.sysconf("SC_CLK_TCK")
RATIO_GOAL = 1.5
IDLE_GOAL = 1.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def percent_of_a_core(pid, seconds):
    start, started = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - start) / (time.monotonic() - started)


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


class Program:
    """build/capture copied into a folder of its own, so its counter file lands there."""

    def __init__(self, program, env, folder, devices):
        shutil.copy(program, folder)
        run_env = dict(env, CAPTURE_VIRTUAL_DEVICES=devices, TMPDIR=folder)
        self.env = env
        self.proc = subprocess.Popen([os.path.join(folder, os.path.basename(program))], env=run_env, cwd=folder,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_for_window(env, CAPTION, self.proc)

    def click(self, point):
        xdotool(self.env, "mousemove", "--window", self.window, str(point[0]), str(point[1]), "click", "1")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def program_preview(program, env, folder, enlarged, seconds):
    p = Program(program, env, folder, "camera,microphone")
    try:
        if enlarged:
            p.click(RADIO_5_0MP)
        time.sleep(2.0)  # the graph rebuilt and the window settled
        return percent_of_a_core(p.proc.pid, seconds)
    finally:
        p.stop()


def program_after_loss(program, env, folder, seconds):
    """CPU with the loss message open, then with it closed (no graph, no timer)."""
    p = Program(program, env, folder, "camera:stall=1,microphone")
    try:
        box = wait_for_window(env, MESSAGE_BOX, p.proc)
        time.sleep(1.0)
        with_box = percent_of_a_core(p.proc.pid, seconds)
        xdotool(env, "windowfocus", "--sync", box)
        xdotool(env, "key", "Return")
        time.sleep(1.0)
        return with_box, percent_of_a_core(p.proc.pid, seconds)
    finally:
        p.stop()


def reference_pipeline(width, height, moving):
    if moving:
        return ["videotestsrc", "is-live=true", "pattern=ball", "!",
                f"video/x-raw,format=I420,width={width},height={height},framerate=30/1", "!", "videoconvert", "!",
                "ximagesink"]
    return ["videotestsrc", "!", f"video/x-raw,width={width},height={height}", "!", "videoconvert", "!", "ximagesink"]


def reference_preview(env, width, height, seconds, moving=True):
    proc = subprocess.Popen(["gst-launch-1.0", "-q", *reference_pipeline(width, height, moving)], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2.0)
        if proc.poll() is not None:
            raise RuntimeError("the reference pipeline did not run (is gstreamer1.0-x installed?)")
        return percent_of_a_core(proc.pid, seconds)
    finally:
        proc.terminate()
        proc.wait()


def main():
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    # Large enough for the 1600 x 1200 picture and its window.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "2560x1600x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb")
    figures = {"default": ([], [], []), "5.0MP": ([], [], [])}
    idle_box, idle = [], []
    try:
        with tempfile.TemporaryDirectory(prefix="capture-cpu-") as folder:
            for _ in range(rounds):
                for name, enlarged, size in (("default", False, (320, 240)), ("5.0MP", True, (1600, 1200))):
                    figures[name][0].append(program_preview(program, env, folder, enlarged, seconds))
                    figures[name][1].append(reference_preview(env, size[0], size[1], seconds))
                    figures[name][2].append(reference_preview(env, size[0], size[1], seconds, moving=False))
                box, closed = program_after_loss(program, env, folder, seconds)
                idle_box.append(box)
                idle.append(closed)
    finally:
        xvfb.terminate()
        xvfb.wait()
    ok = True
    for name, (ours, reference, static) in figures.items():
        a, b, c = statistics.median(ours), statistics.median(reference), statistics.median(static)
        ratio = a / max(b, 0.1)
        ok &= ratio <= RATIO_GOAL
        print(f"{name}: program {a:.2f} % of a core, reference pipeline {b:.2f} %, ratio {ratio:.2f} "
              f"(goal <= {RATIO_GOAL}); static bars {c:.2f} %, ratio {a / max(c, 0.1):.2f}; "
              f"rounds: program {', '.join(f'{v:.2f}' for v in ours)}, "
              f"reference {', '.join(f'{v:.2f}' for v in reference)}")
    a, b = statistics.median(idle_box), statistics.median(idle)
    ok &= a < IDLE_GOAL and b < IDLE_GOAL
    print(f"after a device loss: {a:.2f} % of a core with the message shown, {b:.2f} % after it "
          f"(goal < {IDLE_GOAL} %)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
