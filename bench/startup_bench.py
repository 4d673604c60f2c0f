#!/usr/bin/python3
"""Time from starting the program to the first camera frame on the screen; medians of several starts.

On this host, under Xvfb with the virtual camera: with GStreamer's registry cache in place, and
with a new registry each start (as on a new machine), beside the moment the program's window was
found, which any windowed program pays (goal, registry cached: the frame within 1.05 x that), and
beside a bare toolkit window's first picture in the same turns (bench/bare_window, built beside the
program's tree: Qt Widgets alone, no camera), the floor of any program on the toolkit.

In the device tier's guest (tests/device/guest.py: QEMU booting Debian's kernel, vivid at
640 x 480), where QEMU is there: in one boot, after one start of each that warms what a user's
second start has warm, the program and a plain `gst-launch-1.0 v4l2src ! videoconvert !
ximagesink` of the same camera take turns, each timed from its exec to its first picture
(startup_guest.py, in the guest), and the bare toolkit window with them; goal: the program within
1.5 x gst-launch. Then one start of the program under the kernel's tracing, shown as a table of
where its time goes (start_trace.py).
Last, the resident size of each while it shows the camera, 5 s after its picture, median of three
(goal: the program within 45 MiB).

Exits 1 when a goal is missed, a start shows no picture or the guest fails.
Usage: startup_bench.py path/to/capture [starts] [--host | --guest]
  starts: of each kind (default 7 on the host, 5 in the guest); --host, --guest: that part only"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

HERE = os.path.dirname(os.path.abspath(__file__))
CAPTION = "Camera for webcams!"
# The panel's first picture row in the window: 121 dialog units at 12 pixels to 8, and the edge.
PANEL_X, PANEL_Y = 143 + 3, 182 + 3
BARE_CAPTION = "Bare window"
HOST_GOAL = 1.05  # first frame / window alone
GUEST_GOAL = 1.5  # the program's first picture / gst-launch's
RESIDENT_GOAL = 45 * 1024  # kB resident while previewing in the guest


def bare_window(program):
    """bench/bare_window of the program's build tree, or None where it was not built."""
    path = os.path.join(os.path.dirname(program), "bench", "bare_window")
    return path if os.path.exists(path) else None


def window_origin(env, caption=CAPTION):
    found = subprocess.run(["xdotool", "search", "--name", "^" + caption + "$"], env=env,
                           capture_output=True, text=True).stdout.split()
    if not found:
        return None
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[-1]], env=env,
                         capture_output=True, text=True).stdout
    values = dict(line.split("=") for line in out.split())
    return int(values["X"]), int(values["Y"])


def one_start(program, env, folder, caption=CAPTION):
    """Seconds until the camera's white top band shows in the panel, and until the
    window itself was found (the reference: what any windowed program pays). The bare window
    (bare_window.cpp, `caption` its own) is white where the panel is."""
    started = time.monotonic()
    proc = subprocess.Popen([program], env=env, cwd=folder, stderr=subprocess.DEVNULL)
    try:
        origin = None
        window_seconds = None
        while time.monotonic() - started < 20:
            if origin is None:
                origin = window_origin(env, caption)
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


def host_part(program, starts):
    """True when every start showed a frame and the cached ones meet the goal."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = xvfb.stdout.readline().decode().strip()
    env = dict(os.environ, DISPLAY=":" + number, QT_QPA_PLATFORM="xcb", CAPTURE_VIRTUAL_DEVICES="camera,microphone")
    try:
        with tempfile.TemporaryDirectory(prefix="capture-startup-") as folder:
            one_start(program, env, folder)  # fills the page cache and the registry cache
            bare = bare_window(program)
            if bare:
                one_start(bare, env, folder, BARE_CAPTION)
            cached, bare_starts = [], []
            for _ in range(starts):
                cached.append(one_start(program, env, folder))
                if bare:
                    bare_starts.append(one_start(bare, env, folder, BARE_CAPTION))
            fresh = []
            for i in range(starts):
                registry = os.path.join(folder, f"registry-{i}.bin")
                fresh.append(one_start(program, dict(env, GST_REGISTRY=registry), folder))
    finally:
        xvfb.terminate()
        xvfb.wait()
    ok = True
    for name, runs in (("registry cached", cached), ("new registry", fresh)):
        good = [r for r in runs if r[0] is not None and r[1] is not None]
        if len(good) != len(runs):
            print(f"host, {name}: {len(runs) - len(good)} starts showed no frame")
            ok = False
        if good:
            frame = statistics.median(r[0] for r in good)
            window = statistics.median(r[1] for r in good)
            goal = f" (goal <= {HOST_GOAL})" if name == "registry cached" else ""
            print(f"host, {name}: median {frame * 1000:.0f} ms to the first frame "
                  f"(min {min(r[0] for r in good) * 1000:.0f}, max {max(r[0] for r in good) * 1000:.0f}, "
                  f"{len(good)} starts); window found at {window * 1000:.0f} ms, ratio {frame / window:.2f}{goal}")
            if goal and frame / window > HOST_GOAL:
                ok = False
            floor = [r[0] for r in bare_starts if r[0] is not None]
            if goal and floor:
                print(f"host: a bare toolkit window's picture (bench/bare_window, the same turns) at median "
                      f"{statistics.median(floor) * 1000:.0f} ms; the program's first frame / it "
                      f"{frame / statistics.median(floor):.2f}")
    return ok


def spread(values):
    return f"min {min(values):.2f}, max {max(values):.2f}, {len(values)} starts"


def print_stages(found, title):
    if "error" in found:
        print(f"{title}: {found['error']}")
        return
    print(f"{title}; seconds after its exec, the main thread's seconds asleep and ready to run, and the "
          "processor seconds each part spent in that time (two processors):")
    columns = ("asleep", "ready", "main", "probe", "trials", "other", "X", "watch", "rest")
    print(f"{'from':>6} {'to':>6} {'took':>6} | " + " ".join(f"{c:>6}" for c in columns) + " | stage")
    for what, a, b, *cpu in found["rows"]:
        if a is None or b is None:
            print(f"{'-':>6} {'-':>6} {'-':>6} | " + " ".join(f"{'':>6}" for _ in columns) + f" | {what} (not seen)")
            continue
        used = " ".join(f"{c:6.2f}" if c is not None else " " * 6 for c in cpu)
        print(f"{a:6.2f} {b:6.2f} {b - a:6.2f} | {used} | {what}")
    for name, value in found["notes"].items():
        print(f"  {name}: {value}")


def traced(work, trace, program=True):
    """The stages of a traced start in the guest, read from its trace in the work folder."""
    import start_trace

    if "error" in trace:
        return trace
    if trace.get("picture") is None:
        return {"error": "the traced start showed no picture"}
    with open(os.path.join(work, trace["file"]), errors="replace") as f:
        text = f.read()
    if program:
        return start_trace.phases(text, trace["pid"], trace["started"], trace["window"], trace["picture"],
                                  trace["node"], trace["xserver"], trace["watcher"])
    return start_trace.reference(text, trace["pid"], trace["started"], trace["picture"], trace["node"],
                                 trace["xserver"], trace["watcher"])


def guest_part(program, starts):
    """True when every start showed its picture and the program meets the goal."""
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "device"))
    import guest

    work = tempfile.mkdtemp(prefix="startup-guest-")
    begun = time.monotonic()
    status, output = guest.run(work, f"/usr/bin/python3 {os.path.join(HERE, 'startup_guest.py')} {program} {starts}")
    took = time.monotonic() - begun
    said = [line for line in output.splitlines() if not line.startswith("RESULT ")]
    found = [json.loads(line[len("RESULT "):]) for line in output.splitlines() if line.startswith("RESULT ")]
    print("\n".join("  guest: " + line for line in said))
    if status != 0 or not found:
        print(f"the guest failed (status {status}); its files: {work}")
        return False
    result = found[0]
    ok = True
    shown = [p for p in result["program"] if p[1] is not None]
    gst = [g for g in result["gst"] if g is not None]
    if len(shown) != len(result["program"]) or len(gst) != len(result["gst"]):
        print(f"guest: {len(result['program']) - len(shown)} starts of the program and "
              f"{len(result['gst']) - len(gst)} of gst-launch showed no picture")
        ok = False
    if shown and gst:
        picture = statistics.median(p[1] for p in shown)
        window = statistics.median(p[0] for p in shown)
        reference = statistics.median(gst)
        print(f"guest ({guest.accelerator()}, vivid {result['camera']} at 640 x 480): the program's picture at "
              f"median {picture:.2f} s ({spread([p[1] for p in shown])}), its window at {window:.2f} s; "
              f"gst-launch's picture at {reference:.2f} s ({spread(gst)}); "
              f"ratio program/gst-launch {picture / reference:.2f} (goal <= {GUEST_GOAL})")
        ok = ok and picture / reference <= GUEST_GOAL
        bare = [b for b in result.get("bare", []) if b is not None]
        if bare:
            floor = statistics.median(bare)
            print(f"guest: a bare toolkit window's picture (bench/bare_window, the same turns) at median {floor:.2f} s "
                  f"({spread(bare)}): bare window/gst-launch {floor / reference:.2f}, program/bare window "
                  f"{picture / floor:.2f}")
    resident = {which: [m for m in result["resident"][which] if m is not None] for which in ("program", "gst")}
    if resident["program"] and resident["gst"]:
        def mib(which, key):
            return statistics.median(m[key] for m in resident[which]) / 1024
        print(f"guest: resident while previewing, {result.get('resident_after', 5)} s after the picture: the program "
              f"{mib('program', 'rss'):.1f} MiB ({mib('program', 'anonymous'):.1f} anonymous), gst-launch "
              f"{mib('gst', 'rss'):.1f} MiB ({mib('gst', 'anonymous'):.1f} anonymous); medians of "
              f"{len(resident['program'])} and {len(resident['gst'])} (goal: the program <= {RESIDENT_GOAL // 1024} MiB)")
        ok = ok and mib("program", "rss") * 1024 <= RESIDENT_GOAL
    else:
        print("guest: no resident size was read (a start showed no picture, or ended first)")
        ok = False
    trace, reference = result["trace"], result["trace_gst"]
    print_stages(traced(work, trace), f"the program under the kernel's tracing (window {trace.get('window') or 0:.2f} s, "
                                      f"picture {trace.get('picture') or 0:.2f} s after its start)")
    print_stages(traced(work, reference, program=False),
                 f"gst-launch under the kernel's tracing (picture {reference.get('picture') or 0:.2f} s)")
    print("  (asleep, ready: the main thread waiting for something, or for a processor (in the rows of the probe "
          "thread and of the trials, that thread); then processor time of main: the main thread; probe: the thread "
          "that starts GStreamer and probes the cameras and sound inputs; trials: the compressor trials' threads and "
          "their pipelines'; other: the program's other threads; X: the X server; watch: this benchmark's watcher; "
          "rest: the kernel's threads)")
    print(f"the guest took {took:.0f} s (booted, warmed, {len(result['program'])} turns in "
          f"{result['turns_seconds']:.0f} s, two traced starts, {len(result['resident']['program'])} turns for the "
          "resident sizes)")
    if ok:
        shutil.rmtree(work)
    else:
        print(f"its files: {work}")
    return ok


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not args:
        print(__doc__)
        return 2
    program = os.path.abspath(args[0])
    starts = int(args[1]) if len(args) > 1 else None
    host = "--guest" not in sys.argv
    in_guest = "--host" not in sys.argv
    if in_guest and "--guest" not in sys.argv and shutil.which("qemu-system-x86_64") is None:
        print("no qemu-system-x86_64: the guest's part is left out")
        in_guest = False
    ok = True
    if host:
        ok = host_part(program, starts or 7) and ok
    if in_guest:
        ok = guest_part(program, starts or 5) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
