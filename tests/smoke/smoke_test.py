#!/usr/bin/python3
"""Runs the real program under Xvfb with the virtual devices: the window comes up,
the panel shows a live upright picture, a Snap shot and a short recording make
files that real tools read, Escape ends it; without devices the
message box comes up and the program ends once it is answered.
Usage: smoke_test.py path/to/capture [screenshot.png]"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import ImageChops, ImageGrab

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_test import CAPTION, MESSAGE_BOX, Failure, Session, start_xvfb  # noqa: E402


def snap_shot(s, folder, failures):
    """Snap shot through the real file dialog; the file must be a BMP of the picture size."""
    target = os.path.join(folder, "snap.bmp")
    # "Snap shot" at 149, 13 dialog units, 50 x 14: its centre in pixels.
    s.click((261, 30))
    dialog = s.wait_for_window("Save As", 10)
    if dialog is None:
        failures.append("no file dialog after Snap shot")
        return
    time.sleep(0.5)
    s.press(dialog, "ctrl+a")
    s.xdotool("type", target)
    s.press(dialog, "Return")
    end = time.time() + 5
    while time.time() < end and not os.path.exists(target):
        time.sleep(0.1)
    if not os.path.exists(target):
        failures.append("Snap shot wrote no file")
        return
    from PIL import Image
    with Image.open(target) as picture:
        if picture.format != "BMP" or picture.size != (320, 240):
            failures.append(f"snap file is {picture.format} {picture.size}")
        else:
            print("snap shot: BMP 320x240")


def record(s, folder, failures):
    """Run recorder, 3 s, Stop recorder; ffprobe must read the file cleanly and count its frames."""
    # "Run recorder" at 331, 90 dialog units, 63 x 14: its centre in pixels.
    s.click((544, 146))
    time.sleep(3.5)
    s.click((544, 146))
    time.sleep(1.5)
    files = sorted(glob.glob(os.path.join(folder, "ruvo-*.avi")))
    if len(files) != 1:
        failures.append(f"recording left {len(files)} files")
        return
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_type,codec_name,width,height,nb_read_frames", "-of", "json",
                            files[0]], capture_output=True, text=True)
    if probe.returncode != 0 or probe.stderr.strip():
        failures.append(f"ffprobe on the recording: {probe.returncode} {probe.stderr.strip()}")
        return
    streams = json.loads(probe.stdout)["streams"]
    video = [s for s in streams if s["codec_type"] == "video"]
    if len(video) != 1 or int(video[0]["nb_read_frames"]) < 45:
        failures.append(f"recording streams {streams}")
    else:
        v = video[0]
        print(f"recording: {os.path.basename(files[0])} {v['codec_name']} {v['width']}x{v['height']}, "
              f"{v['nb_read_frames']} frames in about 3 s")


def main():
    program = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    failures = []
    xvfb, display = start_xvfb()
    folder = tempfile.mkdtemp(prefix="capture-smoke-")
    sessions = []
    try:
        if display is None:
            raise Failure("Xvfb did not start")
        # The program runs from any folder it is copied to.
        copy = os.path.join(folder, "capture")
        shutil.copy2(program, copy)

        started = time.time()
        s = Session(display, folder, copy)
        sessions.append(s)
        s.window = s.wait_for_window(CAPTION, 15)
        if s.window is None:
            failures.append("the main window did not appear")
        else:
            print(f"window after {time.time() - started:.2f} s")
            time.sleep(1.0)
            x, y, w, h = s.geometry(s.window)
            first = ImageGrab.grab(xdisplay=display).crop((x, y, x + w, y + h))
            time.sleep(0.5)
            second = ImageGrab.grab(xdisplay=display).crop((x, y, x + w, y + h))
            if screenshot:
                second.save(screenshot)
            # The panel: 95, 121 dialog units at 6 x 12 base units, then 3 pixels of edge.
            px, py = 143 + 3, 182 + 3
            panel_a = first.crop((px, py, px + 320, py + 240))
            panel_b = second.crop((px, py, px + 320, py + 240))
            if ImageChops.difference(panel_a, panel_b).getbbox() is None:
                failures.append("the panel's picture did not change: not live")
            top = panel_b.crop((0, 0, 320, 8)).convert("L").getextrema()
            bottom = panel_b.crop((0, 232, 320, 240)).convert("L").getextrema()
            print(f"panel top rows luminance {top}, bottom rows {bottom}")
            if not os.path.exists(os.path.join(folder, "ruvo.inf")):
                failures.append("no counter file beside the executable")
            snap_shot(s, folder, failures)
            record(s, folder, failures)
            s.press(s.window, "Escape")
            try:
                code = s.proc.wait(timeout=2)
                if code != 0:
                    failures.append(f"exit code {code} after Escape")
            except subprocess.TimeoutExpired:
                failures.append("still running 2 s after Escape")

        # No devices at all: the message box, then the end.
        s = Session(display, folder, copy, virtual_devices="")
        sessions.append(s)
        try:
            box = s.wait_for_window(MESSAGE_BOX, 15)
        except Failure as ended:
            box = None
            print(ended)
        if box is None:
            failures.append("no message box without devices")
        else:
            s.press(box, "Return")
            try:
                s.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                failures.append("still running after the message box was answered")
    except Failure as error:
        failures.append(str(error))
    finally:
        for s in sessions:
            if s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait()
            s.log.close()
            if failures:
                with open(s.log.name) as log:
                    print(f"--- the program's output (virtual devices: {s.virtual_devices!r})\n" + log.read())
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    print("smoke test:", "OK" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
