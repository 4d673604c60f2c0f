"""Where a start of the program spends its time, from the kernel's own tracing (tracefs, in the
device tier's guest): probes on openat, connect and the camera's ioctls, and the scheduler's exec,
fork, exit, switch and wake-up events, stamped with CLOCK_MONOTONIC, the clock of the watcher's
times. Nothing stops the program (strace's stop at each call doubled an emulated start), so the
traced start is close to an untraced one.

A stage is read from the calls it makes first or last: the first file that is not a library
(linking done), the X connection, fontconfig's files, the registry's read (GStreamer's init), the
compressor search's two threads (the camera list begins), the camera's frame interval queries and
opens, STREAMON and the first DQBUF, the sound providers' devices and plugins; the window and the
picture are the watcher's. The switch events give each stage's processor time: the main thread's,
the compressor trials' (their threads and their pipelines' streaming threads), the program's other
threads' (the camera's streaming thread among them), the X server's, the watcher's and the rest's
(the kernel's threads); the guest has two processors. With the wake-ups they give the main
thread's time asleep (a lock, a condition, a disk) and ready to run (waiting for a processor), and
who woke it from its long sleeps."""
import os
import re

TRACING = "/sys/kernel/tracing"
GROUP = "startbench"
# x86-64 syscall wrappers take the caller's registers: di points at them, si's slot is at 104.
PROBES = [f"p:{GROUP}/openat __x64_sys_openat path=+0(+104(%di)):ustring",
          f"p:{GROUP}/connect __x64_sys_connect path=+2(+104(%di)):ustring abstract=+3(+104(%di)):ustring",
          f"p:{GROUP}/ioctl __x64_sys_ioctl cmd=+104(%di):x32"]
IOCTLS = {0x40045612: "STREAMON", 0xC0585611: "DQBUF", 0xC034564B: "ENUM_FRAMEINTERVALS", 0xC02C564A: "ENUM_FRAMESIZES"}
EVENTS = ["sched/sched_process_exec", "sched/sched_process_fork", "sched/sched_process_exit", "sched/sched_switch",
          "sched/sched_wakeup",
          f"{GROUP}/openat", f"{GROUP}/connect", f"{GROUP}/ioctl"]

LINE = re.compile(r"^\s*.+?-(\d+)\s+(?:\(\s*[\d-]+\)\s+)?\[(\d+)\]\s+\S+\s+(\d+\.\d+): (\w+): (.*)$")
SWITCH = re.compile(r"prev_comm=(.*) prev_pid=(\d+) prev_prio=\S+ prev_state=(\S+) ==> ")
NEXT = re.compile(r"==> next_comm=.* next_pid=(\d+) ")
# GStreamer's pooled threads serve one pipeline after another, named after the task they run:
# these names are the trial pipelines' (the preview's source is v4l2src).
TRIAL_TASK = re.compile(r"^(videotestsrc|audiotestsrc|queue)\d+:s")
LIBRARY = re.compile(r"(\.so(\.[0-9.]+)?|/ld\.so\.cache)$")
SOUND = re.compile(r"^/dev/(snd/|aload)|/alsa/|libgst(pulseaudio|alsa)\.so$")
CLASSES = ("main thread", "compressor trials", "program's other threads", "X server", "watcher", "the rest")


def write(name, text, append=False):
    # os.open: Python's append mode seeks to the end, which tracefs refuses.
    fd = os.open(os.path.join(TRACING, name), os.O_WRONLY | (os.O_APPEND if append else os.O_TRUNC))
    try:
        os.write(fd, (text + "\n").encode())
    finally:
        os.close(fd)


class KernelTrace:
    """The probes on from entering to leaving; `text` is what they saw."""

    def __enter__(self):
        if not os.path.exists(os.path.join(TRACING, "trace")):
            os.system(f"mount -t tracefs nodev {TRACING}")
        write("tracing_on", "0")
        write("trace_clock", "mono")
        write("buffer_size_kb", "16384")  # a start's events take a quarter of it
        write("trace", "")
        for probe in PROBES:
            write("kprobe_events", probe, append=True)
        write(f"events/{GROUP}/ioctl/filter", " || ".join(f"cmd == {cmd:#x}" for cmd in IOCTLS))
        for event in EVENTS:
            write(f"events/{event}/enable", "1")
        write("tracing_on", "1")
        return self

    def __exit__(self, *_):
        write("tracing_on", "0")
        with open(os.path.join(TRACING, "trace"), errors="replace") as f:
            self.text = f.read()
        for event in EVENTS:
            write(f"events/{event}/enable", "0")
        write("kprobe_events", "")


def fields(rest):
    return dict(re.findall(r'(\w+)=("[^"]*"|\S+)', rest))


def read(text):
    """(thread, processor, time, event, its text) of each event."""
    events = []
    for line in text.splitlines():
        m = LINE.match(line)
        if m:
            events.append((int(m.group(1)), int(m.group(2)), float(m.group(3)), m.group(4), m.group(5)))
    return events


def runs_of(events):
    """(thread, its name then, from, to) of each stretch a thread ran on a processor."""
    runs, since = [], {}
    for _, cpu, at, kind, rest in events:
        if kind != "sched_switch":
            continue
        m = SWITCH.search(rest)
        if m is None:
            continue
        if cpu in since:
            runs.append((int(m.group(2)), m.group(1), since[cpu], at))
        since[cpu] = at
    return runs


class Start:
    """One traced start: the process's own events (its threads' and children's), in seconds after
    its exec, and the processor time each class of thread spent."""

    def __init__(self, text, pid, started, xserver=None, watcher=None):
        self.events = read(text)
        self.header = text[:1000]
        self.pid = pid
        self.exec_at = next((at for _, _, at, kind, rest in self.events
                             if kind == "sched_process_exec" and fields(rest).get("pid") == str(pid)), None)
        if self.exec_at is None:
            raise ValueError(f"the trace holds no exec of {pid}")
        self.started = started - self.exec_at
        # Its threads and children: forks from it, and from those.
        self.parent, self.ours = {}, {pid}
        for _, _, at, kind, rest in self.events:
            if kind == "sched_process_fork":
                f = fields(rest)
                if int(f["pid"]) in self.ours:
                    self.parent[int(f["child_pid"])] = int(f["pid"])
                    self.ours.add(int(f["child_pid"]))
        self.mine = [(at - self.exec_at, tid, kind, fields(rest)) for tid, _, at, kind, rest in self.events
                     if tid in self.ours and at >= self.exec_at and kind != "sched_switch"]
        self.main = [(at, kind, f) for at, tid, kind, f in self.mine if tid == pid]
        self.opened = [(at, path(f)) for at, kind, f in self.main if kind == "openat"]
        self.connects = [(at, path(f) + " " + f.get("abstract", "")) for at, kind, f in self.main if kind == "connect"]
        self.ioctls = [(at, tid, IOCTLS.get(int(f["cmd"], 16))) for at, tid, kind, f in self.mine if kind == "ioctl"]
        self.switches = runs_of(self.events)
        self.name = next((name for tid, name, a, _ in self.switches if tid == pid and a >= self.exec_at), "")
        self.xserver, self.watcher = xserver, watcher
        self.trials = set()

    def first(self, test, items=None, after=float("-inf")):
        return next((at for at, p in (self.opened if items is None else items) if at >= after and test(p)), None)

    def last(self, test, items=None, before=float("inf")):
        return max((at for at, p in (self.opened if items is None else items) if at < before and test(p)), default=None)

    def ioctl(self, name, after=float("-inf"), thread=None):
        return next((at for at, tid, n in self.ioctls if n == name and at >= after and thread in (None, tid)), None)

    def kind_of(self, tid, name):
        if tid == self.pid:
            return 0
        if tid in self.ours:
            return 1 if TRIAL_TASK.match(name) or (tid in self.trials and name == self.name) else 2
        return 3 if tid == self.xserver else 4 if tid == self.watcher else 5

    def main_states(self):
        """(state, from, to, waker) of the main thread off its processor: 'sleep' from its switch
        out asleep to its wake-up (by the thread `waker`), 'ready' from a wake-up or a preemption
        to its switch in."""
        states, off, state = [], None, None
        for tid, _, at, kind, rest in self.events:
            if kind == "sched_switch":
                out, into = SWITCH.search(rest), NEXT.search(rest)
                if out and int(out.group(2)) == self.pid:
                    off, state = at, "ready" if out.group(3).startswith("R") else "sleep"
                elif off is not None and into and int(into.group(1)) == self.pid:
                    states.append((state, off - self.exec_at, at - self.exec_at, None))
                    off = None
            elif kind == "sched_wakeup" and state == "sleep" and off is not None and fields(rest).get("pid") == str(self.pid):
                states.append((state, off - self.exec_at, at - self.exec_at, tid))
                off, state = at, "ready"
        return states

    def rows(self, stages):
        """[what, from, to, the main thread's seconds asleep and ready to run, then the processor
        seconds of each of CLASSES] of each (what, from, to)."""
        runs = [(self.kind_of(tid, name), a - self.exec_at, b - self.exec_at) for tid, name, a, b in self.switches
                if tid != 0]
        waits = [(0 if state == "sleep" else 1, a, b) for state, a, b, _ in self.main_states()]

        def spent(intervals, start, end, count):
            if start is None or end is None or not runs:
                return [None] * count
            total = [0.0] * count
            for k, a, b in intervals:
                if b > start and a < end:
                    total[k] += min(b, end) - max(a, start)
            return [round(x, 3) for x in total]

        return [[what, a, b] + spent(waits, a, b, 2) + spent(runs, a, b, len(CLASSES)) for what, a, b in stages]

    def sleeps(self, before, least=0.1):
        """The main thread's sleeps of `least` seconds or more, and who ended each."""
        named = {tid: name for tid, name, _, _ in self.switches}
        return [f"{a:.2f} to {b:.2f} s, woken by {named.get(tid, tid)} ({CLASSES[self.kind_of(tid, named.get(tid, ''))]})"
                for state, a, b, tid in self.main_states()
                if state == "sleep" and b - a >= least and (before is None or a < before)]

    def lost(self):
        """Events the trace's buffer had no room for."""
        m = re.search(r"entries-in-buffer/entries-written: (\d+)/(\d+)", self.header)
        return int(m.group(2)) - int(m.group(1)) if m else None


def path(f):
    return f.get("path", '""').strip('"')


def phases(text, pid, started, window, picture, node, xserver=None, watcher=None):
    """The program's start in stages: rows [what, from, to, then the processor seconds of each of
    CLASSES], in seconds after its exec, and what the trace counted. `started`: the monotonic time
    the watcher started it; `window`, `picture`: seconds after that; `xserver`, `watcher`: their
    processes' ids."""
    try:
        t = Start(text, pid, started, xserver, watcher)
    except ValueError as error:
        return {"error": str(error)}
    linked = t.first(lambda p: not LIBRARY.search(p))
    x_server = t.first(lambda p: ".X11-unix" in p, t.connects)
    gst_init = t.first(lambda p: "/gstreamer-1.0/registry." in p and p.endswith(".bin"))
    if None in (linked, x_server, gst_init):
        return {"error": f"marks missing: linked {linked}, X {x_server}, GStreamer {gst_init}"}
    fontconfig = t.first(lambda p: p == "/etc/fonts/fonts.conf")
    fonts_cached = t.last(lambda p: "fontconfig/" in p and "cache" in p, before=gst_init)
    # The compressor search: the first two threads after GStreamer's init, video's and sound's,
    # each trying its candidates on threads of their own.
    forks = [(at, int(f["child_pid"])) for at, kind, f in t.main if kind == "sched_process_fork" and at >= gst_init]
    search = forks[0][0] if forks else None
    searchers = [child for _, child in forks[:2]]
    t.trials = set(searchers)
    for child, p in t.parent.items():  # parents come before their children
        if p in t.trials:
            t.trials.add(child)
    sound_calls = sorted([(at, p) for at, p in t.opened if SOUND.search(p)] +
                         [(at, p) for at, p in t.connects if "pulse" in p])
    sound = t.first(lambda p: True, sound_calls, after=gst_init)
    source = t.last(lambda p: p == node, before=sound if sound is not None else float("inf"))
    shown = t.started + window if window is not None else None
    seen = t.started + picture if picture is not None else None
    sound_done = t.last(lambda p: True, sound_calls, before=shown if shown is not None else float("inf"))
    counter = t.first(lambda p: p.endswith("/ruvo.inf"), after=source) if source is not None else None
    probed = max((at for at, tid, name in t.ioctls if tid == pid and name == "ENUM_FRAMEINTERVALS"
                  and (source is None or at < source)), default=None)
    streamon = t.ioctl("STREAMON")
    first_frame = t.ioctl("DQBUF", after=streamon) if streamon is not None else None
    ended = {tid: at for at, tid, kind, f in t.mine if kind == "sched_process_exit"}
    video_done = ended.get(searchers[0]) if searchers else None
    audio_done = ended.get(searchers[1]) if len(searchers) > 1 else None
    listed = max(sound_done, audio_done) if None not in (sound_done, audio_done) else sound_done
    trial_plugins = sorted({re.sub(r".*/libgst(.*)\.so$", r"\1", path(f)) for at, tid, kind, f in t.mine
                            if tid in t.trials and kind == "openat" and re.search(r"/gstreamer-1\.0/libgst.*\.so$", path(f))})
    rows = t.rows([
        ("fork and exec, from the watcher's start of it", t.started, 0.0),
        ("dynamic linking, the libraries' constructors", 0.0, linked),
        ("Qt: platform plugins looked through, xcb's loaded, X connection", linked, x_server),
        ("Qt: the application on X, input context and style plugins, to fontconfig", x_server, fontconfig),
        ("fontconfig: its configuration and font caches read", fontconfig, fonts_cached),
        ("the dialog from its template, its fonts, to GStreamer's init", fonts_cached, gst_init),
        ("GStreamer: init, registry read and checked", gst_init, search),
        ("camera list: the V4L2 provider's probe (udev, the node, its formats, sizes and intervals)", search, probed),
        (f"after the probe: the camera's caps and modes, the preview graph, to the source's open of {node}",
         probed, source),
        ("main thread: the source's open to the counter file's read (the graph run)", source, counter),
        ("main thread: the counter file's read to the sound probe (the video compressor list)", counter, sound),
        ("streaming thread: the source's open to STREAMON (the camera's caps probed again)", source, streamon),
        ("camera: STREAMON to the first DQBUF", streamon, first_frame),
        ("sound inputs: PulseAudio's and ALSA's providers probed", sound, sound_done),
        ("the sound probe to the audio compressor list", sound_done, listed),
        ("the dialog's init done, the window shown and painted", listed, shown),
        ("first frame tick: the window to the camera's picture on the panel", shown, seen),
        (f"beside them: compressor trials ({len(t.trials)} threads), to the video list", search, video_done),
        ("beside them: compressor trials, to the audio list", search, audio_done),
        ("the whole start: exec to the picture", 0.0, seen)])
    counts = {name: sum(1 for at, _, n in t.ioctls if n == name and (shown is None or at < shown))
              for name in IOCTLS.values()}
    notes = {"libraries opened before main": sum(1 for at, p in t.opened if at < linked and LIBRARY.search(p)),
             "files opened by the main thread": len(t.opened),
             "files opened by all its threads": sum(1 for _, _, kind, _ in t.mine if kind == "openat"),
             "threads made": len(t.ours) - 1,
             "camera opens by the main thread": sum(1 for _, p in t.opened if p == node),
             "camera ioctls before the window showed": counts,
             "plugins the trials loaded": trial_plugins,
             "the main thread's sleeps of 0.1 s or more": t.sleeps(seen),
             "events the trace lost": t.lost()}
    return {"rows": rows, "notes": notes}


def reference(text, pid, started, picture, node, xserver=None, watcher=None):
    """gst-launch's start in the same stages, for comparison."""
    try:
        t = Start(text, pid, started, xserver, watcher)
    except ValueError as error:
        return {"error": str(error)}
    linked = t.first(lambda p: not LIBRARY.search(p))
    gst_init = t.first(lambda p: "/gstreamer-1.0/registry." in p and p.endswith(".bin"))
    source = t.first(lambda p: p == node)
    streamon = t.ioctl("STREAMON")
    first_frame = t.ioctl("DQBUF", after=streamon) if streamon is not None else None
    seen = t.started + picture if picture is not None else None
    rows = t.rows([
        ("fork and exec, from the watcher's start of it", t.started, 0.0),
        ("dynamic linking, the libraries' constructors", 0.0, linked),
        ("to GStreamer's init", linked, gst_init),
        (f"GStreamer: init, registry, the pipeline parsed, to the source's open of {node}", gst_init, source),
        ("the source's open to STREAMON (its caps probed)", source, streamon),
        ("camera: STREAMON to the first DQBUF", streamon, first_frame),
        ("the first buffer to the picture in the window (conversion, X)", first_frame, seen),
        ("the whole start: exec to the picture", 0.0, seen)])
    return {"rows": rows, "notes": {"files opened": len(t.opened), "events the trace lost": t.lost()}}
