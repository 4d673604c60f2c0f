#!/usr/bin/python3
"""The real program on the kernel's virtual camera (vivid), in a QEMU guest (tests/device/guest.py):
  - sizes: a Snap shot at each of the six picture sizes shows the camera's whole field: the eight
    colour bars of vivid's test pattern in order from edge to edge, or the middle six where the
    size comes from a wider mode (cut to 4:3 only).
  - package: the .deb installed with dpkg, the program started as an ordinary user by its menu
    entry's command, the counter file and a recording in ~/Videos/capture, nothing left after dpkg -r.
  - mjpeg-hd, yuyv (webcams.py): v4l2loopback in place of vivid, fed by ffmpeg as a USB webcam
    delivers, Motion JPEG at 1280 x 720 only or YUYV at 640 x 480 only: every size in its shape
    (the 16:9 field cut to 4:3), a recording at 30/1 without sound.
  - power-cut: a recording on a disk of the guest's own (a raw image, ext4) cut off by killing
    QEMU; a second guest boots with the disk: fsck finds it clean, the program's start finishes the
    recording, which holds all but the last 1.5 s at most.
Usage: device_test.py path/to/capture [--keep] [--deb PATH] [scenario...]   (on the host; each scenario
         boots a guest; --keep keeps each one's files, its program folder and screenshots, also when it
         passes; --deb: the package for `package`, by default the one in the program's folder's package/)
       device_test.py --in-guest scenario path/to/capture [package]   (what the guest runs)"""
import contextlib
import glob
import json
import math
import os
import pwd
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import e2e_test as e  # noqa: E402
import picture_checks as pc  # noqa: E402
import webcams  # noqa: E402
from PIL import ImageGrab  # noqa: E402

# vivid's 75 % colour bars, left to right.
BARS = [("white", (191, 191, 191)), ("yellow", (191, 191, 0)), ("cyan", (0, 191, 191)), ("green", (0, 191, 0)),
        ("magenta", (191, 0, 191)), ("red", (191, 0, 0)), ("blue", (0, 0, 191)), ("black", (0, 0, 0))]


# vivid's modes of 4:3 go up to 640 x 480; a larger size comes from 1280 x 720, whose 4:3 cut
# holds the middle six bars, each a sixth of the width.
def expected_bars(width, height, enlarged):
    base = (width // 2, height // 2) if enlarged else (width, height)
    return BARS if base[0] <= 640 else BARS[1:7]


def bar_problems(picture, bars):
    """The bars across the picture's lower part (below vivid's text): each in its share, in order."""
    width, height = picture.size
    pixels = picture.convert("RGB").load()
    problems = []
    for row in (height * 3 // 4, height - 3):
        for i, (name, colour) in enumerate(bars):
            x = (2 * i + 1) * width // (2 * len(bars))
            got = pixels[x, row]
            if webcams.distance(got, colour) > 40:
                problems.append(f"row {row}: the {name} bar's middle (x {x}) is {got}")
    return problems


class Program:
    """build/capture copied to a folder of its own, under an X server of its own, on the guest's
    own devices: its main window shown, or the reason it is not."""

    def __init__(self, program, env=None, window=True, home=None):
        """`home`: the folder the program's copy lies in, with its files (its own folder by
        default); a copy already there is started as it is."""
        self.xvfb, display = e.start_xvfb()
        self.folder = tempfile.mkdtemp(prefix="program-", dir=os.getcwd())  # the work share: kept for a look
        copy = os.path.join(home or self.folder, "capture")
        if not os.path.exists(copy):
            shutil.copy2(program, copy)
        os.environ.update(env or {})
        self.s = e.Session(display, self.folder, copy, virtual_devices=None, env=env)
        self.s.window = self.s.wait_for_window(e.CAPTION, 120) if window else None
        if self.s.window is not None:
            self.s.origin = self.s.geometry(self.s.window)[:2]
        elif window:
            self.end()
            raise e.Failure(f"no main window; the program said: {self.said()}")

    def said(self):
        with open(os.path.join(self.folder, "program.log")) as f:
            return f.read()[-800:]

    def end(self):
        if self.s.proc.poll() is None:
            self.s.proc.terminate()
            self.s.proc.wait()
        self.xvfb.terminate()


# The grey a JPEG decoder gives the blocks of a frame it got only part of. v4l2loopback's writer goes
# round its buffers whatever a reader holds, so on a slow guest a Motion JPEG frame can be written
# over while it is decoded; no webcam's driver does that. Such a shot is taken once more: a fault of
# the program's shows in the second one too.
TORN_GREY = (128, 128, 128)


def torn(picture):
    """Decoder's grey along the last rows, where every bar has a colour of its own."""
    width, height = picture.size
    pixels = picture.convert("RGB").load()
    return any(webcams.distance(pixels[x, height - 3], TORN_GREY) <= 8 for x in range(0, width, 4))


def sizes_in_guest(program, expected=expected_bars, check=bar_problems):
    """`expected`: the bars a size shows, from its size and whether it is enlarged; `check`: their
    problems in a picture."""
    problems, seen = [], []
    p = Program(program)
    s = p.s
    try:
        for label, radio, (w, h), enlarged in e.SIZES:
            s.click(radio)
            time.sleep(6)  # the guest is emulated: the new graph takes seconds
            bars = expected(w, h, enlarged)
            for again in ("", "-again"):
                target = os.path.join(p.folder, f"snap-{label.replace('.', '_')}{again}.bmp")
                if s.snap_shot(target) is None:
                    found = None
                    break
                found = pc.check_bmp_header(target, w, h)
                fmt, picture = pc.open_picture(target)
                found += check(picture, bars) if fmt == "BMP" else [f"PIL reads {fmt}"]
                if not found or again or fmt != "BMP" or not torn(picture):
                    break
                seen.append(f"{label}: the camera's frame was torn ({found[0]}): shot again")
            if found is None:
                problems.append(f"{label}: no Snap shot")
                continue
            problems += [f"{label} ({w}x{h}): {p}" for p in found]
            seen.append(f"{label} {w}x{h}: {len(bars)} bars expected, {'all there in order' if not found else 'wrong'}")
        s.answer_stray_message_boxes("sizes")
    finally:
        p.end()
    print("\n".join(seen))
    return problems + s.failures


TONE_HZ = 440
CAMERA_FPS = 25
RECORD_SECONDS = 5.0
SERVER = "unix:/run/user/0/pulse/native"


def play_tone():
    """A tone played into the loopback card's second device, heard on its first one's input,
    at the rate the program captures (the loopback ties both sides to the first opener's).
    A second of buffer: a player starved by the emulated guest would leave gaps of its own."""
    return subprocess.Popen(["gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", f"freq={TONE_HZ}", "volume=0.5",
                             "!", "audio/x-raw,format=S16LE,rate=44100,channels=2",
                             "!", "alsasink", "device=hw:Loopback,1,0", "buffer-time=1000000"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tone_in(path):
    """The sound stream's loudness (RMS of 16-bit samples) and frequency (from its zero crossings)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar", "8000",
                          "-f", "s16le", "-"], capture_output=True).stdout
    samples = struct.unpack(f"<{len(raw) // 2}h", raw[:len(raw) // 2 * 2])
    if len(samples) < 8000:
        return 0.0, 0.0
    body = samples[2000:-2000]  # away from the encoder's start and end
    rms = math.sqrt(sum(v * v for v in body) / len(body))
    rising = [i - a / (a - b) for i, (a, b) in enumerate(zip(body, body[1:]), start=0) if a < 0 <= b]
    if len(rising) < 2:
        return rms, 0.0
    return rms, (len(rising) - 1) * 8000 / (rising[-1] - rising[0])


def start_pulseaudio():
    """PulseAudio on the loopback card; the program's environment to reach it."""
    # Started before the player, or the server finds the card in use and leaves it out.
    subprocess.run(["pulseaudio", "--daemonize=yes", "--exit-idle-time=-1"], check=True)
    wait_until(lambda: subprocess.run(["pactl", "-s", SERVER, "info"], capture_output=True).returncode == 0, 10)
    return {"PULSE_SERVER": SERVER}


def recording_in_guest(program, env=None, tone=True, fps=CAMERA_FPS, loudness=1000):
    """A recording with sound from the tone the loopback card plays, through whatever sound
    server `env` leads the program to (none: ALSA itself); without `tone`, one without sound.
    `fps`: the camera's frames a second; `loudness`: the least RMS the tone may have."""
    problems = []
    player = play_tone() if tone else None
    p = Program(program, env)
    s = p.s
    try:
        time.sleep(3)
        if tone:
            s.click(e.ENABLE_AUDIO)
        name = os.path.join(p.folder, "ruvo-00001.avi")
        with open(os.path.join(p.folder, "ruvo.inf")) as f:
            name = os.path.join(p.folder, f"ruvo-{int(f.read().split()[0]):05d}.avi")
        made = time.time()  # at the latest the last look that misses the file, below
        s.click(e.RUN_RECORDER)
        end = time.time() + 30
        # Looked for often, and for a message now and then only: xdotool is slow in the guest, and
        # the file made while it looks is seen after it: the file is made after the last look
        # that missed it.
        polls = 0
        while True:
            looked = time.time()
            if looked >= end or os.path.exists(name):
                break
            made = looked
            polls += 1
            if polls % 50 == 0 and s.visible_windows(e.MESSAGE_BOX):
                break
            time.sleep(0.005)
        if not os.path.exists(name):
            s.answer_stray_message_boxes("recording")
            return s.failures + [f"no {os.path.basename(name)}; the program said: {p.said()}"]
        # The recording begins with the camera's first frame, between the file's making and its
        # first data (the multiplexer writes once picture and sound have come): the emulated
        # guest takes 0.1 to 0.5 s to start the camera, depending on the host's load.
        while os.path.getsize(name) == 0 and time.time() < end:
            time.sleep(0.01)
        first_data = time.time()
        time.sleep(RECORD_SECONDS)
        s.click(e.RUN_RECORDER)
        stopped = time.time()
        if not e.wait_closed(name, 30):
            problems.append("the file kept growing after Stop recorder")
        # The program takes the click when its thread is free again, which a starved guest makes
        # late: what it recorded ends at the latest with its last write to the file.
        ended = max(stopped, os.stat(name).st_mtime)
        recorded = (stopped - first_data, ended - made)
        s.answer_stray_message_boxes("recording")
        problems += recording_problems(name, recorded, fps, tone, loudness)
        # The graph's warnings: a sound source that could not hand on its sound in time.
        problems += [f"the program said: {line}" for line in p.said().splitlines() if line.startswith("capture: ")]
    finally:
        p.end()
        if player is not None:
            player.terminate()
            player.wait()
    return problems + s.failures


def repeated_frames(path):
    sums = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"],
                          capture_output=True, text=True).stdout
    frames = [line.split(",")[-1].strip() for line in sums.splitlines() if line and not line.startswith("#")]
    return sum(a == b for a, b in zip(frames, frames[1:]))


def recording_problems(name, recorded, fps=CAMERA_FPS, tone=True, loudness=1000):
    """The tone is in the file (without `tone`: no sound is), picture and sound agree, the file runs at
    the camera's `fps` and lasts as long as the recording: `recorded` is its shortest and longest
    reading: from the file's first data to the click on Stop, and from its making to its last write."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_type,codec_name,r_frame_rate,nb_read_frames:format=duration",
                            "-of", "json", name], capture_output=True, text=True)
    info = json.loads(probe.stdout or "{}")
    streams = info.get("streams", [])
    video = [x for x in streams if x.get("codec_type") == "video"]
    sound = [x for x in streams if x.get("codec_type") == "audio"]
    if probe.returncode != 0 or probe.stderr.strip() or len(video) != 1 or len(sound) != int(tone):
        return [f"ffprobe: exit {probe.returncode}, {probe.stderr.strip()[:300]}, streams {streams}"]
    num, den = (int(v) for v in video[0]["r_frame_rate"].split("/"))
    frames = int(video[0].get("nb_read_frames", 0))
    picture = frames * den / num
    heard, (rms, hz) = (e.sound_seconds(name), tone_in(name)) if tone else (0.0, (0.0, 0.0))
    repeats = repeated_frames(name)
    shortest, longest = recorded
    heard_as = f"{sound[0]['codec_name']} {heard:.2f} s" if tone else "no sound"
    print(f"{os.path.basename(name)}: {video[0]['codec_name']} {frames} frames at {num}/{den} = {picture:.2f} s "
          f"({repeats} repeating the one before), {heard_as}, recorded {shortest:.2f} to {longest:.2f} s"
          + (f"; tone RMS {rms:.0f} at {hz:.1f} Hz" if tone else ""))
    problems = []
    # vivid gives 320 x 240 from its 640 x 480 mode, at 25 frames a second. Its text counts the
    # frames, so a frame equal to the one before stands for one the camera dropped (a slow
    # guest drops some); with the file's time checked below, none is made up beyond those.
    if (num, den) != (fps, 1):
        problems.append(f"the file runs at {num}/{den} frames a second, the camera at {fps}")
    if tone and (abs(hz - TONE_HZ) > 5 or rms < loudness):
        problems.append(f"no {TONE_HZ} Hz tone in the sound: RMS {rms:.0f}, {hz:.1f} Hz")
    if tone and abs(picture - heard) > 0.1:
        problems.append(f"picture {picture:.2f} s and sound {heard:.2f} s differ")
    lasts = max(picture, heard)
    if not shortest - 0.2 <= lasts <= longest + 0.2:
        problems.append(f"the file lasts {lasts:.2f} s for {shortest:.2f} to {longest:.2f} s recorded")
    return problems


def camera_node():
    """vivid's node now: GStreamer 1.22's v4l2src keeps a descriptor of each graph open, so a
    device bound again gets a new number."""
    nodes = glob.glob("/sys/bus/platform/devices/vivid.0/video4linux/video*")
    return "/dev/" + os.path.basename(nodes[0]) if nodes else "/dev/video0"


def v4l2_control(name):
    shown = subprocess.run(["v4l2-ctl", "-d", camera_node(), f"--get-ctrl={name}"], capture_output=True, text=True)
    return int(shown.stdout.split(":")[-1]) if shown.returncode == 0 else None


def bars_level(s):
    """The picture's mean brightness below vivid's text, where only its bars are."""
    shown = s.grab_picture(320, 240).convert("L").crop((0, 150, 320, 240))
    return sum(shown.getdata()) / (320 * 90)


def wait_until(test, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if test():
            return True
        time.sleep(0.1)
    return test()


def property_in_guest(program, env=None):
    """End on the frame's first slider (Brightness) sets the driver's control, the picture
    brightens; Cancel puts the driver's value and the picture back."""
    p = Program(program, env)
    s = p.s
    problems = []
    try:
        time.sleep(3)
        before, level = v4l2_control("brightness"), bars_level(s)
        s.click(e.PROPERTY)
        frame = s.wait_for_window("Properties", 30)
        if frame is None:
            return s.failures + ["no property frame after Property"]
        time.sleep(1)
        s.press(frame, "End")
        if not wait_until(lambda: v4l2_control("brightness") == 255, 10):
            problems.append(f"End on the Brightness slider left the driver's brightness at {v4l2_control('brightness')}")
        if not wait_until(lambda: bars_level(s) > level + 20, 10):
            problems.append(f"the picture did not brighten: level {level:.0f} -> {bars_level(s):.0f}")
        brightened = bars_level(s)
        shot = os.path.join(os.getcwd(), "property-frame.png")
        ImageGrab.grab(xdisplay=s.env["DISPLAY"]).save(shot)
        x, y, w, h = s.geometry(frame)
        s.xdotool("mousemove", str(x + w - 50), str(y + h - 25), "click", "1")  # Cancel, at the frame's bottom right
        if not s.wait_gone(frame, 10):
            problems.append("the frame stayed open after Cancel")
        if not wait_until(lambda: v4l2_control("brightness") == before, 10):
            problems.append(f"Cancel left the driver's brightness at {v4l2_control('brightness')}, not {before}")
        if not wait_until(lambda: abs(bars_level(s) - level) < 5, 10):
            problems.append(f"Cancel did not put the picture back: level {level:.0f} -> {bars_level(s):.0f}")
        print(f"brightness {before} (picture level {level:.0f}) -> 255 ({brightened:.0f}) -> Cancel -> "
              f"{v4l2_control('brightness')} ({bars_level(s):.0f}); the frame: {shot}")
        s.answer_stray_message_boxes("property frame")
    finally:
        p.end()
    return problems + s.failures


LOST = "Video capture device lost.Stopping capture!"
NOT_FOUND = "Not found valid video capture device!"


def messages(s, seconds):
    """The message boxes that come up within `seconds`, each answered: their texts."""
    texts = []
    end = time.time() + seconds
    while time.time() < end:
        for box in s.visible_windows(e.MESSAGE_BOX):
            s.press(box, "ctrl+c")  # a message box gives its text to the clipboard
            time.sleep(0.3)
            copied = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=s.env, capture_output=True,
                                    text=True, timeout=10).stdout
            texts.append(next((line for line in copied.splitlines()[3:] if line.strip() and "---" not in line), copied))
            s.press(box, "Return")
            s.wait_gone(box, 10)
        time.sleep(0.1)
    return texts


def disconnect():
    subprocess.run(["v4l2-ctl", "-d", camera_node(), "--set-ctrl=disconnect=1"], capture_output=True)


def rebind(bind=True):
    """vivid's device taken from its driver (its node goes) and, with `bind`, given back."""
    with open("/sys/bus/platform/drivers/vivid/unbind", "w") as f:
        f.write("vivid.0")
    if bind:
        with open("/sys/bus/platform/drivers/vivid/bind", "w") as f:
            f.write("vivid.0")
        subprocess.run(["udevadm", "settle", "--timeout=30"])


def unplug_in_guest(program):
    """vivid's `disconnect` during the preview and during a recording, its driver unbound and
    bound again between, and at the end a start with no camera at all."""
    problems, seen = [], []
    p = Program(program)
    s = p.s
    try:
        time.sleep(3)
        lost_at = time.time()
        disconnect()
        said = messages(s, 8)
        seen.append(f"disconnect while previewing: {said} ({time.time() - lost_at:.1f} s)")
        if said != [LOST]:
            problems.append(f"disconnect while previewing gave the messages {said}, not one {LOST!r}")
        s.ensure_running()

        rebind()
        s.click(e.SIZES[0][1])  # choosing a size retries the device
        said = messages(s, 6)
        back = wait_until(lambda: bars_level(s) > 40, 15)
        seen.append(f"unbound and bound again, a size chosen: messages {said}, picture {'back' if back else 'still'}")
        if said or not back:
            problems.append(f"after the driver was bound again a size choice gave {said} and "
                            f"{'a' if back else 'no'} picture")

        with open(os.path.join(p.folder, "ruvo.inf")) as f:
            name = os.path.join(p.folder, f"ruvo-{int(f.read().split()[0]):05d}.avi")
        s.click(e.RUN_RECORDER)
        wait_until(lambda: os.path.exists(name), 30)
        time.sleep(3)
        disconnect()
        said = messages(s, 8)
        seen.append(f"disconnect while recording: {said}")
        if said != [LOST]:
            problems.append(f"disconnect while recording gave the messages {said}, not one {LOST!r}")
        # The recorder has stopped with its camera: nothing more is said, the file is finished.
        if not e.wait_closed(name, 20):
            problems.append("the recording kept growing after its camera was lost")
        said = messages(s, 3)
        if said:
            problems.append(f"after the loss while recording, more messages: {said}")
        s.ensure_running()
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                "stream=codec_name,nb_read_frames", "-of", "csv=p=0", name],
                               capture_output=True, text=True)
        decode = subprocess.run(["ffmpeg", "-v", "error", "-i", name, "-f", "null", "-"], capture_output=True, text=True)
        seen.append(f"the recording: {probe.stdout.strip()} {decode.stderr.strip()[:200]}")
        if probe.returncode != 0 or decode.returncode != 0 or decode.stderr.strip() or not probe.stdout.strip():
            problems.append(f"the recording cut off by the disconnect does not play: {probe.stderr} {decode.stderr}")
    finally:
        p.end()

    rebind(bind=False)
    q = Program(program, window=False)
    try:
        said = messages(q.s, 40)
        code = q.s.proc.wait(timeout=30)
        seen.append(f"no camera at start: {said}, exit status {code}")
        if said != [NOT_FOUND]:
            problems.append(f"with no camera the program said {said}, not one {NOT_FOUND!r}")
    except subprocess.TimeoutExpired:
        problems.append("with no camera the program did not end")
    finally:
        q.end()
    print("\n".join(seen))
    return problems + s.failures


RUNTIME = "/run/user/0"


def start_pipewire():
    """A desktop's PipeWire as a logged-in session has it, without systemd: the system's and the
    user's D-Bus, the folders logind would make (WirePlumber 0.4 ends at once without them), then
    pipewire, wireplumber and pipewire-pulse. Returns the session's environment for the program
    once wpctl sees the camera and the sound card."""
    for folder in ("seats", "sessions", "users", "machines"):
        os.makedirs(f"/run/systemd/{folder}", exist_ok=True)
    os.makedirs("/run/dbus", exist_ok=True)
    subprocess.run(["dbus-daemon", "--system", "--fork"], check=True)
    bus = f"unix:path={RUNTIME}/bus"
    subprocess.run(["dbus-daemon", "--session", f"--address={bus}", "--fork", "--nopidfile"], check=True)
    env = {"DBUS_SESSION_BUS_ADDRESS": bus, "XDG_RUNTIME_DIR": RUNTIME}
    os.environ.update(env)
    def start(name):
        with open(os.path.join(os.getcwd(), f"{name}.log"), "a") as log:
            return subprocess.Popen([name], stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

    begun = time.time()
    start("pipewire")
    wait_until(lambda: os.path.exists(f"{RUNTIME}/pipewire-0"), 30)
    session = start("wireplumber")
    start("pipewire-pulse")

    def status():
        return subprocess.run(["wpctl", "status"], capture_output=True, text=True).stdout

    def both_seen():
        # WirePlumber calls the loopback card "Built-in Audio"; its nodes name the driver.
        audio, _, video = status().partition("\nVideo\n")
        sources = subprocess.run(["pactl", "list", "short", "sources"], capture_output=True, text=True).stdout
        return "vivid" in video and "[alsa]" in audio and "alsa_input.platform-snd_aloop" in sources

    # WirePlumber 0.4 in the emulated guest now and then makes the devices but never their
    # nodes (1 start in 5 here); a second start of it makes them.
    restarted = not wait_until(both_seen, 45)
    if restarted:
        session.terminate()
        session.wait()
        start("wireplumber")
    if not wait_until(both_seen, 60):
        raise e.Failure(f"wpctl status does not show vivid and the loopback card:\n{status()}")
    print(f"PipeWire's devices seen after {time.time() - begun:.1f} s{', WirePlumber started again' if restarted else ''}")
    if not wait_until(lambda: subprocess.run(["pactl", "info"], capture_output=True).returncode == 0, 30):
        raise e.Failure("pipewire-pulse does not answer pactl")
    print("wpctl status, its devices and nodes:\n" +
          "\n".join(line for line in status().partition("Clients:")[2].splitlines() if re.search(r"\d+\. ", line)
                    and "[0.3" not in line))
    return env


STARTS = 10


def server_loudness():
    """The tone's RMS as GStreamer's own pulsesrc hears it from the sound server: PipeWire gives
    the loopback card's input about 24 dB below what ALSA and PulseAudio give, all volumes at 100 %."""
    player = play_tone()
    heard = os.path.join(os.getcwd(), "server-tone.wav")
    try:
        subprocess.run(["gst-launch-1.0", "-q", "pulsesrc", "num-buffers=300", "!", "audioconvert",
                        "!", "audio/x-raw,format=S16LE", "!", "wavenc", "!", "filesink", f"location={heard}"],
                       capture_output=True, timeout=60)
    finally:
        player.terminate()
        player.wait()
    rms, hz = tone_in(heard)
    print(f"the server's tone through a plain pulsesrc: RMS {rms:.0f} at {hz:.1f} Hz")
    return rms


def starts_in_guest(program, env):
    """Starts that each show the camera's picture and end by SIGTERM with 0: the ones that
    died or said GStreamer's criticals."""
    problems, ends = [], []
    for i in range(STARTS):
        p = Program(program, env, window=False)
        s = p.s
        shown = False
        try:
            s.window = s.wait_for_window(e.CAPTION, 120)
            if s.window is not None:
                s.origin = s.geometry(s.window)[:2]
                # The camera PipeWire holds opens: its bars are on the panel.
                wait_until(lambda: s.proc.poll() is not None or bars_level(s) > 40, 20)
                shown = s.proc.poll() is None and bars_level(s) > 40
        except e.Failure:
            pass
        alive = s.proc.poll() is None
        p.end()
        code = s.proc.returncode
        said = p.said()
        criticals = [line for line in said.splitlines() if "CRITICAL" in line]
        ends.append(code if alive else f"died {code}")
        if not alive or code != 0 or s.window is None:
            problems.append(f"start {i + 1}: {'window' if s.window else 'no window'}, "
                            f"{'ended by SIGTERM with' if alive else 'died with'} {code}; it said: {said[-300:]}")
        if alive and s.window is not None and not shown:
            problems.append(f"start {i + 1}: the camera's picture did not show")
        if criticals:
            problems.append(f"start {i + 1} printed {len(criticals)} criticals, the first: {criticals[0]}")
    print(f"{STARTS} starts on PipeWire: {sum(1 for x in ends if x == 0)} ended by SIGTERM with 0; ends: {ends}")
    return problems


def unplug_lives_in_guest(program, env):
    """vivid's disconnect while previewing: one message, and the program lives on."""
    p = Program(program, env)
    s = p.s
    try:
        wait_until(lambda: bars_level(s) > 40, 20)
        disconnect()
        said = messages(s, 8)
        problems = [] if said == [LOST] else [f"disconnect gave the messages {said}, not one {LOST!r}"]
        lives = not wait_until(lambda: s.proc.poll() is not None, 5)
        print(f"disconnect on PipeWire: {said}; the program {'lives' if lives else f'died ({s.proc.returncode})'}")
        if not lives:
            problems.append(f"the program died after the disconnect with {s.proc.returncode}: {p.said()}")
    finally:
        p.end()
    if s.proc.returncode not in (0, None) and not problems:
        problems.append(f"after the disconnect SIGTERM ended the program with {s.proc.returncode}")
    return problems + s.failures


def pipewire_in_guest(program):
    """The program on a PipeWire desktop: starts, a recording with the tone, the property frame,
    an unplug."""
    env = start_pipewire()
    problems = starts_in_guest(program, env)
    heard = server_loudness()
    for name, step in (("recording", lambda: recording_in_guest(program, env, loudness=heard / 2)),
                       ("property", lambda: property_in_guest(program, env)),
                       ("unplug", lambda: unplug_lives_in_guest(program, env))):
        try:
            problems += [f"{name}: {p}" for p in step()]
        except e.Failure as failure:
            problems.append(f"{name}: {failure}")
    return problems


USER = "camuser"


class UserProgram(e.Session):
    """A program another user runs, driven as e2e's Session drives its own (whose constructor
    would start one)."""

    def __init__(self, display, proc, folder):
        self.env = dict(os.environ, DISPLAY=display)
        self.folder = folder
        self.proc = proc
        self.window = None
        self.origin = (0, 0)
        self.failures = []
        self.summary = []


def desktop_command(entry):
    """The Exec= line of a desktop entry's main group as a command, its field codes
    (%f, %U...) left out as a launcher with nothing to open leaves them."""
    group = None
    with open(entry) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.startswith("Exec="):
                words = shlex.split(line[len("Exec="):])
                return [w.replace("%%", "%") for w in words if not re.fullmatch(r"%[fFuUdDnNickvm]", w)]
    raise e.Failure(f"{entry} has no Exec= line")


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def package_in_guest(_program, deb):
    """The .deb installed with dpkg, the program started as an ordinary user from the menu
    entry's command, its counter file and a short recording in that user's videos folder,
    and nothing of the package left after dpkg -r. The build's own program is not used."""
    problems, seen = [], []
    begun = time.time()
    # As the seat's user gets the camera and the sound cards on a desktop (logind's ACLs).
    made = run("useradd", "--create-home", "--groups", "video,audio", "--shell", "/bin/sh", USER)
    if made.returncode != 0:
        return [f"useradd: {made.stderr.strip()}"]
    account = pwd.getpwnam(USER)
    # man-db's trigger looks at every manual page of the machine (tens of thousands here), minutes
    # in the emulated guest; the other triggers run. The manual page itself is lintian's to check.
    with contextlib.suppress(FileNotFoundError):
        os.remove("/var/lib/man-db/auto-update")
    installed = run("dpkg", "-i", deb)
    seen.append(f"dpkg -i {os.path.basename(deb)}: exit {installed.returncode} ({time.time() - begun:.1f} s with useradd)")
    if installed.returncode != 0:
        return [f"dpkg -i failed: {installed.stdout[-600:]} {installed.stderr[-600:]}"]
    # The installed program hardened as the distribution's flags make it: control flow
    # protection only where they ask for it (Debian 12's do not).
    flags = run("env", "DEB_BUILD_MAINT_OPTIONS=hardening=+all", "dpkg-buildflags", "--get", "CXXFLAGS").stdout
    hardened = run("hardening-check", *([] if "-fcf-protection" in flags else ["--nocfprotection"]), "/usr/bin/capture")
    checks = [re.sub(r",.*?(?= \(|$)", "", line.strip()) for line in hardened.stdout.splitlines()[1:] if ":" in line]
    seen.append(f"hardening-check /usr/bin/capture: exit {hardened.returncode} ({'; '.join(checks)})")
    if hardened.returncode != 0:
        problems.append(f"hardening-check /usr/bin/capture failed: {hardened.stdout.strip()} {hardened.stderr.strip()}")
    listed = run("dpkg", "-L", "capture").stdout.splitlines()
    entries = [f for f in listed if f.startswith("/usr/share/applications/") and f.endswith(".desktop")]
    if len(entries) != 1:
        return [f"the package holds {len(entries)} menu entries: {entries}"]
    command = desktop_command(entries[0])
    seen.append(f"the menu entry {os.path.basename(entries[0])} runs {command}")

    videos = os.path.join(account.pw_dir, "Videos", "capture")
    runtime = f"/run/user/{account.pw_uid}"
    os.makedirs(runtime, mode=0o700)
    os.chown(runtime, account.pw_uid, account.pw_gid)
    xvfb, display = e.start_xvfb()
    # What a desktop session gives a program it starts: no test knobs, the user's own folders.
    env = {"HOME": account.pw_dir, "USER": USER, "LOGNAME": USER, "SHELL": account.pw_shell,
           "PATH": "/usr/local/bin:/usr/bin:/bin", "DISPLAY": display, "XDG_RUNTIME_DIR": runtime,
           "LANG": "C.UTF-8"}
    log = open(os.path.join(os.getcwd(), "program.log"), "w")
    proc = subprocess.Popen(["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}", "--init-groups",
                             *command], env=env, cwd=account.pw_dir, stdout=log, stderr=subprocess.STDOUT)
    s = UserProgram(display, proc, os.getcwd())
    try:
        started = time.time()
        s.window = s.wait_for_window(e.CAPTION, 120)
        if s.window is None:
            raise e.Failure("no main window")
        s.origin = s.geometry(s.window)[:2]
        seen.append(f"the main window after {time.time() - started:.1f} s, as {USER}")
        counter = os.path.join(videos, "ruvo.inf")
        if not wait_until(lambda: os.path.exists(counter), 10):
            problems.append(f"no {counter}")
        recording = os.path.join(videos, "ruvo-00000.avi")
        s.click(e.RUN_RECORDER)
        wait_until(lambda: os.path.exists(recording) or s.visible_windows(e.MESSAGE_BOX), 30)
        if not os.path.exists(recording):
            problems.append(f"Run recorder made no {recording}; the program said {messages(s, 1)}")
        else:
            wait_until(lambda: os.path.getsize(recording) > 0, 10)
            time.sleep(2)
            s.click(e.RUN_RECORDER)
            if not e.wait_closed(recording, 30):
                problems.append("the recording kept growing after Stop recorder")
            probe = run("ffprobe", "-v", "error", "-count_frames", "-show_entries",
                        "format=format_name:stream=codec_type,codec_name,nb_read_frames", "-of", "json", recording)
            info = json.loads(probe.stdout or "{}")
            kind = info.get("format", {}).get("format_name")
            video = [x for x in info.get("streams", []) if x.get("codec_type") == "video"]
            frames = int(video[0].get("nb_read_frames", 0)) if len(video) == 1 else 0
            seen.append(f"{os.path.basename(recording)}: ffprobe exit {probe.returncode}, {kind}, {frames} frames of "
                        f"{[x.get('codec_name') for x in video]}")
            if probe.returncode != 0 or probe.stderr.strip() or kind != "avi" or frames == 0:
                problems.append(f"the recording is no playable AVI: ffprobe exit {probe.returncode}, "
                                f"{probe.stderr.strip()[:300]}, {info}")
        s.answer_stray_message_boxes("package")
        s.press(s.window, "Escape")
        code = proc.wait(timeout=15)
        if code != 0:
            problems.append(f"the program ended with {code} after Escape")
    except (e.Failure, subprocess.TimeoutExpired) as failure:
        problems.append(f"{failure}; the program said: {open(log.name).read()[-800:]}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        xvfb.terminate()
        log.close()

    removed = run("dpkg", "-r", "capture")
    if removed.returncode != 0:
        problems.append(f"dpkg -r failed: {removed.stderr[-600:]}")
    left = [path for path in listed if os.path.lexists(path)]
    # A folder may stay where other packages have files too.
    files = [path for path in left if not os.path.isdir(path) or os.path.islink(path)]
    folders = [path for path in left if path not in files]
    owned = run("dpkg-query", "-S", *folders).stdout if folders else ""
    owned = {line.split(": ", 1)[1] for line in owned.splitlines() if ": " in line}
    unshared = files + [path for path in folders if path not in owned]
    if unshared:
        problems.append(f"left after dpkg -r: {unshared}")
    status = run("dpkg", "-s", "capture")
    if status.returncode == 0 or "not installed" not in status.stderr:
        problems.append(f"dpkg -s capture after dpkg -r: {status.stdout[:300]} {status.stderr[:300]}")
    seen.append(f"dpkg -r: {len(listed)} paths listed, {len(folders)} shared folders stay, "
                f"{len(unshared)} others; dpkg -s: {status.stderr.strip().splitlines()[:1]}")
    seen.append(f"the scenario took {time.time() - begun:.1f} s in the guest")
    print("\n".join(seen))
    return problems + s.failures


# The power cut: seconds recorded before it, and the most it may cost.
CUT_AFTER = 8.0
CUT_LOSS = 1.5
DISK = "/dev/vda"
RECORDINGS = "/mnt/recordings"
# In the work folder: the first guest's word that the recording's first data is in its file.
RECORDING_BEGUN = ".recording-begun"


def mount_disk():
    wait_until(lambda: os.path.exists(DISK), 30)
    os.makedirs(RECORDINGS, exist_ok=True)
    mounted = run("mount", "-t", "ext4", DISK, RECORDINGS)
    if mounted.returncode != 0:
        raise e.Failure(f"mount {DISK}: {mounted.stderr.strip()}")


def recording_to_cut_in_guest(program):
    """The first guest: the program beside its files on the disk, a recording begun; the host
    cuts the power from the word that it has begun. Returns only if the cut does not come."""
    mount_disk()
    p = Program(program, home=RECORDINGS)
    s = p.s
    if not wait_until(lambda: bars_level(s) > 40, 30):
        return [f"the camera's picture did not show; the program said: {p.said()}"]
    with open(os.path.join(RECORDINGS, "ruvo.inf")) as f:
        name = os.path.join(RECORDINGS, f"ruvo-{int(f.read().split()[0]):05d}.avi")
    s.click(e.RUN_RECORDER)
    end = time.time() + 60
    # The multiplexer writes its first bytes once the first picture has come: the recording's start.
    while not (os.path.exists(name) and os.path.getsize(name) > 0) and time.time() < end:
        time.sleep(0.005)
    if not os.path.exists(name) or os.path.getsize(name) == 0:
        return [f"no data in {name}; the program said: {p.said()}"]
    with open(os.path.join(os.getcwd(), RECORDING_BEGUN), "w") as f:
        f.write(name)
    print(f"{os.path.basename(name)} begun", flush=True)
    wait_until(lambda: False, 120)
    return [f"the power was not cut within 120 s of the recording's start; the program said: {p.said()}"]


def fsck(*options):
    checked = run("e2fsck", *options, DISK)
    return checked.returncode, (checked.stdout + checked.stderr).strip()


def told(said):
    """e2fsck's words without its version and passes."""
    return " / ".join(line for line in said.splitlines() if "Pass " not in line and "e2fsck 1." not in line)


def box_text(s, box):
    """A message box's text, given to the clipboard by Ctrl+C; the box is answered."""
    s.press(box, "ctrl+c")
    copied = ""

    def taken():
        nonlocal copied
        copied = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=s.env, capture_output=True,
                                text=True, timeout=10).stdout
        return "---" in copied
    wait_until(taken, 10)
    s.press(box, "Return")
    s.wait_gone(box, 10)
    return copied


def finished_after_cut_in_guest(program, recorded):
    """The second guest, on the disk as the power cut left it: e2fsck replays the journal and
    finds nothing else to mend, and the program's start finishes the recording, which holds the
    camera's pictures of `recorded` seconds but CUT_LOSS at most."""
    recorded = float(recorded)
    problems, seen = [], []
    # Read-only, e2fsck cannot replay the journal and checks the disk without its last
    # transactions: what it says then is told, not judged.
    code, said = fsck("-fn")
    seen.append(f"e2fsck -fn before the journal's replay: exit {code}")
    code, said = fsck("-E", "journal_only", "-p")
    seen.append(f"e2fsck -E journal_only -p: exit {code}; {told(said)}")
    code, said = fsck("-fn")
    seen.append(f"e2fsck -fn then: exit {code}; {told(said)}")
    if code != 0:
        problems.append(f"e2fsck -fn finds the disk unclean after its journal's replay (exit {code}):\n{said}")
    mount_disk()
    notes = [n for n in os.listdir(RECORDINGS) if n.startswith(".ruvo-recording-")]
    recordings = sorted(n for n in os.listdir(RECORDINGS) if n.endswith(".avi"))
    sizes = [f"{n} ({os.path.getsize(os.path.join(RECORDINGS, n))} bytes)" for n in recordings]
    seen.append(f"on the disk: {', '.join(sizes)}, notes {notes}")
    if len(notes) != 1 or len(recordings) != 1:
        problems.append(f"after the cut the disk holds the recordings {recordings} and notes {notes}, not one of each")
    if not recordings:
        print("\n".join(seen))
        return problems
    name = os.path.join(RECORDINGS, recordings[0])
    p = Program(program, home=RECORDINGS, window=False)
    s = p.s
    try:
        started = time.time()
        box = s.wait_for_window(e.MESSAGE_BOX, 180)
        if box is None:
            return problems + [f"no message box within 180 s of the start; the program said: {p.said()}"]
        text = box_text(s, box)
        seen.append(f"the message box after {time.time() - started:.1f} s: "
                    + " ".join(line for line in text.splitlines() if line.strip() and "---" not in line))
        if recordings[0] not in text or "finished" not in text:
            problems.append(f"the message box does not say {recordings[0]} was finished: {text!r}")
        s.window = s.wait_for_window(e.CAPTION, 120)
        if s.window is None:
            problems.append(f"no main window after the message box; the program said: {p.said()}")
        if not wait_until(lambda: not any(n.startswith(".ruvo-recording-") for n in os.listdir(RECORDINGS)), 10):
            problems.append(f"the note stays after the start that finished the file: {os.listdir(RECORDINGS)}")
        s.answer_stray_message_boxes("after the finishing")
    finally:
        p.end()
    played, fields = e.decoded_and_counted(name, ["codec_name", "r_frame_rate"])
    problems += played
    if fields is not None:
        kept = int(fields[2])
        least = CAMERA_FPS * (recorded - CUT_LOSS)
        seen.append(f"{recordings[0]} finished: {fields[0]} at {fields[1]}, {kept} pictures for {recorded:.2f} s "
                    f"recorded ({CAMERA_FPS * recorded:.0f} at {CAMERA_FPS} a second): "
                    f"{recorded - kept / CAMERA_FPS:.2f} s lost")
        if fields[1] != f"{CAMERA_FPS}/1":
            problems.append(f"the file runs at {fields[1]} frames a second, the camera at {CAMERA_FPS}")
        if kept < least:
            problems.append(f"{kept} pictures kept for {recorded:.2f} s recorded, expected at least {least:.0f} "
                            f"(at most {CUT_LOSS} s lost)")
    run("umount", RECORDINGS)
    print("\n".join(seen))
    return problems + s.failures


def power_cut(guest, work, program):
    """On the host: the disk made, the first guest cut off CUT_AFTER seconds after its recording
    began, the second booted with the disk. Returns the status and what both guests said."""
    disk = os.path.join(work, "disk.img")
    made = run("truncate", "-s", "256M", disk)
    if made.returncode == 0:
        # Inode tables and journal written now, not by the guest's kernel while it records.
        made = run("mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", disk)
    if made.returncode != 0:
        return 1, f"FAILED: the disk image: {made.stderr.strip()}"
    begun = os.path.join(work, RECORDING_BEGUN)
    cut = {}

    def watch():
        if "at" not in cut:
            if os.path.exists(begun):
                # Written by the host's 9p server at the guest's word: the host's clock.
                cut["seen"] = time.time()
                cut["begun"] = min(os.stat(begun).st_mtime, cut["seen"])
                cut["at"] = cut["begun"] + CUT_AFTER
            return False
        if time.time() < cut["at"]:
            return False
        cut["killed"] = time.time()
        return True

    command = f"/usr/bin/python3 {os.path.abspath(__file__)} --in-guest"
    status, first = guest.run(work, f"{command} power-cut-record {program}", disks=[disk], watch=watch)
    first = f"first guest: {first.rstrip()}"
    if status is not None:
        return 1, f"{first}\nFAILED: the first guest ended (status {status}) before the power cut"
    recorded = cut["killed"] - cut["begun"]
    first += (f"\npower cut {recorded:.2f} s after the recording's first data (its word seen "
              f"{cut['seen'] - cut['begun']:.3f} s after it was written)")
    booted = time.time()
    status, second = guest.run(work, f"{command} power-cut-finish {program} {recorded:.3f}", disks=[disk])
    return status, f"{first}\nsecond guest ({time.time() - booted:.0f} s):\n{second.rstrip()}"


SCENARIOS = {"sizes": sizes_in_guest,
             "pulse-recording": lambda program: recording_in_guest(program, start_pulseaudio()),
             "alsa-recording": recording_in_guest,
             "property": property_in_guest,
             "unplug": unplug_in_guest,
             "pipewire": pipewire_in_guest,
             "package": package_in_guest,
             **webcams.scenarios(sys.modules[__name__])}
# Scenarios the host runs, booting their guests itself; and what those guests run.
ON_HOST = {"power-cut": power_cut}
PHASES = {"power-cut-record": recording_to_cut_in_guest,
          "power-cut-finish": finished_after_cut_in_guest}


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--in-guest":
        try:
            problems = (SCENARIOS | PHASES)[sys.argv[2]](*sys.argv[3:])
        except e.Failure as failure:
            problems = [str(failure)]
        for p in problems:
            print("FAILED:", p)
        return 1 if problems else 0
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    import guest

    keep = "--keep" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--keep"]
    deb = None
    if "--deb" in args:
        at = args.index("--deb")
        deb = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    program = os.path.abspath(args[0])
    if deb is None:
        # tools/package.sh's, beside the program of the same build tree.
        found = glob.glob(os.path.join(os.path.dirname(program), "package", "capture_*.deb"))
        deb = found[0] if len(found) == 1 else None
    failures = 0
    for name in args[1:] or list(SCENARIOS) + list(ON_HOST):
        work = tempfile.mkdtemp(prefix=f"device-{name}-")
        begun = time.time()
        if name in ON_HOST:
            status, output = ON_HOST[name](guest, work, program)
        elif name == "package" and (deb is None or not os.path.exists(deb)):
            status, output = 1, f"FAILED: no package {deb or ''} (--deb PATH, or tools/package.sh makes one)"
        else:
            extra = f" {deb}" if name == "package" else ""
            status, output = guest.run(work, f"/usr/bin/python3 {os.path.abspath(__file__)} --in-guest {name} {program}{extra}",
                                       modules=webcams.MODULES.get(name, guest.MODULES))
        print(f"== {name}: {'OK' if status == 0 else f'FAILED (status {status})'} in {time.time() - begun:.0f} s")
        print(output.rstrip())
        failures += status != 0
        if status == 0 and not keep:
            shutil.rmtree(work)
        else:
            print(f"(its files: {work})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
