#!/usr/bin/python3
"""Ends the real program, on its own Xvfb, in the middle of its recordings as the system would,
and reads back what it left with ffmpeg and ffprobe:
  - a table of SIGKILLs at random moments over the three video compressors with and without
    sound: the next start finishes the file, says so once and drops the note;
  - SIGTERM and SIGHUP: the program finishes the file itself and exits with status 0;
  - SIGKILL again while the next start is finishing the file: the start after it still does;
  - a note whose file was deleted or replaced meanwhile: the next start touches nothing;
  - a SIGKILL once a HuffYUV recording at 800 x 600 is past 1.1 GB, in its second RIFF part: the
    next start keeps at least 99 % of the pictures the killed file held.
Usage: kill_table_test.py path/to/capture [seed]   (the seed replays a run's random moments)"""
import contextlib
import hashlib
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_test as e  # noqa: E402

FPS = 30
NOTE_PREFIX = ".ruvo-recording-"
EARLIEST, LATEST = 0.3, 8.0  # seconds after the recording's file appears
KILLS_PER_CONFIGURATION = 4
BOX_TIMEOUT = 20
EXIT_TIMEOUT = 15
NO_BOX_WATCH = 4.0
DURATION_TOLERANCE = 0.1
# Frames the recorder may hold when it is ended, and frames it may have taken before its file appeared.
LOSS_ALLOWED = 0.5
LEAD_ALLOWED = 1.0

# The recording killed in its second RIFF part (avimux begins one at 1 GB): HuffYUV at the largest
# size a recording is made at (the enlarged sizes record at 800 x 600) writes 1.1 GB in about a minute.
BIG = ("HuffYUV 800 x 600", "huffyuv", "libav Huffyuv", False)
BIG_SIZE = e.SIZES[3]
BIG_KILL_AT = 1.1e9  # bytes
BIG_TIMEOUT = 300  # seconds for the file to get there
BIG_KEPT = 0.99  # of the pictures the killed file held

# label, ffprobe's codec name, what is typed into the drop-down (None: the first entry)
COMPRESSORS = [("Motion JPEG", "mjpeg", None),
               ("H.264", "h264", "x"),
               ("MPEG-4", "mpeg4", "libav MPEG-4 part 2 e")]
CONFIGURATIONS = [(f"{label}{', sound' if sound else ''}", codec, typed, sound)
                  for label, codec, typed in COMPRESSORS for sound in (False, True)]


class Stop(Exception):
    """The case cannot go on; the others may."""


class Case:
    """A folder of its own with its own copy of the program, started there as often as needed."""

    def __init__(self, root, name, display, program):
        self.name = name
        self.display = display
        self.folder = os.path.join(root, name.replace(" ", "-"))
        os.makedirs(self.folder)
        self.program = os.path.join(self.folder, "capture")
        shutil.copy2(program, self.program)
        self.starts = 0
        self.session = None
        self.failures = []
        self.lines = []
        self.tally = Tally()

    # --- the program ------------------------------------------------------------------------
    def start(self):
        """A new run beside the earlier ones' files; each run keeps its own log."""
        self.starts += 1
        if self.starts > 1:
            # The harness makes these afresh; what the last run left in them is of no use.
            for name in ("tmp", "runtime"):
                shutil.rmtree(os.path.join(self.folder, name), ignore_errors=True)
            os.replace(self.log_path(), os.path.join(self.folder, f"program-{self.starts - 1}.log"))
        self.session = e.Session(self.display, self.folder, self.program)
        return self.session

    def log_path(self):
        return os.path.join(self.folder, "program.log")

    def ended(self):
        if self.session is not None:
            if self.session.proc.poll() is None:
                self.session.proc.kill()
                self.session.proc.wait()
            self.session.log.close()
            self.failures += [f"{self.name}: {f}" for f in self.session.failures]
            self.session.failures = []

    def kill(self, sig=signal.SIGKILL):
        os.kill(self.session.proc.pid, sig)
        return time.time()

    def restart(self):
        self.ended()
        return self.start()

    def wait_main_window(self, s, timeout=20):
        s.window = s.wait_for_window(e.CAPTION, timeout)
        if s.window is None:
            raise Stop(self.failed(f"start {self.starts}: no main window within {timeout} s"))
        return s.window

    def start_expecting_box(self, after):
        """A start that finishes a noted recording: one message box, answered with Return.
        Whether it came; without it the program goes on for the next recording."""
        s = self.restart()
        box = s.wait_for_window(e.MESSAGE_BOX, BOX_TIMEOUT)
        if box is None:
            self.failed(f"start {self.starts}, after {after}: no \"{e.MESSAGE_BOX}\" message box within "
                        f"{BOX_TIMEOUT} s; the folder holds {self.contents()}")
            self.wait_main_window(s)
            return False
        s.press(box, "Return")
        if not s.wait_gone(box, 5):
            self.failed(f"start {self.starts}: the message box stayed after Return")
        self.wait_main_window(s)
        self.no_box_for(s, 1.0, "after the message box was answered")
        return True

    def start_expecting_no_box(self):
        s = self.restart()
        end = time.time() + 20
        while time.time() < end and s.window is None:
            s.ensure_running()
            self.no_box_for(s, 0, "before the main window")
            s.window = (s.visible_windows(e.CAPTION) or [None])[-1]
            time.sleep(0.05)
        if s.window is None:
            raise Stop(self.failed(f"start {self.starts}: no main window within 20 s"))
        self.no_box_for(s, NO_BOX_WATCH, "with no recording to finish")
        return s

    def no_box_for(self, s, seconds, when):
        end = time.time() + seconds
        while True:
            for box in s.visible_windows(e.MESSAGE_BOX):
                self.failed(f"start {self.starts}: a message box came up {when}")
                s.press(box, "Return")
                s.wait_gone(box, 5)
            if time.time() >= end:
                return
            time.sleep(0.1)

    def configure(self, configuration):
        """The main window is up with the program's defaults: Motion JPEG, no sound."""
        _, _, typed, sound = configuration
        s = self.session
        if typed is not None and not e.choose_video_compressor(s, typed):
            raise Stop(self.failed("the video compressor list did not open"))
        if sound:
            s.click(e.ENABLE_AUDIO)

    def begin_recording(self):
        """Run recorder; returns the recording's path and when its file appeared."""
        s = self.session
        path = os.path.join(self.folder, f"ruvo-{self.counter():05d}.avi")
        if os.path.exists(path):
            raise Stop(self.failed(f"{os.path.basename(path)} is there before Run recorder"))
        s.click(e.RUN_RECORDER)
        end = time.time() + 15
        while not os.path.exists(path):
            if time.time() > end or s.visible_windows(e.MESSAGE_BOX):
                raise Stop(self.failed(f"Run recorder made no {os.path.basename(path)}; "
                                       f"the folder holds {self.contents()}"))
            s.ensure_running()
            time.sleep(0.005)
        return path, time.time()

    def end_program(self, sig=signal.SIGTERM):
        """The program ended by a signal; its exit status, or None when it did not end in time."""
        sent = self.kill(sig)
        try:
            code = self.session.proc.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.failed(f"still running {EXIT_TIMEOUT} s after {sig.name}")
            return None, time.time()
        ended = time.time()
        if code != 0:
            how = f"by signal {-code}" if code < 0 else f"with status {code}"
            self.failed(f"ended {how} after {sig.name}, expected status 0")
        return code, ended - sent

    # --- the folder -------------------------------------------------------------------------
    def counter(self):
        with open(os.path.join(self.folder, "ruvo.inf")) as f:
            return int(f.read().split()[0])

    def notes(self):
        return sorted(n for n in os.listdir(self.folder) if n.startswith(NOTE_PREFIX))

    def note_path(self, pid):
        return os.path.join(self.folder, f"{NOTE_PREFIX}{pid}")

    def listing(self):
        return sorted(n for n in os.listdir(self.folder) if n not in ("tmp", "runtime", "capture"))

    def contents(self):
        """The folder as a failure tells it: recordings with their sizes, notes with their text."""
        told = []
        for name in self.listing():
            path = os.path.join(self.folder, name)
            if name.endswith(".avi"):
                told.append(f"{name} ({os.path.getsize(path)} bytes)")
            elif name.startswith(NOTE_PREFIX):
                with open(path, errors="replace") as f:
                    told.append(f"{name} ({f.read()!r})")
            else:
                told.append(name)
        return ", ".join(told)

    def log_tail(self, chars=1500):
        try:
            with open(self.log_path(), errors="replace") as f:
                text = f.read().strip()
        except OSError:
            return ""
        return text[-chars:]

    def failed(self, text):
        """Records a failure with the latest run's log; returns the text for Stop."""
        tail = self.log_tail()
        message = f"{self.name}: {text}"
        print("  FAILED:", message)
        if tail:
            message += f"\n    program.log of start {self.starts}:\n      " + tail.replace("\n", "\n      ")
        self.failures.append(message)
        return text


# --- what a file holds ----------------------------------------------------------------------
def avi_layout(path):
    """The RIFF structure's facts a finished file must show, and what is wrong with them."""
    with open(path, "rb") as f:
        data = f.read()
    facts = {"size": len(data)}
    problems = []
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"AVI ":
        return facts, [f"no RIFF AVI header: {data[:12]!r}"]
    riff = struct.unpack_from("<I", data, 4)[0]
    facts["riff"] = riff
    if riff != len(data) - 8:
        problems.append(f"RIFF size {riff}, file size - 8 is {len(data) - 8}")
    top, pos = [], 12
    movi = idx1 = None
    while pos + 8 <= min(len(data), riff + 8):
        fourcc, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        kind = data[pos + 8:pos + 12] if fourcc == b"LIST" else b""
        top.append((fourcc + (b" " + kind if kind else b"")).decode("latin-1"))
        if pos + 8 + size > len(data):
            problems.append(f"{top[-1]} at {pos} runs {pos + 8 + size - len(data)} bytes past the file's end")
            size = len(data) - pos - 8
        if kind == b"hdrl":
            facts.update(header_counts(data, pos + 12, pos + 8 + size))
        elif kind == b"movi":
            movi = (pos + 8, pos + 8 + size)
        elif fourcc == b"idx1":
            idx1 = (pos + 8, size)
        pos += 8 + size + (size & 1)
    facts["chunks"] = top
    if pos != len(data):
        problems.append(f"the top-level chunks end at {pos}, the file at {len(data)}")
    if idx1 is None:
        problems.append(f"no idx1 chunk: the top level holds {top}")
    elif movi is None:
        problems.append(f"no movi list: the top level holds {top}")
    else:
        facts["index"], wrong = index_entries(data, movi, *idx1)
        problems += wrong
    return facts, problems


def header_counts(data, start, end):
    """The main header's frame count and each stream's kind, scale, rate and length."""
    counts, streams, pos = {}, [], start
    while pos + 8 <= end:
        fourcc, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if fourcc == b"avih":
            counts["total_frames"] = struct.unpack_from("<I", data, pos + 8 + 16)[0]
        elif fourcc == b"LIST" and data[pos + 8:pos + 12] == b"strl":
            inner = pos + 12
            if data[inner:inner + 4] == b"strh":
                kind = data[inner + 8:inner + 12].decode("latin-1")
                scale, rate, _, length = struct.unpack_from("<4I", data, inner + 8 + 20)
                streams.append((kind, scale, rate, length))
        pos += 8 + size + (size & 1)
    counts["streams"] = streams
    return counts


def index_entries(data, movi, start, size):
    """How many entries idx1 holds, and those that point at no chunk of their id and size."""
    count = size // 16
    wrong = []
    for i in range(count):
        ckid, _, offset, length = struct.unpack_from("<4s3I", data, start + 16 * i)
        # Offsets count from the movi list's type, or (some writers) from the file's start.
        for at in (movi[0] + offset, offset):
            if data[at:at + 4] == ckid and at + 8 + length <= movi[1] \
                    and struct.unpack_from("<I", data, at + 4)[0] == length:
                break
        else:
            wrong.append(f"idx1 entry {i} ({ckid!r} at {offset}, {length} bytes) points at no such chunk")
            if len(wrong) == 3:
                break
    return count, wrong


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)


def played(path):
    """What a player makes of the file: errors while decoding, the codec, picture and sound seconds."""
    facts, problems = {}, []
    decode = run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-")
    if decode.returncode != 0 or decode.stdout.strip() or decode.stderr.strip():
        problems.append(f"ffmpeg -v error: exit {decode.returncode}, "
                        f"said {(decode.stdout + decode.stderr).strip()[:600]!r}")
    video = run("ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                "stream=codec_name,nb_read_frames", "-of", "csv=p=0", path)
    rows = [r.split(",") for r in video.stdout.split()]
    if video.returncode != 0 or len(rows) != 1 or len(rows[0]) != 2 or not rows[0][1].isdigit():
        problems.append(f"ffprobe finds no single video stream: {video.stdout.strip()!r} {video.stderr.strip()!r}")
        return facts, problems
    facts["codec"], facts["frames"] = rows[0][0], int(rows[0][1])
    sound = run("ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_name,sample_rate",
                "-of", "csv=p=0", path)
    streams = [r.split(",") for r in sound.stdout.split()]
    facts["sound_streams"] = len(streams)
    if len(streams) == 1:
        rate = int(streams[0][1])
        samples = run("ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "frame=nb_samples",
                      "-of", "csv=p=0", path)
        facts["sound_codec"] = streams[0][0]
        facts["sound"] = sum(int(v) for v in samples.stdout.split() if v.isdigit()) / rate
    return facts, problems


def check_finished(path, codec, sound, recorded, ended=None):
    """Problems of a file that must be finished and play cleanly; with its facts.
    `recorded`: seconds from the file's appearance until the program was ended (frames owed);
    `ended`: until it had ended (the most frames it can hold)."""
    layout, problems = avi_layout(path)
    facts, wrong = played(path)
    problems += wrong
    facts.update(layout)
    if "frames" not in facts:
        return facts, problems
    frames = facts["frames"]
    facts["picture"] = frames / FPS
    if facts["codec"] != codec:
        problems.append(f"video codec {facts['codec']}, expected {codec}")
    least = FPS * (recorded - LOSS_ALLOWED)
    most = FPS * ((ended if ended is not None else recorded) + LEAD_ALLOWED)
    if frames < least:
        problems.append(f"{frames} frames for {recorded:.2f} s recorded, expected at least {least:.0f}")
    if frames > most:
        problems.append(f"{frames} frames for {recorded:.2f} s recorded, expected at most {most:.0f}")
    if layout.get("total_frames") != frames:
        problems.append(f"the main header counts {layout.get('total_frames')} frames, {frames} decoded")
    video_lengths = [length for kind, _, _, length in layout.get("streams", []) if kind == "vids"]
    if video_lengths != [frames]:
        problems.append(f"the video stream header's length is {video_lengths}, {frames} frames decoded")
    if sound:
        if facts["sound_streams"] != 1:
            problems.append(f"{facts['sound_streams']} audio streams with sound on")
        elif abs(facts["sound"] - facts["picture"]) > DURATION_TOLERANCE:
            problems.append(f"picture {facts['picture']:.3f} s and sound {facts['sound']:.3f} s do not end together")
    elif facts["sound_streams"]:
        problems.append(f"{facts['sound_streams']} audio streams with sound off")
    return facts, problems


def described(facts):
    text = f"{facts.get('frames')} frames {facts.get('codec')}"
    if "sound" in facts:
        text += f", sound {facts['sound_codec']} {facts['sound']:.2f} s"
    return text


def layout_text(facts):
    return (f"file {facts.get('size')} bytes, RIFF size {facts.get('riff')}, top level {facts.get('chunks')}, "
            f"idx1 entries {facts.get('index')}, main header frames {facts.get('total_frames')}, "
            f"streams (kind, scale, rate, length) {facts.get('streams')}")


def fingerprint(path):
    st = os.stat(path)
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest(), st.st_size, st.st_mtime_ns, st.st_ino


def fingerprint_text(fp):
    if fp is None:
        return "no file"
    digest, size, mtime, inode = fp
    return f"sha256 {digest[:12]}…, {size} bytes, mtime {mtime} ns, inode {inode}"


def folder_state(case, skip):
    """Each file beside the program but the logs and `skip`: what a start must leave alone."""
    state = {}
    for name in case.listing():
        if name.startswith("program") or name in skip:
            continue
        path = os.path.join(case.folder, name)
        if os.path.isfile(path):
            state[name] = fingerprint(path)
    return state


# --- the cases --------------------------------------------------------------------------------
class Tally:
    """SIGKILLs while recording and what the next starts made of their files."""

    def __init__(self):
        self.kills = self.finished = self.removed = 0
        self.largest_loss = None  # seconds, and where

    def loss(self, seconds, where):
        if self.largest_loss is None or seconds > self.largest_loss[0]:
            self.largest_loss = (seconds, where)

    def add(self, other, name):
        self.kills += other.kills
        self.finished += other.finished
        self.removed += other.removed
        if other.largest_loss is not None:
            self.loss(other.largest_loss[0], f"{name}, {other.largest_loss[1]}")

    def __str__(self):
        loss = f"{self.largest_loss[0]:.2f} s ({self.largest_loss[1]})" if self.largest_loss else "none measured"
        return (f"{self.kills} SIGKILLs while recording, {self.finished} files finished, "
                f"{self.removed} removed before their first picture, largest loss {loss}")


def finished_after_kill(case, configuration, path, recorded, where, told):
    """The file a SIGKILL cut short, after the start that finished it: kept and clean, or removed
    when the kill came before its first picture. `told`: the start's message box came."""
    label, codec, _, sound = configuration
    tally = case.tally
    tally.kills += 1
    if not told:
        return  # the start did not take the note as its recording's: its failure told the file
    if not os.path.exists(path):
        if FPS * (recorded - LOSS_ALLOWED) >= 1:
            case.failed(f"{where}: {os.path.basename(path)} was removed, though {recorded:.2f} s were recorded")
        else:
            tally.removed += 1
            case.lines.append(f"{where}: killed {recorded:.2f} s in, before a picture: the file was removed")
        return
    facts, problems = check_finished(path, codec, sound, recorded)
    if problems:
        case.failed(f"{where} ({label}), killed {recorded:.2f} s after the file appeared: "
                    + "; ".join(problems) + f"\n    found: {described(facts)}; {layout_text(facts)}")
        return
    tally.finished += 1
    loss = recorded - facts["frames"] / FPS
    tally.loss(loss, f"{where} ({label})")
    case.lines.append(f"{where}: killed {recorded:.2f} s in: {described(facts)}, loss {loss:+.2f} s")


def kill_and_note(case):
    """SIGKILL while recording: the note beside the program must name the recording."""
    pid = case.session.proc.pid
    killed = case.kill()
    case.session.proc.wait()
    note = case.note_path(pid)
    if not os.path.exists(note):
        raise Stop(case.failed(f"no {os.path.basename(note)} after the SIGKILL; the folder holds {case.contents()}"))
    return killed, note


def kill_table(case, kills):
    """SIGKILLs at the given moments (seconds after the file appeared, or None: as soon as the
    note is there), each followed by the start that finishes the file."""
    case.start()
    case.wait_main_window(case.session)
    for i, (configuration, delay) in enumerate(kills, 1):
        case.configure(configuration)
        path, appeared = case.begin_recording()
        if delay is None:
            note, end = case.note_path(case.session.proc.pid), appeared + 10
            while not os.path.exists(note) and time.time() < end:
                time.sleep(0.0002)
        else:
            time.sleep(max(0.0, appeared + delay - time.time()))
        killed, note = kill_and_note(case)
        with open(note) as f:
            noted = f.read()
        how = "as soon as the note was there" if delay is None else "at random"
        told = case.start_expecting_box(
            f"kill {i} ({configuration[0]}) {killed - appeared:.3f} s after the file appeared, {how}, "
            f"when the file held {os.path.getsize(path)} bytes and the note read {noted!r}")
        if told and case.notes():
            case.failed(f"kill {i}: the notes {case.notes()} are left after the start that finished the file")
        finished_after_kill(case, configuration, path, killed - appeared, f"kill {i}", told)
    code, took = case.end_program(signal.SIGTERM)
    if code == 0:
        case.lines.append(f"SIGTERM at the end: status 0 after {took:.2f} s")


def ended_by_signal(case, plan):
    """SIGTERM or SIGHUP while recording: the program finishes the file itself, then a start
    finds nothing to finish."""
    case.start()
    case.wait_main_window(case.session)
    for i, (configuration, sig, delay) in enumerate(plan, 1):
        label, codec, _, sound = configuration
        case.configure(configuration)
        path, appeared = case.begin_recording()
        time.sleep(max(0.0, appeared + delay - time.time()))
        sent = time.time()
        code, took = case.end_program(sig)
        if code is None:
            raise Stop(f"{sig.name} {i}")
        # At once: the file must be finished before the process is gone, not by anything after.
        facts, problems = check_finished(path, codec, sound, sent - appeared, sent - appeared + took)
        if case.notes():
            problems.append(f"the notes {case.notes()} are left")
        if problems:
            case.failed(f"{sig.name} {i} ({label}), {sent - appeared:.2f} s after the file appeared: "
                        + "; ".join(problems) + f"\n    found: {described(facts)}; {layout_text(facts)}")
        elif code == 0:
            case.lines.append(f"{sig.name} {i} ({label}) {sent - appeared:.2f} s in: status 0 after {took:.2f} s, "
                              f"{described(facts)}")
        case.start_expecting_no_box()
    case.end_program(signal.SIGTERM)


def note_state(note):
    if not os.path.exists(note):
        return "finished"
    with open(note) as f:
        return "while finishing" if "\nheader finishing\n" in f.read() else "before finishing"


def kill_at_start(case, plan):
    """A SIGKILL'd recording, then starts killed again before they could be done with it."""
    case.start()
    case.wait_main_window(case.session)
    for i, (configuration, length, delays) in enumerate(plan, 1):
        case.configure(configuration)
        path, appeared = case.begin_recording()
        time.sleep(max(0.0, appeared + length - time.time()))
        killed, note = kill_and_note(case)
        outcomes = []
        for when, delay in delays:
            s = case.restart()
            if when == "finishing":
                # Finishing takes milliseconds: the kill lands inside it only when timed from
                # the note's saying the start is at work on the file.
                end = time.time() + 10
                while note_state(note) == "before finishing" and time.time() < end:
                    time.sleep(0.0002)
            time.sleep(delay)
            os.kill(s.proc.pid, signal.SIGKILL)
            s.proc.wait()
            state = note_state(note)
            outcomes.append(f"{delay * 1000:.1f} ms after {'finishing began' if when == 'finishing' else 'start'}: "
                            f"{state}")
            if state == "finished":
                break
        where = f"try {i}: starts killed " + ", ".join(outcomes)
        told = True
        if os.path.exists(note):
            told = case.start_expecting_box(where)
        else:
            # Done by a killed start, which had no time to tell.
            case.start_expecting_no_box()
        if told and case.notes():
            case.failed(f"try {i}: the notes {case.notes()} are left after the last start")
        finished_after_kill(case, configuration, path, killed - appeared, where, told)
    case.end_program(signal.SIGTERM)


def tampered_notes(case, plan, other):
    """A note whose file the user deleted or replaced: the next start drops the note, and
    neither the file at its path nor anything else beside the program changes."""
    case.start()
    case.wait_main_window(case.session)
    for i, (how, length) in enumerate(plan, 1):
        case.configure(CONFIGURATIONS[0])
        path, appeared = case.begin_recording()
        time.sleep(max(0.0, appeared + length - time.time()))
        _, note = kill_and_note(case)
        if how == "deleted":
            os.remove(path)
        else:
            source = path if how == "replaced by a copy of its own bytes" else other
            # A new file at the path: another inode, whatever bytes it holds.
            shutil.copyfile(source, path + ".new")
            os.replace(path + ".new", path)
        before = folder_state(case, {os.path.basename(note)})
        case.start_expecting_no_box()
        problems = []
        if case.notes():
            problems.append(f"the notes {case.notes()} are left")
        after = folder_state(case, set())
        for name in sorted(set(before) | set(after)):
            if before.get(name) != after.get(name):
                problems.append(f"{name} changed: {fingerprint_text(before.get(name))} -> "
                                f"{fingerprint_text(after.get(name))}")
        if problems:
            case.failed(f"{how}: " + "; ".join(problems))
        else:
            case.lines.append(f"{how}: note dropped, no message box, " + (
                "nothing made at its path" if how == "deleted" else f"{os.path.basename(path)} unchanged"))
    case.end_program(signal.SIGTERM)


def riff_parts(path):
    """The file's RIFF parts (offset, size field, form type) and its whole non-empty picture chunks,
    read chunk header by chunk header. A killed writer leaves placeholders in the sizes of the
    parts and movi lists it had not closed, so those are stepped into, not over; the walk ends
    at the file's end or at a chunk that runs past it."""
    parts, pictures, pos = [], 0, 0
    end = os.path.getsize(path)
    with open(path, "rb") as f:
        while pos + 8 <= end:
            f.seek(pos)
            head = f.read(12)
            fourcc, size = head[:4], struct.unpack_from("<I", head, 4)[0]
            if fourcc == b"RIFF" and head[8:12] in (b"AVI ", b"AVIX"):
                parts.append((pos, size, head[8:12].decode().strip()))
                pos += 12
                continue
            if fourcc == b"LIST" and head[8:12] == b"movi":
                pos += 12
                continue
            if pos + 8 + size > end:
                break
            if fourcc[2:] in (b"dc", b"db") and size > 0:
                pictures += 1
            pos += 8 + size + (size & 1)
    return parts, pictures, pos


def killed_past_gigabyte(case):
    """SIGKILL in a recording's second RIFF part: the next start finishes every part, the file
    plays to its end and holds nearly every picture the killed file held."""
    label, codec, _, _ = BIG
    free = shutil.disk_usage(case.folder).free
    if free < 3 * BIG_KILL_AT:
        raise Stop(case.failed(f"{free / 1e9:.1f} GB free in {case.folder}: too little for a file past "
                               f"{BIG_KILL_AT / 1e9:.1f} GB and its finishing"))
    s = case.start()
    case.wait_main_window(s)
    s.origin = s.geometry(s.window)[:2]
    size_label, radio, (w, h), enlarged = BIG_SIZE
    s.click(radio)
    if not s.wait_for_picture(w, h, enlarged):
        raise Stop(f"no {size_label} picture")
    case.configure(BIG)
    path, appeared = case.begin_recording()
    try:
        end = appeared + BIG_TIMEOUT
        while os.path.getsize(path) <= BIG_KILL_AT:
            if time.time() > end:
                raise Stop(case.failed(f"{os.path.basename(path)} held {os.path.getsize(path)} bytes "
                                       f"{BIG_TIMEOUT} s after it appeared, not {BIG_KILL_AT:.0f}"))
            s.ensure_running()
            time.sleep(0.1)
        killed, note = kill_and_note(case)
        recorded = killed - appeared
        size = os.path.getsize(path)
        parts, written, _ = riff_parts(path)
        forms = [form for _, _, form in parts]
        where = (f"killed {recorded:.1f} s in at {size} bytes ({'+'.join(forms)}), {written} pictures written "
                 f"({written / FPS:.1f} s at {FPS} a second)")
        if forms[:2] != ["AVI", "AVIX"]:
            case.failed(f"{where}: the killed file is not in a second RIFF part: nothing was tested")
        told = case.start_expecting_box(f"the kill {where}")
        if told and case.notes():
            case.failed(f"the notes {case.notes()} are left after the start that finished the file")
        if not told:
            return
        if not os.path.exists(path):
            raise Stop(case.failed(f"{where}: {os.path.basename(path)} was removed"))
        finished = os.path.getsize(path)
        parts, chunks, walked = riff_parts(path)
        problems = []
        if [form for _, _, form in parts] != forms:
            problems.append(f"the finished file holds the RIFF parts {'+'.join(form for _, _, form in parts)}, "
                            f"the killed one {'+'.join(forms)}")
        for i, (at, declared, form) in enumerate(parts):
            ends = parts[i + 1][0] if i + 1 < len(parts) else finished
            if declared != ends - at - 8:
                problems.append(f"RIFF {form} at {at} says {declared} bytes, it runs {ends - at - 8}")
        if walked != finished:
            problems.append(f"a chunk at {walked} runs past the file's end, {finished}")
        played, fields = e.decoded_and_counted(path, ["codec_name", "width", "height"])
        problems += played
        if fields is None:
            kept = None
        else:
            kept = int(fields[3])
            if fields[:3] != [codec, str(w), str(h)]:
                problems.append(f"{fields[0]} {fields[1]} x {fields[2]}, expected {codec} {w} x {h}")
            if kept < BIG_KEPT * written:
                problems.append(f"ffprobe counts {kept} pictures of the {written} written "
                                f"({kept / written:.1%}, {(written - kept) / FPS:.1f} s lost), expected at least "
                                f"{BIG_KEPT:.0%}")
            if kept > written:
                problems.append(f"ffprobe counts {kept} pictures, {written} were written")
        told_file = (f"finished: {finished} bytes in {len(parts)} RIFF parts "
                     f"({', '.join(f'{form} {declared}' for _, declared, form in parts)}), "
                     f"{chunks} picture chunks, ffprobe counts {kept}")
        if problems:
            case.failed(f"{where}: " + "; ".join(problems) + f"\n    {told_file}")
        else:
            case.lines.append(f"{label} {where}; {told_file} ({kept / written:.2%})")
    finally:
        # A gigabyte and more: not kept for a look, whatever the outcome.
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)
    case.end_program(signal.SIGTERM)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else int(time.time() * 1000) % 1000000
    print(f"seed {seed} (replay with: {sys.argv[0]} {sys.argv[1]} {seed})", flush=True)
    rng = random.Random(seed)
    begun = time.time()
    xvfb, display = e.start_xvfb()
    if display is None:
        print("FAILED: Xvfb did not start")
        return 1
    root = tempfile.mkdtemp(prefix="capture-kills-")

    table = [(c, [rng.uniform(EARLIEST, LATEST) for _ in range(KILLS_PER_CONFIGURATION)]) for c in CONFIGURATIONS]
    signals = [signal.SIGTERM, signal.SIGHUP] * (len(CONFIGURATIONS) // 2)
    rng.shuffle(signals)
    signal_plan = [(c, sig, rng.uniform(EARLIEST, LATEST)) for c, sig in zip(CONFIGURATIONS, signals)]
    # Each try's recording a few seconds long, then starts killed at random moments after they
    # began, or after the note shows them at work on the file.
    start_plan = [(rng.choice(CONFIGURATIONS), rng.uniform(2.0, 6.0),
                   [("start", rng.uniform(0.0, 0.6)) for _ in range(2)]) for _ in range(4)]
    start_plan += [(rng.choice(CONFIGURATIONS), rng.uniform(4.0, 8.0), [("finishing", rng.uniform(0.0, 0.003))])
                   for _ in range(3)]
    tamper_plan = [(how, rng.uniform(1.0, 3.0)) for how in
                   ("deleted", "replaced by a copy of its own bytes", "replaced by another recording")]

    cases = []
    try:
        for configuration, delays in table:
            case = Case(root, f"kills {configuration[0]}", display, program)
            cases.append(case)
            print(f"{case.name}: SIGKILL at " + ", ".join(f"{d:.2f}" for d in delays) + " s", flush=True)
            run_case(case, lambda c=case, k=[(configuration, d) for d in delays]: kill_table(c, k))
        # Before the first picture can have reached the file: the start removes it, or finishes
        # what did arrive.
        case = Case(root, "kills as the note appears", display, program)
        cases.append(case)
        print(f"{case.name}: SIGKILL as soon as the note is there", flush=True)
        run_case(case, lambda c=case: kill_table(c, [(CONFIGURATIONS[0], None), (CONFIGURATIONS[3], None)]))
        case = Case(root, "signals", display, program)
        cases.append(case)
        print(f"{case.name}: " + ", ".join(f"{sig.name} at {d:.2f} s ({c[0]})" for c, sig, d in signal_plan),
              flush=True)
        run_case(case, lambda: ended_by_signal(case, signal_plan))
        at_start = Case(root, "kills at start", display, program)
        cases.append(at_start)
        print(f"{at_start.name}: " + "; ".join(
            f"{c[0]} {n:.1f} s, starts killed " + ", ".join(f"{d * 1000:.1f} ms after {w}" for w, d in ds)
            for c, n, ds in start_plan), flush=True)
        run_case(at_start, lambda: kill_at_start(at_start, start_plan))
        other = next((os.path.join(c.folder, n) for c in cases for n in sorted(os.listdir(c.folder))
                      if n.startswith("ruvo-") and n.endswith(".avi")), None)
        tampered = Case(root, "tampered notes", display, program)
        cases.append(tampered)
        if other is None:
            tampered.failed("no finished recording to put in a recording's place")
        else:
            print(f"{tampered.name}: " + ", ".join(how for how, _ in tamper_plan), flush=True)
            run_case(tampered, lambda: tampered_notes(tampered, tamper_plan, other))
        big = Case(root, "kill past 1 GB", display, program)
        cases.append(big)
        print(f"{big.name}: {BIG[0]}, SIGKILL once the file is past {BIG_KILL_AT / 1e9:.1f} GB", flush=True)
        run_case(big, lambda: killed_past_gigabyte(big))
    finally:
        for case in cases:
            case.ended()
        xvfb.terminate()
        xvfb.wait()

    failures = [f for case in cases for f in case.failures]
    print()
    total = Tally()
    for case in cases:
        print(f"{case.name}: {case.starts} starts, {len(case.failures)} failures"
              + (f"; {case.tally}" if case.tally.kills else ""))
        for line in case.lines:
            print("   ", line)
        total.add(case.tally, case.name)
    print(f"in all: {total}")
    for f in failures:
        print("FAILED:", f)
    print(f"kill table: {'OK' if not failures else f'{len(failures)} failures'} in {time.time() - begun:.1f} s "
          f"(seed {seed})")
    if not failures:
        shutil.rmtree(root, ignore_errors=True)
    else:
        print("files kept in", root)
    return 1 if failures else 0


def run_case(case, body):
    try:
        body()
    except Stop:
        pass
    except e.Failure as error:
        case.failed(str(error))
    except Exception as error:  # a broken file or tool: report it and go on with the other cases
        case.failed(f"{type(error).__name__}: {error}")
    finally:
        case.ended()


if __name__ == "__main__":
    sys.exit(main())
