"""Cameras shaped as USB webcams, for the device tier: v4l2loopback's node as a webcam shows itself
to a capture program, fed by ffmpeg from a clip made here before the program starts, with the one
mode such a camera offers:
  - mjpeg-hd: Motion JPEG at 1280 x 720 only, 30 frames a second. Every one of the six sizes is
    4:3, so the program cuts the 16:9 field evenly on both sides: a Snap shot at each shows the
    middle six of the clip's eight bars edge to edge in their sixths, and its two black bands at
    their heights (nothing cut off above or below, nothing stretched). A 5 s recording without
    sound runs at 30/1, lasts as long as it was recorded and repeats few more frames than a plain
    GStreamer recording of the same work repeats in the same guest (EXTRA_REPEATS).
  - yuyv: YUYV at 640 x 480 only, 30 frames a second: every size shows all eight bars and the
    bands; the recording likewise.
The guest loads v4l2loopback in place of vivid (MODULES): on a user's machine the webcam is the
only camera, and with vivid beside it the program could open vivid."""
import collections
import glob
import os
import re
import signal
import subprocess
import time

import guest

NODE_NUMBER = 10
NODE = f"/dev/video{NODE_NUMBER}"
FPS = 30
CLIP_FRAMES = FPS  # a second, looped: a frame counter (0 to 29) tells each frame from the one before

Camera = collections.namedtuple("Camera", "label width height fourcc clip encoding")
HD = Camera("HD USB Camera", 1280, 720, "MJPG", "clip.avi", ["-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj422p"])
VGA = Camera("USB Camera", 640, 480, "YUYV", "clip.nut", ["-c:v", "rawvideo", "-pix_fmt", "yuyv422"])


def loopback(camera):
    # exclusive_caps: a capture device only once the producer writes, as a webcam has no output.
    return [["v4l2loopback", "devices=1", f"video_nr={NODE_NUMBER}", f'card_label="{camera.label}"',
             "exclusive_caps=1"], guest.SOUND]


MODULES = {"mjpeg-hd": loopback(HD), "yuyv": loopback(VGA)}

# ffmpeg's pal75bars, left to right: the colours at 75 %, white at full.
BARS = [("white", (255, 255, 255)), ("yellow", (191, 191, 0)), ("cyan", (0, 191, 191)), ("green", (0, 191, 0)),
        ("magenta", (191, 0, 191)), ("red", (191, 0, 0)), ("blue", (0, 0, 191)), ("black", (0, 0, 0))]
BLACK = ("black band", (0, 0, 0))
# The bands across the bars, as fractions of the height: [0, 1/8) and [3/8, 1/2). Below them the
# bars run to the bottom, where device_test's bar check looks (at 3/4 and the last rows).
BANDS = [(0, 1), (3, 4)]
PATTERN = ("pal75bars=size={w}x{h}:rate={fps},"
           + ",".join(f"drawbox=y=ih*{top}/8:w=iw:h=ih*{bottom - top}/8:color=black:t=fill" for top, bottom in BANDS)
           # The counter in the top band, right of the middle: clear of the first bar, where the
           # bands are measured.
           + ",drawtext=text=%{{frame_num}}:x=w*0.55:y=h/64:fontsize=h/12:fontcolor=white")


def make_clip(camera):
    """The camera's pattern, a second of it, in the form the camera hands out."""
    clip = os.path.join("/tmp", camera.clip)
    pattern = PATTERN.format(w=camera.width, h=camera.height, fps=FPS)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", pattern, "-frames:v", str(CLIP_FRAMES),
                    *camera.encoding, clip], check=True)
    return clip


def formats():
    return subprocess.run(["v4l2-ctl", "-d", NODE, "--list-formats-ext"], capture_output=True, text=True).stdout


def start_producer(d, camera):
    """ffmpeg writing the clip at its rate, looped; the node offers the camera's one mode."""
    clip = make_clip(camera)
    log = open(os.path.join(os.getcwd(), "producer.log"), "w")
    proc = subprocess.Popen(["ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c:v", "copy",
                             "-f", "v4l2", NODE], stdout=log, stderr=subprocess.STDOUT)
    mode = (rf"'{camera.fourcc}'.*\n\s*Size: Discrete {camera.width}x{camera.height}\n"
            rf"\s*Interval: Discrete [\d.]+s \({FPS}.000 fps\)")
    if not d.wait_until(lambda: re.search(mode, formats()) or proc.poll() is not None, 60) or proc.poll() is not None:
        proc.kill()
        raise d.e.Failure(f"the producer did not make {NODE} a {camera.fourcc} {camera.width}x{camera.height} camera "
                          f"at {FPS}: {formats()}")
    print(f"{NODE} ({camera.label}): {' '.join(formats().split())}")
    return proc


def expected_bars(camera):
    """All eight bars from a 4:3 camera; a 16:9 one's 4:3 cut holds the middle six (one bar each side)."""
    return lambda width, height, enlarged: BARS if camera.width * 3 == camera.height * 4 else BARS[1:7]


def distance(a, b):
    """The largest difference of two colours' channels (device_test's checks use it too)."""
    return max(abs(x - y) for x, y in zip(a, b))


def edge_problems(line, segments, what):
    """`line`: pixels along a row or column; `segments`: (name, colour, start) in order. Each edge lies
    where the pixels turn nearer the next colour, within a few pixels of its start."""
    problems = []
    tolerance = 2 + len(line) / 200  # scaling blurs an edge over a pixel or two
    for (name, colour, start), (next_name, next_colour, edge) in zip(segments, segments[1:]):
        reach = (edge - start) // 2
        found = next((i for i in range(edge - reach, min(len(line), edge + reach))
                      if distance(line[i], next_colour) < distance(line[i], colour)), None)
        if found is None or abs(found - edge) > tolerance:
            problems.append(f"{what}: the edge from {name} to {next_name} is at {found}, not {edge}")
    return problems


def shape_check(d):
    """device_test's bar check, and where the edges lie: between the bars across the picture, and
    of the bands down the first bar's middle, so the picture is the cut expected, unstretched."""
    def check(picture, bars):
        problems = d.bar_problems(picture, bars)
        width, height = picture.size
        pixels = picture.convert("RGB").load()
        row = height * 3 // 4
        across = [(name, colour, i * width // len(bars)) for i, (name, colour) in enumerate(bars)]
        problems += edge_problems([pixels[x, row] for x in range(width)], across, f"row {row}")
        column = width // (2 * len(bars))
        down = []
        for top, bottom in BANDS:
            down += [(*BLACK, top * height // 8), (*bars[0], bottom * height // 8)]
        problems += edge_problems([pixels[column, y] for y in range(height)], down, f"column {column}")
        return problems
    return check


def reference_repeats(d, camera):
    """The frames this guest repeats by itself: a plain GStreamer recording of the program's work at
    its first size (the camera's mode cut to 4:3 and made 320 x 240 BGR, then Motion JPEG through
    videorate), for as long as the program's recording.
    The producer hands out nearly every frame in time (a second reader of the node saw one frame
    time of 455 left empty while the program started), but the emulated guest cannot decode,
    convert and record each one in time. That reader cannot stay for the recording: v4l2loopback
    shares its buffers among readers, and the program's next graph takes them (VIDIOC_DQBUF: EINVAL)."""
    decode = f"image/jpeg,width={camera.width},height={camera.height} ! jpegdec" if camera.fourcc == "MJPG" else \
        f"video/x-raw,format=YUY2,width={camera.width},height={camera.height}"
    cut = camera.width - camera.height * 4 // 3
    out = os.path.join(os.getcwd(), "reference.avi")
    if os.path.exists(out):
        os.remove(out)
    pipeline = (f"v4l2src device={NODE} ! {decode} ! videocrop left={cut // 2} right={cut - cut // 2} ! videoscale ! "
                f"videoconvert ! video/x-raw,format=BGR,width=320,height=240 ! queue ! videorate ! "
                f"videoconvert ! video/x-raw,format=I420 ! jpegenc ! avimux ! filesink location={out}")
    proc = subprocess.Popen(["gst-launch-1.0", "-e", "-q", *pipeline.split()],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not d.wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, 60):
            raise d.e.Failure("the plain GStreamer recording wrote nothing")
        time.sleep(d.RECORD_SECONDS)
        proc.send_signal(signal.SIGINT)  # gst-launch -e: the end of the stream, the file finished
        proc.wait(30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return d.repeated_frames(out), file_frames(out)


def file_frames(path):
    counted = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                              "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True)
    return int(counted.stdout.strip() or 0)


def recording_file():
    found = glob.glob(os.path.join(os.getcwd(), "program-*", "ruvo-*.avi"))
    return found[0] if len(found) == 1 else None


# Each frame costs the program more than the plain recording (its BGR copy for the picture, the
# window's painting), which the emulated guest pays for, and the guest's pace changes with the
# host's load, so the plain one runs before and after the program's. Over fifteen runs of the two
# cameras the share of the program's frames that repeat the one before lay from 20 points below
# the plain one's to 16 above it (above 7 twice). One that fell behind the camera by itself,
# dropping every other frame, goes beyond.
EXTRA_REPEATS = 0.25


def plain_recording(d, camera, when):
    begun = time.time()
    repeats, frames = reference_repeats(d, camera)
    print(f"a plain GStreamer recording of {d.RECORD_SECONDS:.0f} s {when}: {frames} frames, {repeats} repeating the "
          f"one before ({time.time() - begun:.1f} s)")
    return repeats / max(1, frames)


def webcam_in_guest(d, program, camera):
    """The sizes from `camera`'s one mode, then a recording between two plain ones of the same work."""
    producer = start_producer(d, camera)
    try:
        begun = time.time()
        problems = d.sizes_in_guest(program, expected_bars(camera), shape_check(d))
        print(f"the sizes took {time.time() - begun:.1f} s")
        before = plain_recording(d, camera, "before")
        begun = time.time()
        problems += d.recording_in_guest(program, tone=False, fps=FPS)
        print(f"the recording took {time.time() - begun:.1f} s")
        own = max(before, plain_recording(d, camera, "after"))
        name = recording_file()
        if name is None:
            return problems + ["no recording"]
        repeats, frames = d.repeated_frames(name), file_frames(name)
        print(f"the program's recording: {frames} frames, {repeats} repeating the one before ({repeats / frames:.0%}; "
              f"the plain one's {own:.0%} and {EXTRA_REPEATS:.0%} more allowed)")
        if repeats > (own + EXTRA_REPEATS) * frames:
            problems.append(f"the recording repeats {repeats} of its {frames} frames, the plain one {own:.0%}: "
                            f"the program fell behind the camera")
    finally:
        producer.terminate()
        producer.wait()
    return problems


def scenarios(d):
    """The scenarios on device_test's helpers `d` (handed in: device_test runs as the main module)."""
    return {"mjpeg-hd": lambda program: webcam_in_guest(d, program, HD),
            "yuyv": lambda program: webcam_in_guest(d, program, VGA)}
