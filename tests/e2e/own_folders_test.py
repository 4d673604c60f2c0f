#!/usr/bin/python3
"""Where the program keeps its own files, run from its own Xvfb with a home of its own:
  - from a folder it cannot write (a read-only mount, as an installed program's /usr/bin): the
    counter file and the recordings in ~/Videos/capture, the Timer shot in ~/Pictures/capture,
    each folder made only once it is needed, and nothing left behind at the end;
  - the desktop's own names for those folders, from user-dirs.dirs and from the environment;
  - from a folder it can write: beside itself, and nothing in the home.
Usage: own_folders_test.py path/to/capture"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e2e  # noqa: E402
import picture_checks as pc  # noqa: E402


def read_only_copy(program, folder):
    """A copy of the program in a folder it cannot write: a read-only mount where we may mount
    (root writes anywhere else), else a folder without write permission."""
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(bin_folder)
    mounted = os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m", "tmpfs", bin_folder],
                                                   stderr=subprocess.DEVNULL).returncode == 0
    shutil.copy2(program, bin_folder)
    if mounted:
        subprocess.run(["mount", "-o", "remount,ro", bin_folder], check=True)
    else:
        os.chmod(bin_folder, 0o555)
    return os.path.join(bin_folder, "capture"), mounted


def counter(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def start(display, folder, program, home, env=None, videos=None, pictures=None):
    # Empty is unset: the machine's own names must not leak in.
    env = dict({"XDG_VIDEOS_DIR": "", "XDG_PICTURES_DIR": ""}, **(env or {}), HOME=home)
    s = e2e.Session(display, folder, program, env=env, videos=videos, pictures=pictures)
    s.window = s.wait_for_window(e2e.CAPTION, 30)
    if s.window is None:
        s.fail("the main window did not appear")
    else:
        s.origin = s.geometry(s.window)[:2]
    return s


def end(s):
    """SIGTERM, as a logout: the program ends by itself with 0."""
    if s.proc.poll() is None:
        s.proc.send_signal(signal.SIGTERM)
    try:
        code = s.proc.wait(15)
    except subprocess.TimeoutExpired:
        s.proc.kill()
        code = s.proc.wait()
    s.log.close()
    if code != 0:
        s.fail(f"ended with {code} after SIGTERM")


def installed(display, folder, program, glyphs):
    home = os.path.join(folder, "home")
    os.makedirs(home)
    videos = os.path.join(home, "Videos", "capture")
    pictures = os.path.join(home, "Pictures", "capture")
    s = start(display, folder, program, home, videos=videos, pictures=pictures)
    if s.window is not None:
        if counter(os.path.join(videos, "ruvo.inf")) != "0":
            s.fail(f"no counter file holding 0 in {videos} at the start: {sorted(os.listdir(home))}")
        if os.path.exists(os.path.join(home, "Pictures")):
            s.fail("the pictures folder was made before anything went there")
        s.click(e2e.SHOW_TIME)  # the Timer shot's check reads the stamp
        e2e.check_timer_shot(s, glyphs)
        e2e.record(s, "installed", "mjpeg", False, 0)
        if counter(os.path.join(videos, "ruvo.inf")) != "1":
            s.fail(f"the counter file holds {counter(os.path.join(videos, 'ruvo.inf'))!r} after one recording")
    end(s)
    left = [n for n in os.listdir(videos) if n not in ("ruvo.inf", "ruvo-00000.avi")] if os.path.isdir(videos) else []
    if left:
        s.fail(f"left in {videos} at the end: {left}")
    return s


def named_folders(display, folder, program):
    """user-dirs.dirs names the videos folder; XDG_VIDEOS_DIR in the environment comes first."""
    failures, summary = [], []
    home = os.path.join(folder, "home")
    config = os.path.join(folder, "config")
    os.makedirs(config)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR="$HOME/Filme"\nXDG_PICTURES_DIR="$HOME/Bilder"\n')
    own = os.path.join(folder, "own videos")
    cases = [("user-dirs.dirs", {"XDG_CONFIG_HOME": config}, os.path.join(home, "Filme", "capture")),
             ("XDG_VIDEOS_DIR", {"XDG_CONFIG_HOME": config, "XDG_VIDEOS_DIR": own}, os.path.join(own, "capture"))]
    for label, env, expected in cases:
        run = os.path.join(folder, label)
        os.makedirs(run)
        s = start(display, run, program, home, env=env)
        if s.window is not None and counter(os.path.join(expected, "ruvo.inf")) != "0":
            s.fail(f"{label}: no counter file in {expected}")
        end(s)
        failures += [f"{label}: {x}" for x in s.failures]
        if not s.failures:
            summary.append(f"{label}: the counter file in {expected}")
    return failures, summary


def writable(display, folder, program):
    home = os.path.join(folder, "home")
    os.makedirs(home)
    copy = os.path.join(folder, "capture")
    shutil.copy2(program, copy)
    s = start(display, folder, copy, home)
    if s.window is not None and counter(os.path.join(folder, "ruvo.inf")) != "0":
        s.fail("a copy in a folder it can write keeps no counter file beside itself")
    end(s)
    for name in ("Videos", "Pictures"):
        if os.path.exists(os.path.join(home, name)):
            s.fail(f"a copy in a folder it can write made ~/{name}")
    return s


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    glyphs = pc.load_glyphs(os.path.join(e2e.SOURCE_ROOT, "frames", "font_glyphs.cpp"))
    begun = time.time()
    xvfb, display = e2e.start_xvfb()
    if display is None:
        print("FAILED: Xvfb did not start")
        return 1
    folder = tempfile.mkdtemp(prefix="capture-folders-")
    failures, summary, mounted = [], [], False
    try:
        read_only, mounted = read_only_copy(program, folder)
        os.makedirs(os.path.join(folder, "installed"))
        s = installed(display, os.path.join(folder, "installed"), read_only, glyphs)
        failures += [f"read-only folder: {x}" for x in s.failures]
        summary += [f"read-only folder: {x}" for x in s.summary]
        more, lines = named_folders(display, os.path.join(folder, "named"), read_only)
        failures += more
        summary += lines
        os.makedirs(os.path.join(folder, "writable"))
        s = writable(display, os.path.join(folder, "writable"), program)
        failures += [f"writable folder: {x}" for x in s.failures]
        if not s.failures:
            summary.append("writable folder: the counter file beside the copy, nothing in the home")
    finally:
        xvfb.terminate()
        xvfb.wait()
        if mounted:
            # Lazily: a program the run had to kill may still be letting go of its file.
            subprocess.run(["umount", "-l", os.path.join(folder, "bin")])
    for line in summary:
        print("checked:", line)
    return e2e.report("own folders", begun, folder, failures)


if __name__ == "__main__":
    sys.exit(main())
