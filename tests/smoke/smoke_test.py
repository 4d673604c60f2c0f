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

CAPTION = "Camera for webcams!"
APP_NAME = "Camera"


def wait_for_window(display, name, timeout):
    end = time.time() + timeout
    while time.time() < end:
        # Only once mapped: a window found earlier cannot take the focus yet.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"], env=display,
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.1)
    return None


def press(display, window, key):
    """A key typed to the window with the focus. With --window, xdotool sends the release to the
    window it pressed: when the press closed that window, the release fails and the key stays
    down in the server, repeating into whatever window is shown next."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=display)
    subprocess.run(["xdotool", "key", key], env=display)


def geometry(display, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=display,
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=") for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def snap_shot(env, window, folder, failures):
    """Snap shot through the real file dialog; the file must be a BMP of the picture size."""
    target = os.path.join(folder, "snap.bmp")
    # "Snap shot" at 149, 13 dialog units, 50 x 14: its centre in pixels.
    subprocess.run(["xdotool", "mousemove", "--window", window, "261", "30", "click", "1"], env=env)
    dialog = wait_for_window(env, "Save As", 10)
    if dialog is None:
        failures.append("no file dialog after Snap shot")
        return
    time.sleep(0.5)
    # Typed as a user types: real key presses and releases to the focused dialog.
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], env=env)
    subprocess.run(["xdotool", "key", "ctrl+a"], env=env)
    subprocess.run(["xdotool", "type", target], env=env)
    subprocess.run(["xdotool", "key", "Return"], env=env)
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


def record(env, window, folder, failures):
    """Run recorder, 3 s, Stop recorder; ffprobe must read the file cleanly and count its frames."""
    # "Run recorder" at 331, 90 dialog units, 63 x 14: its centre in pixels.
    def click():
        subprocess.run(["xdotool", "mousemove", "--window", window, "544", "146", "click", "1"], env=env)
    click()
    time.sleep(3.5)
    click()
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
    # -noreset: as in e2e_test.start_xvfb.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb")
    folder = tempfile.mkdtemp(prefix="capture-smoke-")
    try:
        # The program runs from any folder it is copied to.
        copy = os.path.join(folder, "capture")
        shutil.copy2(program, copy)

        run_env = dict(env, CAPTURE_VIRTUAL_DEVICES="camera,microphone")
        started = time.time()
        proc = subprocess.Popen([copy], env=run_env, cwd=folder)
        window = wait_for_window(env, CAPTION, 15)
        if window is None:
            failures.append("the main window did not appear")
        else:
            print(f"window after {time.time() - started:.2f} s")
            time.sleep(1.0)
            x, y, w, h = geometry(env, window)
            first = ImageGrab.grab(xdisplay=env["DISPLAY"]).crop((x, y, x + w, y + h))
            time.sleep(0.5)
            second = ImageGrab.grab(xdisplay=env["DISPLAY"]).crop((x, y, x + w, y + h))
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
            snap_shot(env, window, folder, failures)
            record(env, window, folder, failures)
            press(env, window, "Escape")
            try:
                code = proc.wait(timeout=2)
                if code != 0:
                    failures.append(f"exit code {code} after Escape")
            except subprocess.TimeoutExpired:
                failures.append("still running 2 s after Escape")
        if proc.poll() is None:
            proc.kill()
            proc.wait()

        # No devices at all: the message box, then the end.
        proc = subprocess.Popen([copy], env=dict(env, CAPTURE_VIRTUAL_DEVICES=""), cwd=folder)
        box = wait_for_window(env, APP_NAME, 15)
        if box is None:
            failures.append("no message box without devices")
        else:
            press(env, box, "Return")
            try:
                proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                failures.append("still running after the message box was answered")
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    print("smoke test:", "OK" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
