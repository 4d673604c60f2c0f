#!/usr/bin/python3
"""The real program on the kernel's virtual camera (vivid), in a QEMU guest (tests/device/guest.py):
  - sizes: a Snap shot at each of the six picture sizes shows the camera's whole field: the eight
    colour bars of vivid's test pattern in order from edge to edge, or the middle six where the
    size comes from a wider mode (cut to 4:3 only).
Usage: device_test.py path/to/capture [scenario...]   (run on the host; each scenario boots a guest)
       device_test.py --in-guest scenario path/to/capture   (what the guest runs)"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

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
            if max(abs(a - b) for a, b in zip(got, colour)) > 40:
                problems.append(f"row {row}: the {name} bar's middle (x {x}) is {got}")
    return problems


def sizes_in_guest(program):
    import e2e_test as e
    import picture_checks as pc

    problems, seen = [], []
    xvfb, display = e.start_xvfb()
    folder = tempfile.mkdtemp(prefix="device-")
    copy = os.path.join(folder, "capture")
    shutil.copy2(program, copy)
    s = e.Session(display, folder, copy, virtual_devices=None)
    try:
        s.window = s.wait_for_window(e.CAPTION, 120)
        if s.window is None:
            return [f"no main window; the program said: {open(os.path.join(folder, 'program.log')).read()[-800:]}"]
        s.origin = s.geometry(s.window)[:2]
        for label, radio, (w, h), enlarged in e.SIZES:
            s.click(radio)
            time.sleep(6)  # the guest is emulated: the new graph takes seconds
            target = os.path.join(folder, f"snap-{label.replace('.', '_')}.bmp")
            if s.snap_shot(target) is None:
                problems.append(f"{label}: no Snap shot")
                continue
            found = pc.check_bmp_header(target, w, h)
            fmt, picture = pc.open_picture(target)
            bars = expected_bars(w, h, enlarged)
            found += bar_problems(picture, bars) if fmt == "BMP" else [f"PIL reads {fmt}"]
            problems += [f"{label} ({w}x{h}): {p}" for p in found]
            seen.append(f"{label} {w}x{h}: {len(bars)} bars expected, {'all there in order' if not found else 'wrong'}")
        s.answer_stray_message_boxes("sizes")
    finally:
        if s.proc.poll() is None:
            s.proc.terminate()
            s.proc.wait()
        xvfb.terminate()
    print("\n".join(seen))
    return problems + s.failures


SCENARIOS = {"sizes": sizes_in_guest}


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--in-guest":
        problems = SCENARIOS[sys.argv[2]](sys.argv[3])
        for p in problems:
            print("FAILED:", p)
        return 1 if problems else 0
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    import guest

    program = os.path.abspath(sys.argv[1])
    failures = 0
    for name in sys.argv[2:] or list(SCENARIOS):
        work = tempfile.mkdtemp(prefix=f"device-{name}-")
        begun = time.time()
        status, output = guest.run(work, f"/usr/bin/python3 {os.path.abspath(__file__)} --in-guest {name} {program}")
        print(f"== {name}: {'OK' if status == 0 else f'FAILED (status {status})'} in {time.time() - begun:.0f} s")
        print(output.rstrip())
        failures += status != 0
        if status == 0:
            shutil.rmtree(work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
