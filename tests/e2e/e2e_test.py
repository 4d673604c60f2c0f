#!/usr/bin/python3
"""Drives the real program on its own Xvfb as a user would, with the mouse and the keyboard
through xdotool, and reads back every file it writes with real tools:
  - a Snap shot in each of the six picture sizes, through the Save As dialog: BMP headers,
    the picture upright, and in the two enlarged sizes the enlarger's pixel rule;
  - "Show time": the date and time read back from the saved picture's red glyphs;
  - a Timer shot: the countdown's notice on screen, TimerCap.bmp after five seconds, the message;
  - four recordings (two video compressors, with and without sound), read by ffprobe;
  - Escape ends the program with exit code 0.
Usage: e2e_test.py path/to/capture"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture_checks as pc  # noqa: E402

CAPTION = "Camera for webcams!"
MESSAGE_BOX = "Camera"
SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# Centres of the main window's controls in client pixels.
SHOW_TIME = (48, 30)
TIMER_SHOT = (154, 30)
SNAP_SHOT = (261, 30)
PROPERTY = (368, 30)
ENABLE_AUDIO = (241, 146)
RUN_RECORDER = (544, 146)
VIDEO_COMPRESSOR_ARROW = (482, 146)  # the drop-down's arrow at the list's right end
PICTURE = (146, 185)  # the panel's inside, where the picture's top-left pixel is drawn
CLIENT_W, CLIENT_H = 635, 513

# label, radio centre, picture size, enlarged
SIZES = [
    ("default", (51, 205), (320, 240), False),
    ("480KP", (51, 226), (320, 240), False),
    ("1.3MP", (51, 250), (640, 480), False),
    ("2.0MP", (51, 276), (800, 600), False),
    ("3.5MP", (51, 301), (1280, 960), True),
    ("5.0MP", (51, 324), (1600, 1200), True),
]

FPS = 30
RECORD_SECONDS = 3.0


class Failure(Exception):
    """A step cannot go on; the rest of the run may."""


class Session:
    def __init__(self, display, folder, program, virtual_devices="camera,microphone", env=None,
                 videos=None, pictures=None):
        """virtual_devices: the platform's virtual devices to start with; None for the machine's own.
        env: more of the program's environment. videos, pictures: where the program keeps its
        counter file and recordings, and its Timer shot (the folder, beside the program, if None)."""
        self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.folder = folder
        self.videos = videos or folder
        self.pictures = pictures or folder
        self.virtual_devices = virtual_devices
        # A folder may serve one program after another.
        self.tmp = os.path.join(folder, "tmp")
        os.makedirs(self.tmp, exist_ok=True)
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        run_env = dict(self.env, TMPDIR=self.tmp, XDG_RUNTIME_DIR=runtime,
                       XDG_CONFIG_HOME=os.path.join(folder, "config"))
        run_env.pop("CAPTURE_VIRTUAL_DEVICES", None)
        run_env.update(env or {})
        if virtual_devices is not None:
            run_env["CAPTURE_VIRTUAL_DEVICES"] = virtual_devices
        self.log = open(os.path.join(folder, "program.log"), "w")
        self.proc = subprocess.Popen([program], env=run_env, cwd=folder, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        self.origin = (0, 0)
        self.failures = []
        self.summary = []

    # --- X -------------------------------------------------------------------------------
    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def visible_windows(self, name):
        return self.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(name) + "$").stdout.split()

    def wait_for_window(self, name, timeout):
        end = time.time() + timeout
        while time.time() < end:
            ids = self.visible_windows(name)
            if ids:
                return ids[-1]
            self.ensure_running()
            time.sleep(0.05)
        return None

    def all_visible(self):
        return set(self.xdotool("search", "--onlyvisible", "--name", ".*").stdout.split())

    def wait_for_new_window(self, before, timeout):
        """A window shown since `before` was taken (a drop-down's list has no name to look for)."""
        end = time.time() + timeout
        while time.time() < end:
            new = self.all_visible() - before
            if new:
                return sorted(new)[-1]
            time.sleep(0.05)
        return None

    def wait_gone(self, window, timeout):
        end = time.time() + timeout
        while time.time() < end:
            if window not in self.all_visible():
                return True
            time.sleep(0.05)
        return False

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=") for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, point):
        self.ensure_running()
        self.xdotool("mousemove", "--window", self.window, str(point[0]), str(point[1]), "click", "1")

    def press(self, window, *keys):
        """Keys typed as a user types them: real presses to the window that has the focus.
        Never `key --window`: its release goes to the window pressed, fails when the press
        closed it, and leaves the key down and repeating into the next window."""
        self.xdotool("windowfocus", "--sync", window)
        for key in keys:
            self.xdotool("key", key)

    def grab(self):
        x, y = self.origin
        return ImageGrab.grab(bbox=(x, y, x + CLIENT_W, y + CLIENT_H), xdisplay=self.env["DISPLAY"])

    def grab_picture(self, width, height):
        """The visible part of the picture on the panel."""
        px, py = PICTURE
        return self.grab().crop((px, py, min(CLIENT_W, px + width), min(CLIENT_H, py + height)))

    # --- the program ---------------------------------------------------------------------
    def ensure_running(self):
        code = self.proc.poll()
        if code is not None:
            raise Failure(f"the program ended by itself with code {code}")

    def fail(self, text):
        self.failures.append(text)
        print("  FAILED:", text)
        # What the screen showed, kept with the run's files for whoever looks into it.
        try:
            shot = os.path.join(self.folder, f"failure-{len(self.failures)}.png")
            ImageGrab.grab(xdisplay=self.env["DISPLAY"]).save(shot)
        except OSError:
            pass

    def answer_stray_message_boxes(self, step):
        """A message box nobody asked for is a failure; answering it lets the run go on."""
        for box in self.visible_windows(MESSAGE_BOX):
            self.fail(f"{step}: an unexpected message box came up")
            self.press(box, "Return")
            self.wait_gone(box, 5)

    def wait_for_picture(self, width, height, enlarged, timeout=15):
        """Until the panel shows a picture of the virtual camera at this size: its band's rows."""
        end = time.time() + timeout
        while time.time() < end:
            self.ensure_running()
            shown = self.grab_picture(width, height)
            if not panel_problems(shown, height, enlarged):
                return True
            time.sleep(0.1)
        self.fail(f"the panel did not show a {width}x{height} picture within {timeout} s: "
                  f"{panel_problems(self.grab_picture(width, height), height, enlarged)}")
        return False

    def snap_shot(self, target):
        """Snap shot, the path typed into the Save As dialog; returns the click time or None."""
        clicked = time.time()
        self.click(SNAP_SHOT)
        dialog = self.wait_for_window("Save As", 15)
        if dialog is None:
            self.fail("no Save As dialog after Snap shot")
            return None
        time.sleep(0.3)  # the dialog's file name box takes keys once it is shown and focused
        self.xdotool("windowfocus", "--sync", dialog)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "5", target)
        self.xdotool("key", "Return")
        closed = self.wait_gone(dialog, 10)
        if not closed:
            self.fail(f"the Save As dialog stayed open after Return on {target}")
            self.press(dialog, "Escape")
            self.wait_gone(dialog, 5)
        end = time.time() + 10
        while time.time() < end and not os.path.exists(target):
            time.sleep(0.05)
        if not os.path.exists(target):
            self.fail(f"Snap shot wrote no {target}")
            return None
        # The file is moved into place before the program removes its private folder.
        end = time.time() + 5
        while os.listdir(self.tmp) and time.time() < end:
            time.sleep(0.05)
        left = os.listdir(self.tmp)
        if left:
            self.fail(f"the Snap shot left its temporary file behind: {left}")
        return clicked


def panel_problems(shown, height, enlarged):
    """What of the band's outline the panel does not show yet (on screen, so sampled)."""
    w, h = shown.size
    band = pc.band_rows(height // 2 if enlarged else height)
    first, last = (2, 2 * band - 1) if enlarged else (0, band - 1)
    if last + 2 > h:
        return ["the panel is too small"]
    pixels = shown.load()
    xs = range(0, w, 7)
    problems = []
    for t in range(0, first):
        if not all(max(pixels[x, t]) <= pc.BLACK_MAX for x in xs):
            problems.append(f"row {t} not black")
    for t in range(first, last + 1):
        if not all(min(pixels[x, t]) >= pc.WHITE_MIN for x in xs):
            problems.append(f"row {t} not white")
            break
    if sum(1 for x in xs if min(pixels[x, last + 1]) >= pc.WHITE_MIN) > len(xs) // 2:
        problems.append(f"row {last + 1} still white")
    return problems


# --- the checks ------------------------------------------------------------------------------
def check_sizes(s):
    for label, radio, (w, h), enlarged in SIZES:
        print(f"size {label}: {w}x{h}{' enlarged' if enlarged else ''}")
        s.click(radio)
        if not s.wait_for_picture(w, h, enlarged):
            continue
        target = os.path.join(s.folder, f"snap-{label.replace('.', '_')}.bmp")
        if s.snap_shot(target) is None:
            continue
        problems = pc.check_bmp_header(target, w, h)
        fmt, picture = pc.open_picture(target)
        if fmt != "BMP" or picture.size != (w, h):
            problems.append(f"PIL reads {fmt} {picture.size}")
        else:
            problems += pc.check_upright(picture, enlarged)
            note = "upright"
            if enlarged:
                rule, mixed = pc.check_enlarger(picture)
                problems += rule
                if mixed < 50:
                    problems.append(f"only {mixed} enlarged pixels mix unequal sources: nothing was tested")
                note += f", enlarger rule holds ({mixed} mixed pixels checked)"
            if not problems:
                s.summary.append(f"{label}: BMP {w}x{h}, {os.path.getsize(target)} bytes, headers right, {note}")
        for p in problems:
            s.fail(f"{label}: {p}")
        s.answer_stray_message_boxes(label)


def check_time_stamp(s, glyphs):
    print("show time")
    s.click(SIZES[0][1])
    if not s.wait_for_picture(320, 240, False):
        return
    s.click(SHOW_TIME)
    # The stamp on screen first, so the Snap shot surely comes after the switch.
    end = time.time() + 10
    while time.time() < end and pc.read_time_stamp(s.grab_picture(320, 240), glyphs)[0] is None:
        time.sleep(0.1)
    target = os.path.join(s.folder, "snap-time.bmp")
    clicked = s.snap_shot(target)
    if clicked is None:
        return
    problems = pc.check_bmp_header(target, 320, 240)
    _, picture = pc.open_picture(target)
    stamp, shown, read = pc.read_time_stamp(picture, glyphs)
    problems += read
    if stamp is not None:
        delta = stamp - clicked
        # The stamp counts whole seconds; the frame is the first one after the click.
        if not -1.0 < delta <= 2.0:
            problems.append(f"the stamp {shown!r} is {delta:+.1f} s from the click")
    stray = pc.red_outside(picture, [pc.STAMP_BOX])
    if stray:
        problems.append(f"{stray} red pixels outside the stamp's cells")
    if not problems:
        s.summary.append(f"time stamp: {shown!r} read from the picture at its place, {delta:+.1f} s from the click")
    for p in problems:
        s.fail(f"show time: {p}")
    s.answer_stray_message_boxes("show time")


def check_timer_shot(s, glyphs):
    """With "Show time" still on: the notice during the countdown, then the picture at 5 s with
    the date and time but without the notice, then the message."""
    print("timer shot")
    target = os.path.join(s.pictures, "TimerCap.bmp")
    clicked = time.time()
    s.click(TIMER_SHOT)
    seen_notice = False
    while time.time() < clicked + 3.0 and not seen_notice:
        seen_notice = pc.notice_shown(s.grab_picture(320, 240), glyphs)
        time.sleep(0.1)
    if not seen_notice:
        s.fail("timer shot: the panel showed no timer notice during the countdown's first seconds")
    box = None
    saved_at = None
    end = clicked + 15
    while time.time() < end and box is None:
        s.ensure_running()
        if saved_at is None and os.path.exists(target):
            saved_at = time.time()
        box = (s.visible_windows(MESSAGE_BOX) or [None])[-1]
        time.sleep(0.05)
    if saved_at is None and os.path.exists(target):
        saved_at = time.time()
    if saved_at is None:
        s.fail(f"timer shot: no TimerCap.bmp in {s.pictures}")
    if box is None:
        s.fail("timer shot: no message box")
    else:
        s.press(box, "Return")
        if not s.wait_gone(box, 5):
            s.fail("timer shot: the message box stayed after Return")
    if saved_at is None:
        return
    elapsed = saved_at - clicked
    problems = []
    if not 4.9 <= elapsed <= 9.0:
        problems.append(f"TimerCap.bmp appeared {elapsed:.1f} s after the click, not after five")
    problems += pc.check_bmp_header(target, 320, 240)
    _, picture = pc.open_picture(target)
    if not pc.notice_cells_blank(picture):
        problems.append("the saved picture shows the timer notice")
    stamp, shown, read = pc.read_time_stamp(picture, glyphs)
    problems += read
    if stamp is not None and not 4.0 <= stamp - clicked <= elapsed + 1.0:
        problems.append(f"the saved picture's stamp {shown!r} is {stamp - clicked:+.1f} s from the click")
    for p in problems:
        s.fail(f"timer shot: {p}")
    if not problems:
        s.summary.append(f"timer shot: TimerCap.bmp 320x240 after {elapsed:.1f} s, stamped {shown!r}, "
                         f"no notice; notice seen on screen: {seen_notice}; message answered")
    s.answer_stray_message_boxes("timer shot")


def choose_video_compressor(s, initial):
    """Opens the drop-down with the mouse and picks the entry by typing its first letter."""
    before = s.all_visible()
    s.click(VIDEO_COMPRESSOR_ARROW)
    popup = s.wait_for_new_window(before, 10)
    if popup is None:
        s.fail("the video compressor list did not open")
        return False
    s.xdotool("type", initial)
    s.xdotool("key", "Return")
    s.wait_gone(popup, 5)
    return True


def ffprobe(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels,duration",
                            "-of", "json", path], capture_output=True, text=True)
    return probe.returncode, probe.stderr.strip(), json.loads(probe.stdout or "{}").get("streams", [])


def sound_seconds(path):
    """The length of the sound stream: its packets' durations added up (AVI gives no total)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                            "packet=duration_time", "-of", "csv=p=0", path], capture_output=True, text=True)
    return sum(float(v) for v in probe.stdout.split() if v not in ("", "N/A"))


def decoded_and_counted(path, entries):
    """ffmpeg decodes all of path without a word, and ffprobe counts the pictures of its one video
    stream: (problems, the stream's `entries` then its picture count as strings, or None)."""
    problems = []
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                            capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if decode.returncode != 0 or decode.stderr.strip():
        problems.append(f"ffmpeg -v error: exit {decode.returncode}, said {decode.stderr.strip()[:600]!r}")
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-count_packets", "-show_entries",
                            f"stream={','.join(entries)},nb_read_packets", "-of", "csv=p=0", path],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL)
    fields = probe.stdout.strip().split(",")
    if probe.returncode != 0 or len(fields) != len(entries) + 1 or not fields[-1].isdigit():
        problems.append(f"ffprobe finds no single video stream: {probe.stdout.strip()!r} {probe.stderr.strip()!r}")
        return problems, None
    return problems, fields


def wait_closed(path, timeout=10):
    """Until the recording's file stops changing: the recorder has closed it."""
    end = time.time() + timeout
    last = None
    stable_since = time.time()
    while time.time() < end:
        st = os.stat(path)
        now = (st.st_size, st.st_mtime_ns)
        if now != last:
            last, stable_since = now, time.time()
        elif time.time() - stable_since >= 0.6:
            return True
        time.sleep(0.1)
    return False


def record(s, label, codec, audio, number):
    """Run recorder, about three seconds, Stop recorder; ffprobe reads the numbered file."""
    print(f"recording {label}")
    name = os.path.join(s.videos, f"ruvo-{number:05d}.avi")
    s.click(RUN_RECORDER)
    end = time.time() + 15
    while time.time() < end and not os.path.exists(name):
        s.ensure_running()
        if s.visible_windows(MESSAGE_BOX):
            break
        time.sleep(0.05)
    started = time.time()
    if not os.path.exists(name):
        s.answer_stray_message_boxes(f"recording {label}")
        s.fail(f"recording {label}: no {os.path.basename(name)} (found {sorted(os.listdir(s.videos))})")
        return
    time.sleep(1.0)
    # The recorder switches the time stamp off.
    if pc.red_outside(s.grab_picture(320, 240), []):
        s.fail(f"recording {label}: the time stamp is still painted while recording")
    time.sleep(max(0.0, started + RECORD_SECONDS - time.time()))
    s.click(RUN_RECORDER)
    stopped = time.time()
    if not wait_closed(name):
        s.fail(f"recording {label}: the file kept growing after Stop recorder")
    s.answer_stray_message_boxes(f"recording {label}")
    code, errors, streams = ffprobe(name)
    problems = []
    if code != 0 or errors:
        problems.append(f"ffprobe: exit {code}, {errors}")
    video = [x for x in streams if x.get("codec_type") == "video"]
    sound = [x for x in streams if x.get("codec_type") == "audio"]
    expected = FPS * (stopped - started)
    note = ""
    if len(video) != 1:
        problems.append(f"{len(video)} video streams")
    else:
        v = video[0]
        frames = int(v.get("nb_read_frames", 0))
        if v.get("codec_name") != codec:
            problems.append(f"video codec {v.get('codec_name')}, expected {codec}")
        if (v.get("width"), v.get("height")) != (320, 240):
            problems.append(f"picture {v.get('width')}x{v.get('height')}, expected 320x240")
        if not 0.7 * expected <= frames <= 1.1 * expected + 5:
            problems.append(f"{frames} frames for {stopped - started:.1f} s at {FPS} fps")
        note = f"{v.get('codec_name')} {v.get('width')}x{v.get('height')}, {frames} frames in {stopped - started:.1f} s"
    if audio:
        if len(sound) != 1:
            problems.append(f"{len(sound)} audio streams with sound on")
        else:
            a = sound[0]
            if not a.get("codec_name") or int(a.get("sample_rate", 0)) <= 0:
                problems.append(f"audio stream {a}")
            else:
                duration = sound_seconds(name)
                if duration < 0.6 * (stopped - started):
                    problems.append(f"{duration:.1f} s of sound for {stopped - started:.1f} s recorded")
                note += f", sound {a['codec_name']} {a['sample_rate']} Hz {duration:.1f} s"
    elif sound:
        problems.append(f"{len(sound)} audio streams with sound off")
    for p in problems:
        s.fail(f"recording {label}: {p}")
    if not problems:
        s.summary.append(f"recording {os.path.basename(name)} ({label}): {note}")


def check_recordings(s):
    counter_file = os.path.join(s.videos, "ruvo.inf")
    try:
        with open(counter_file) as f:
            first = int(f.read().split()[0])
    except (OSError, ValueError, IndexError) as error:
        s.fail(f"no counter in ruvo.inf at the start: {error}")
        return
    number = first
    plan = [("JPEG, no sound", "mjpeg", False, None), ("JPEG, sound", "mjpeg", True, ENABLE_AUDIO),
            ("H.264, sound", "h264", True, "x"), ("H.264, no sound", "h264", False, ENABLE_AUDIO)]
    for label, codec, audio, change in plan:
        if change == ENABLE_AUDIO:
            s.click(ENABLE_AUDIO)  # switches sound on, and back off for the last one
        elif change is not None and not choose_video_compressor(s, change):
            return
        record(s, label, codec, audio, number)
        number += 1
    with open(counter_file) as f:
        last = f.read().split()
    if last != [str(number)]:
        s.fail(f"ruvo.inf holds {last} after the recordings {first} to {number - 1}, expected {number}")
    else:
        s.summary.append(f"counter file: {first} before the recordings, {number} after")


# --- "Property" -------------------------------------------------------------------------------
def check_property(s):
    """The device's property pages: the frame opens at (30, 30) beside the running
    picture, End on the first control (Brightness) brightens the picture live, and
    Escape closes the frame and puts the picture back as it was."""
    def level():
        # The picture below the band, where the virtual camera is black but for its ball.
        shown = s.grab_picture(320, 240).convert("L").crop((0, 60, 320, 240))
        return sum(shown.getdata()) / (320 * 180)

    def wait_level(test, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if test(level()):
                return True
            time.sleep(0.1)
        return False

    s.click(SIZES[0][1])
    if not s.wait_for_picture(320, 240, False):
        return
    # The click restarts the picture even at the size shown, and the panel is blank while it
    # does: the picture seen first may be the one from before the click.
    if not wait_level(lambda v: v < 60):
        s.fail(f"the picture below the band is not dark before the property frame: {level():.0f}")
        return
    before = level()
    s.click(PROPERTY)
    frame = s.wait_for_window("Properties", 15)
    if frame is None:
        s.fail("no property frame after Property")
        return
    x, y, _, _ = s.geometry(frame)
    if (x, y) != (30, 30):
        s.fail(f"the property frame opened at {(x, y)}, not (30, 30)")
    s.press(frame, "End")
    if not wait_level(lambda v: v > before + 60):
        s.fail(f"the picture did not brighten with the brightness at its end: {before:.0f} -> {level():.0f}")
    brightened = level()
    s.press(frame, "Escape")
    if not s.wait_gone(frame, 10):
        s.fail("the property frame stayed open after Escape")
        return
    if not wait_level(lambda v: v < before + 10):
        s.fail(f"Escape did not put the brightness back: {before:.0f} -> {level():.0f}")
    s.summary.append(f"property frame at ({x}, {y}): picture level {before:.0f} -> {brightened:.0f} "
                     f"with the brightness at its end, {level():.0f} after Escape")


def check_escape(s):
    s.answer_stray_message_boxes("before Escape")
    s.press(s.window, "Escape")
    try:
        code = s.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        s.fail("still running 10 s after Escape")
        return
    if code != 0:
        s.fail(f"exit code {code} after Escape")
    else:
        s.summary.append("Escape: the program ended with exit code 0")


def start_xvfb():
    """An X server of our own: its process and display, or None for the display if it failed.
    -noreset: when its last client leaves (a poll of xdotool's), Xvfb would reset, and drop a
    program whose connection it had just taken: "could not connect to display"."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    if not number.isdigit():
        xvfb.kill()
        return xvfb, None
    return xvfb, ":" + number


def report(name, begun, folder, failures):
    """A run's end: its failures and its time; its files are kept only when something failed."""
    for f in failures:
        print("FAILED:", f)
    print(f"{name}: {'OK' if not failures else f'{len(failures)} failures'} in {time.time() - begun:.1f} s")
    if not failures:
        shutil.rmtree(folder, ignore_errors=True)
    else:
        print("files kept in", folder)
    return 1 if failures else 0


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    glyphs = pc.load_glyphs(os.path.join(SOURCE_ROOT, "frames", "font_glyphs.cpp"))
    begun = time.time()
    xvfb, display = start_xvfb()
    if display is None:
        print("FAILED: Xvfb did not start")
        return 1
    folder = tempfile.mkdtemp(prefix="capture-e2e-")
    s = None
    try:
        # Beside the copy lie its counter file, its Timer shot and its recordings.
        copy = os.path.join(folder, "capture")
        shutil.copy2(program, copy)
        s = Session(display, folder, copy)
        s.window = s.wait_for_window(CAPTION, 30)
        if s.window is None:
            s.fail("the main window did not appear")
        else:
            s.origin = s.geometry(s.window)[:2]
            print(f"main window after {time.time() - begun:.1f} s")
            steps = [("sizes", check_sizes),
                     ("show time", lambda x: check_time_stamp(x, glyphs)),
                     ("timer shot", lambda x: check_timer_shot(x, glyphs)),
                     ("recordings", check_recordings),
                     ("property", check_property),
                     ("escape", check_escape)]
            for name, step in steps:
                try:
                    step(s)
                except Failure as error:
                    s.fail(f"{name}: {error}")
                    break
                except Exception as error:  # a broken file or tool: report it and go on
                    s.fail(f"{name}: {type(error).__name__}: {error}")
    finally:
        if s is not None:
            if s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait()
            s.log.close()
            with open(os.path.join(folder, "program.log")) as f:
                output = f.read().strip()
        xvfb.terminate()
        xvfb.wait()
    failures = s.failures if s is not None else ["the program did not start"]
    print()
    for line in (s.summary if s is not None else []):
        print("checked:", line)
    if failures and s is not None and output:
        print("program output:\n" + output[-3000:])
    return report("end-to-end test", begun, folder, failures)


if __name__ == "__main__":
    sys.exit(main())
