#!/usr/bin/python3
"""Modal means modal, in the real program on its own Xvfb: while one of its modal windows is open
(a message box, a file dialog, a settings dialog, and those opened from a settings dialog), the
windows beneath it take no keys or clicks: Escape typed into the main window neither closes nor
hides it, a click on its "About" button opens nothing, and Escape typed into a settings dialog
beneath does not close that one. Closing the modal window gives them back. The property frame is
opened with no owner and leaves the main window usable, but never outlives it: Escape typed into
the main window cancels the frame and ends the program with 0. With each window open again,
SIGTERM ends the program with status 0 within a second.
Usage: modal_test.py path/to/capture"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e  # noqa: E402

ABOUT = (579, 30)
IMAGE_SETTINGS = (474, 30)
AUDIO_SETTINGS = (241, 103)
RECORD_SETTINGS = (544, 103)
# In the "Video settings" dialog (System font, 8 x 16 base units): the counter field and "Browse".
COUNTER_FIELD = (284, 52)
AVI_BROWSE = (284, 120)
SIGNAL_BUDGET = 1.0  # from SIGTERM until the windows are gone and the program has ended
# Under LeakSanitizer the program's end also waits for its scan of the heap, about half a second.
EXIT_BUDGET = 3.0 if "detect_leaks=1" in os.environ.get("ASAN_OPTIONS", "") else SIGNAL_BUDGET


def open_by_click(point, name):
    def open_it(s):
        s.click(point)
        return [s.wait_for_window(name, 10)]
    return open_it


def open_in_video_settings(then):
    """The "Video settings" dialog, and in it `then`: returns both windows, the innermost last."""
    def open_it(s):
        s.click(RECORD_SETTINGS)
        settings = s.wait_for_window("Video settings", 10)
        if settings is None:
            return [None]
        return [settings, then(s, settings)]
    return open_it


def browse(s, settings):
    s.xdotool("mousemove", "--window", settings, *map(str, AVI_BROWSE), "click", "1")
    return s.wait_for_window("Save As", 10)


def refused_counter(s, settings):
    """A letter in the counter field: the field is read at each change, and refused in a message box."""
    s.xdotool("mousemove", "--window", settings, *map(str, COUNTER_FIELD), "click", "1")
    s.press(settings, "End", "x")
    return s.wait_for_window(e.MESSAGE_BOX, 10)


def frame_beside(s, what, open_it):
    """The main window takes clicks beside the frame, and its Escape ends the program, frame and all."""
    windows = open_it(s)
    if None in windows:
        s.fail(f"{what}: it did not open")
        return False
    s.click(ABOUT)
    about = s.wait_for_window("About...", 10)
    if about is None:
        s.fail(f"{what}: the main window's About button opened nothing beside the frame")
        return False
    s.press(about, "Escape")
    s.wait_gone(about, 5)
    s.press(s.window, "Escape")
    try:
        code = s.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        s.fail(f"{what}: Escape typed into the main window beside it did not end the program")
        return False
    if code != 0:
        s.fail(f"{what}: Escape typed into the main window ended the program with {code}")
    return code == 0



def blocked_input(s, what, open_it):
    """The windows beneath the modal one take nothing; Escape to the modal one then closes it
    (and, being typed after them, shows that the keys and clicks before it were handled)."""
    windows = open_it(s)
    if None in windows:
        s.fail(f"{what}: it did not open")
        return False
    modal, beneath = windows[-1], windows[:-1]
    for window in [s.window] + beneath:
        s.press(window, "Escape")
    s.click(ABOUT)
    s.press(modal, "Escape")
    if not s.wait_gone(modal, 5):
        over = " (the About box had opened over it)" if s.visible_windows("About...") else ""
        s.fail(f"{what}: Escape to it did not close it{over}")
        return False
    s.ensure_running()
    # Looked for till they show: a window closed by the keys never comes back, while the X
    # server may take a moment after the modal window has gone to list the windows beneath.
    expected = [("the main window", s.window)] + [("the dialog beneath", w) for w in beneath]
    end = time.time() + 5
    while True:
        shown = s.all_visible()
        missing = [name for name, window in expected if window not in shown]
        if not missing or time.time() > end:
            break
        time.sleep(0.05)
    problems = [f"Escape typed into {name} closed or hid it" for name in missing]
    if s.visible_windows("About..."):
        problems.append("the main window's About button opened the About box")
    for p in problems:
        s.fail(f"{what}: {p}")
    for window in reversed(beneath):
        s.press(window, "Escape")
        s.wait_gone(window, 5)
    for box in s.visible_windows("About..."):
        s.press(box, "Escape")
        s.wait_gone(box, 5)
    return not problems


def ended_by_signal(s, what, open_it):
    windows = open_it(s)
    if None in windows:
        s.fail(f"{what}: it did not open a second time")
        return None
    sent = time.time()
    s.proc.send_signal(signal.SIGTERM)
    while s.proc.poll() is None and s.window in s.all_visible() and time.time() < sent + 10:
        time.sleep(0.01)
    gone = time.time() - sent
    try:
        code = s.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        s.fail(f"{what}: still running 10 s after SIGTERM")
        return None
    took = time.time() - sent
    if code != 0:
        s.fail(f"{what}: ended with {code} after SIGTERM, expected status 0")
    elif gone > SIGNAL_BUDGET or took > EXIT_BUDGET:
        s.fail(f"{what}: after SIGTERM the windows went in {gone:.2f} s and the program ended in {took:.2f} s")
    return took


# what, how it opens (its windows, the innermost last), what its owner may do meanwhile
CASES = [
    ("the property frame", open_by_click(e.PROPERTY, "Properties"), frame_beside),
    ("Snap shot's file dialog", open_by_click(e.SNAP_SHOT, "Save As"), blocked_input),
    ("the image settings", open_by_click(IMAGE_SETTINGS, "Settings"), blocked_input),
    ("the audio settings", open_by_click(AUDIO_SETTINGS, "Audio settings"), blocked_input),
    ("the recorder settings", open_by_click(RECORD_SETTINGS, "Video settings"), blocked_input),
    ("a file dialog over the recorder settings", open_in_video_settings(browse), blocked_input),
    ("a message box over the recorder settings", open_in_video_settings(refused_counter), blocked_input),
]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    begun = time.time()
    xvfb, display = e.start_xvfb()
    if display is None:
        print("FAILED: Xvfb did not start")
        return 1
    folder = tempfile.mkdtemp(prefix="capture-modal-")
    failures = []
    try:
        copy = os.path.join(folder, "capture")
        shutil.copy2(program, copy)
        for what, open_it, meanwhile in CASES:
            print(what)
            s = e.Session(display, folder, copy)
            try:
                s.window = s.wait_for_window(e.CAPTION, 30)
                if s.window is None:
                    s.fail("the main window did not appear")
                    continue
                if meanwhile(s, what, open_it):
                    print("  " + ("the windows beneath took no keys or clicks" if meanwhile is blocked_input
                                  else "the main window stayed usable, and its Escape ended the program with 0"))
                if s.proc.poll() is not None:
                    s.log.close()
                    s = e.Session(display, folder, copy)
                    s.window = s.wait_for_window(e.CAPTION, 30)
                    if s.window is None:
                        s.fail("the main window did not appear again")
                        continue
                took = ended_by_signal(s, what, open_it)
                if took is not None and not s.failures:
                    print(f"  SIGTERM with it open: status 0 after {took:.2f} s")
            except e.Failure as error:
                s.fail(f"{what}: {error}")
            finally:
                if s.proc.poll() is None:
                    s.proc.kill()
                    s.proc.wait()
                s.log.close()
                if s.failures:
                    with open(s.log.name) as log:
                        print("  program output:\n" + log.read()[-2000:])
                    os.replace(s.log.name, os.path.join(folder, f"program-{len(failures)}.log"))
                failures += s.failures
    finally:
        xvfb.terminate()
        xvfb.wait()
    return e.report("modal test", begun, folder, failures)


if __name__ == "__main__":
    sys.exit(main())
