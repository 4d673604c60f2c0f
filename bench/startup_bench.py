#!/usr/bin/python3
"""Time from starting the program to the first camera frame on the screen, under Xvfb
with the virtual camera: with GStreamer's registry cache in place, and with a new
registry each start (as on a new machine). Medians of several starts.
Usage: startup_bench.py path/to/capture [starts]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

CAPTION = "Camera for webcams!"
# The panel's first picture row in the window: 121 dialog units at 12 pixels to 8, and the edge.
PANEL_X, PANEL_Y = 143 + 3, 182 + 3


def window_origin(env):
    found = subprocess.run(["xdotool", "search", "--name", "^" + CAPTION + "$"], env=env,
                           capture_output=True, text=True).stdout.split()
    if not found:
        return None
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[-1]], env=env,
                         capture_output=True, text=True).stdout
    values = dict(line.split("=") for line in out.split())
    return int(values["X"]), int(values["Y"])


def one_start(program, env, folder):
    """Seconds until the camera's white top band shows in the panel, and until the
    window itself was found (the reference: what any windowed program pays)."""
    started = time.monotonic()
    proc = subprocess.Popen([program], env=env, cwd=folder, stderr=subprocess.DEVNULL)
    try:
        origin = None
        window_seconds = None
        while time.monotonic() - started < 20:
            if origin is None:
                origin = window_origin(env)
                if origin is not None:
                    window_seconds = time.monotonic() - started
            if origin is not None:
                x, y = origin[0] + PANEL_X, origin[1] + PANEL_Y
                row = ImageGrab.grab(bbox=(x, y, x + 64, y + 1), xdisplay=env["DISPLAY"]).convert("L")
                if min(row.getdata()) > 200:
                    return time.monotonic() - started, window_seconds
            time.sleep(0.005)
        return None, window_seconds
    finally:
        proc.terminate()
        proc.wait()


def main():
    program = os.path.abspath(sys.argv[1])
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb", CAPTURE_VIRTUAL_DEVICES="camera,microphone")
    try:
        with tempfile.TemporaryDirectory(prefix="capture-startup-") as folder:
            one_start(program, env, folder)  # fills the page cache and the registry cache
            cached = [one_start(program, env, folder) for _ in range(starts)]
            fresh = []
            for i in range(starts):
                registry = os.path.join(folder, f"registry-{i}.bin")
                fresh.append(one_start(program, dict(env, GST_REGISTRY=registry), folder))
    finally:
        xvfb.terminate()
        xvfb.wait()
    for name, runs in (("registry cached", cached), ("new registry", fresh)):
        good = [r for r in runs if r[0] is not None and r[1] is not None]
        if len(good) != len(runs):
            print(f"{name}: {len(runs) - len(good)} starts showed no frame")
        if good:
            frame = statistics.median(r[0] for r in good)
            window = statistics.median(r[1] for r in good)
            print(f"{name}: median {frame * 1000:.0f} ms to the first frame "
                  f"(min {min(r[0] for r in good) * 1000:.0f}, max {max(r[0] for r in good) * 1000:.0f}, "
                  f"{len(good)} starts); window found at {window * 1000:.0f} ms, ratio {frame / window:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
