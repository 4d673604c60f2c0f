#!/usr/bin/python3
"""The whole program's processor time while it records, under Xvfb with the virtual camera and
microphone, beside gst-launch-1.0 pipelines doing the same work in the same run, and the pictures
each file holds against those expected.

The program is driven as a user drives it (xdotool): the size radio, the video and audio
compressor lists, "Enable audio", "Run recorder" twice. It records Motion JPEG + MP3 and H.264 +
AAC at 640 x 480 and 800 x 600 for 1 s to settle and then the seconds measured. The pipelines
are built as the program builds its recording graph: its virtual camera (videotestsrc's ball,
BGR, with its white band, videobalance: as preview_cpu.py builds it), videoconvert, queue,
videorate, I420, the encoder with the program's own settings (read from
platform/dshow/compressors.cpp of the sources the program was built from),
the virtual microphone (audiotestsrc, 440 Hz) through the same queue, conversions, caps and
audiorate, the audio encoder, avimux and an unbuffered filesink. Not copied: the half second
of pad offset on avimux's sound input (it changes only the order of the chunks) and the
program's fdatasync every second. Two pipelines are measured: one that only records, and one
that also shows the picture 20 times a second in an ximagesink, as the program does while it
records (unsynchronised, as the program's grabber: a late sink's quality events would have the
camera's elements drop pictures); the goal is against the latter, the other ratio is printed
beside it.

Pictures: ffprobe -count_packets on each file, expected = the seconds from the file's creation
to the stop times the rate the file claims (the camera gives 30/1); and the pictures that only
repeat the one before (ffmpeg's mpdecimate), which videorate makes where a picture was lost,
from the third picture on (x264's second picture, starved right after the first key frame,
decodes nearly as the first one; the pipelines' files show the same).

Usage: recording_cpu.py path/to/capture [seconds] [rounds] [--report-only]
Exits non-zero (unless --report-only) when a median ratio is above 1.15, or when a file of the
program's lacks pictures: more than 3 short of those expected, or any repeated."""
import argparse
import glob
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import preview_cpu as pc  # noqa: E402

RATIO_GOAL = 1.15
SHORT_ALLOWED = 3  # pictures: the file is made a little before the first picture comes
SETTLE = 1.0
SHOWN_FPS = 20  # the program's frame timer
ENABLE_AUDIO = (241, 146)
RUN_RECORDER = (544, 146)
AUDIO_COMPRESSOR_ARROW = (176, 146)  # the drop-downs' arrows at their lists' right ends
VIDEO_COMPRESSOR_ARROW = (482, 146)
# name, size radio, size
SIZES = [("1.3MP", (51, 250), (640, 480)), ("2.0MP", (51, 276), (800, 600))]
# name, (video encoder, typed in its list), (audio encoder, typed), ffprobe's codec names
CODECS = [("Motion JPEG + MP3", ("jpegenc", "J"), ("lamemp3enc", "L."), ("mjpeg", "mp3")),
          ("H.264 + AAC", ("x264enc", "x"), ("avenc_aac", "libav AA"), ("h264", "aac"))]


def program_settings(sources):
    """{encoder: its property settings} as the program sets them."""
    with open(os.path.join(sources, "platform", "dshow", "compressors.cpp")) as source:
        return dict(re.findall(r'\{"(\w+)",\s*"([^"]*)",\s*\d+\}', source.read()))


def pipeline(sources, size, video, audio, path, shown):
    settings = program_settings(sources)
    camera = pc.virtual_camera(sources, size)[0]
    record = ["videoconvert", "!", "queue", "!", "videorate", "!", "video/x-raw,format=I420", "!",
              video, *settings[video].split(), "!", "mux."]
    show = ["t.", "!", "queue", "leaky=downstream", "max-size-buffers=1", "!", "videorate", "drop-only=true",
            f"max-rate={SHOWN_FPS}", "!", "videoconvert", "!", "ximagesink", "sync=false", "qos=false"]
    sound = ["audiotestsrc", "is-live=true", "freq=440", "volume=0.3", "!",
             "queue", "max-size-buffers=0", "max-size-bytes=0", "max-size-time=5000000000", "!",
             "audioconvert", "!", "audioresample", "!",
             "audio/x-raw,format=S16LE,rate=44100,channels=2,layout=interleaved", "!", "audiorate", "!",
             "audioconvert", "!", "audioresample", "!", audio, *settings[audio].split(), "!", "mux."]
    mux = ["avimux", "name=mux", "!", "filesink", f"location={path}", "buffer-mode=unbuffered"]
    if shown:
        return camera + ["!", "tee", "name=t", "!"] + record + show + sound + mux
    return camera + ["!"] + record + sound + mux


def wait_for(condition, timeout, step=0.01):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


def choose(p, arrow, typed):
    """Opens a drop-down with the mouse and picks the entry by typing the start of its name."""
    before = set(pc.xdotool(p.env, "search", "--onlyvisible", "--name", ".*"))
    p.click(arrow)
    if not wait_for(lambda: set(pc.xdotool(p.env, "search", "--onlyvisible", "--name", ".*")) - before, 10, 0.05):
        raise RuntimeError("a compressor list did not open")
    pc.xdotool(p.env, "type", typed)
    pc.xdotool(p.env, "key", "Return")
    wait_for(lambda: set(pc.xdotool(p.env, "search", "--onlyvisible", "--name", ".*")) <= before, 5, 0.05)


class Recording:
    def __init__(self, path, created, stopped, figures):
        self.path, self.created, self.stopped, self.figures = path, created, stopped, figures
        self.probe = probe(path)
        self.expected = (stopped - created) * self.probe["rate"]

    def short(self):
        return self.expected - self.probe["pictures"]


def program_recording(program, env, folder, radio, video_typed, audio_typed, seconds):
    p = pc.Program(program, env, folder, "camera,microphone")
    try:
        p.click(radio)
        choose(p, VIDEO_COMPRESSOR_ARROW, video_typed)
        choose(p, AUDIO_COMPRESSOR_ARROW, audio_typed)
        p.click(ENABLE_AUDIO)
        p.click(RUN_RECORDER)
        recordings = os.path.join(folder, "ruvo-*.avi")
        if not wait_for(lambda: glob.glob(recordings), 20):
            said = pc.xdotool(env, "search", "--onlyvisible", "--name", f"^{pc.MESSAGE_BOX}$")
            raise RuntimeError("the program said it could not record" if said else "the program made no recording")
        created = time.monotonic()
        time.sleep(SETTLE)
        figures = pc.measure(p.proc.pid, seconds)
        p.click(RUN_RECORDER)
        stopped = time.monotonic()
        # The note beside the file goes once the file is finished.
        if not wait_for(lambda: not glob.glob(os.path.join(folder, ".ruvo-recording-*")), 30, 0.05):
            raise RuntimeError("the recording did not finish after Stop")
        return Recording(glob.glob(recordings)[0], created, stopped, figures)
    finally:
        p.stop()


def pipeline_recording(env, elements, path, seconds):
    proc = subprocess.Popen(["gst-launch-1.0", "-e", "-q", *elements], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        if not wait_for(lambda: os.path.exists(path) or proc.poll() is not None, 20):
            raise RuntimeError("the pipeline made no file")
        created = time.monotonic()
        time.sleep(SETTLE)
        if proc.poll() is not None:
            raise RuntimeError(f"the pipeline did not run: {proc.stderr.read()[-500:]}\n{' '.join(elements)}")
        figures = pc.measure(proc.pid, seconds)
        proc.send_signal(signal.SIGINT)  # -e: an end of stream, so avimux finishes the file
        stopped = time.monotonic()
        proc.wait(timeout=30)
        return Recording(path, created, stopped, figures)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def probe(path):
    """The file's codecs, pictures, the rate it claims and its pictures that repeat the one before."""
    out = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_entries",
                          "stream=codec_type,codec_name,nb_read_packets,avg_frame_rate", "-of", "json", path],
                         capture_output=True, text=True)
    streams = json.loads(out.stdout or "{}").get("streams", [])
    video = [s for s in streams if s.get("codec_type") == "video"]
    audio = [s for s in streams if s.get("codec_type") == "audio"]
    if len(video) != 1:
        raise RuntimeError(f"{path}: {len(video)} video streams ({out.stderr.strip()[:300]})")
    num, den = (int(v) for v in video[0]["avg_frame_rate"].split("/"))
    decimated = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-vf", "mpdecimate",
                                "-f", "framemd5", "-"], capture_output=True, text=True)
    # framemd5's third column: the picture's number (AVI's time base is one picture).
    kept = {int(line.split(",")[2]) for line in decimated.stdout.splitlines() if line and not line.startswith("#")}
    pictures = int(video[0]["nb_read_packets"])
    return {"codecs": (video[0]["codec_name"], audio[0]["codec_name"] if audio else None),
            "pictures": pictures, "rate": num / den if den else 0.0, "claimed": video[0]["avg_frame_rate"],
            "repeated": sum(1 for n in range(2, pictures) if n not in kept)}


def pictures_text(recordings):
    return ", ".join(f"{r.probe['pictures']}/{r.expected:.0f}" + (f" ({r.probe['repeated']} repeated)"
                                                                    if r.probe["repeated"] else "")
                     for r in recordings)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("seconds", nargs="?", type=float, default=8.0)
    parser.add_argument("rounds", nargs="?", type=int, default=3)
    parser.add_argument("--report-only", action="store_true", help="exit 0 whatever the figures")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    sources = pc.program_sources(program)
    cases = [(size, codec) for size in SIZES for codec in CODECS]
    runs = {(s[0], c[0]): {"program": [], "recording": [], "shown": []} for s, c in cases}
    with pc.shm_folder("capture-rec-fb-") as fb, tempfile.TemporaryDirectory(prefix="capture-rec-") as work:
        xvfb, display, _ = pc.start_xvfb(fb)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        try:
            for round_ in range(args.rounds):
                for (size_name, radio, size), (codec_name, (video, vtyped), (audio, atyped), _) in cases:
                    run = runs[(size_name, codec_name)]
                    folder = tempfile.mkdtemp(dir=work)
                    run["program"].append(program_recording(program, env, folder, radio, vtyped, atyped,
                                                            args.seconds))
                    for key in ("recording", "shown"):
                        path = os.path.join(folder, f"{key}.avi")
                        elements = pipeline(sources, size, video, audio, path, key == "shown")
                        run[key].append(pipeline_recording(env, elements, path, args.seconds))
                print(f"round {round_ + 1} of {args.rounds} done", file=sys.stderr)
        finally:
            xvfb.terminate()
            xvfb.wait()
    missed = []
    for (size_name, _, (w, h)), (codec_name, _, _, codecs) in cases:
        run = runs[(size_name, codec_name)]
        cpu = {key: statistics.median(r.figures.cpu for r in recs) for key, recs in run.items()}
        ratio, plain = cpu["program"] / max(cpu["shown"], 0.1), cpu["program"] / max(cpu["recording"], 0.1)
        ours = run["program"]
        wrong = sorted({r.probe["codecs"] for r in ours if r.probe["codecs"] != codecs})
        lacking = [r for r in ours if r.short() > SHORT_ALLOWED or r.probe["repeated"] > 0]
        print(f"{codec_name}, {w} x {h}: program {cpu['program']:.1f} % of a core; pipeline showing the picture "
              f"{cpu['shown']:.1f} %, ratio {ratio:.2f} (goal <= {RATIO_GOAL}); pipeline only recording "
              f"{cpu['recording']:.1f} %, ratio {plain:.2f}")
        print(f"  pictures written/expected, {ours[0].probe['claimed']} claimed (the camera gives 30/1): "
              f"program {pictures_text(ours)}; pipeline showing {pictures_text(run['shown'])}; "
              f"only recording {pictures_text(run['recording'])}")
        print(f"  rounds: program {pc.listed(r.figures.cpu for r in ours)} %, showing "
              f"{pc.listed(r.figures.cpu for r in run['shown'])} %, recording "
              f"{pc.listed(r.figures.cpu for r in run['recording'])} %; program's context switches a second "
              f"{statistics.median(r.figures.switches for r in ours):.0f}, pipelines' "
              f"{statistics.median(r.figures.switches for r in run['shown']):.0f} and "
              f"{statistics.median(r.figures.switches for r in run['recording']):.0f}")
        if wrong:
            print(f"  the program's files hold {wrong}, not {codecs}: a list entry was not chosen")
        if ratio > RATIO_GOAL:
            missed.append(f"{codec_name} {w} x {h} ratio")
        if lacking or wrong:
            missed.append(f"{codec_name} {w} x {h} pictures" if lacking else f"{codec_name} {w} x {h} codecs")
    print("goals missed: " + ", ".join(missed) if missed else "all goals met")
    return 0 if not missed or args.report_only else 1


if __name__ == "__main__":
    sys.exit(main())
