"""Where a start of the program spends its time, from the kernel's own tracing (tracefs, in the
device tier's guest): probes on openat, connect and the camera's ioctls, and the scheduler's exec,
fork, exit, switch and wake-up events, stamped with CLOCK_MONOTONIC, the clock of the watcher's
times. Nothing stops the program (strace's stop at each call doubled an emulated start), so the
traced start is close to an untraced one.

Two threads share the start. The main thread links, starts Qt on X, reads fontconfig's files, makes
the dialog, builds the preview graph on the camera list, runs it, and shows the window. The probe
thread, started before Qt, starts GStreamer (the registry's read), takes the compressor lists from
their cache file (or starts their trials), then probes the cameras and the sound inputs; the main
thread waits for it when it asks for a list not yet found. A stage is read from the calls it makes
first or last: the first file that is not a library (linking done), the X connection, fontconfig's
files, the graph's first plugin, the source's open, the counter file's read, the recordings
folder's listing (the dialog's last steps), on the probe thread the registry, the cache file or the
trials' fork, the first file after them (the camera probe begins), the sound providers' files and
sockets (the sound probe begins) and its exit; the window and the picture are the watcher's. Each
wait is a sleep of the main thread that the probe thread (or the trials) ended, so either thread
may be first. The switch events give each stage's processor time: the main thread's, the probe
thread's, the compressor trials' (their threads and their pipelines' streaming threads), the
program's other threads' (the camera's streaming thread among them), the X server's, the watcher's
and the rest's (the kernel's threads); the guest has two processors. With the wake-ups they give a
thread's time asleep (a lock, a condition, a disk) and ready to run (waiting for a processor): the
main thread's, the probe thread's and the trials' in their own rows.

Usage: start_trace.py FOLDER  reads again the traces startup_bench.py --guest left in FOLDER."""
import os
import re
import sys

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
CAMERA = re.compile(r"libgstvideo4linux2\.so$|^/dev/video|/video4linux|^/run/udev/")
PLUGIN = re.compile(r"/gstreamer-1\.0/libgst[^/]*\.so$")
REGISTRY = re.compile(r"/gstreamer-1\.0/registry\.[^/]*\.bin$")
COUNTER = "ruvo.inf"
CLASSES = ("main thread", "probe thread", "compressor trials", "program's other threads", "X server", "watcher",
           "the rest")
MAIN, PROBE, TRIALS, OTHER, XSERVER, WATCHER, REST = range(len(CLASSES))
# A sleep of the main thread counts as a wait for the probe thread from this long: shorter ones
# (a lock both take) stay in their stage's asleep.
WAIT_LEAST = 0.005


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
        self.parent, self.forked, self.ours = {}, {}, {pid}
        for _, _, at, kind, rest in self.events:
            if kind == "sched_process_fork" and at >= self.exec_at:
                f = fields(rest)
                if int(f["pid"]) in self.ours:
                    self.parent[int(f["child_pid"])] = int(f["pid"])
                    self.forked[int(f["child_pid"])] = at - self.exec_at
                    self.ours.add(int(f["child_pid"]))
        self.mine = [(at - self.exec_at, tid, kind, fields(rest)) for tid, _, at, kind, rest in self.events
                     if tid in self.ours and at >= self.exec_at and kind != "sched_switch"]
        self.exited = {tid: at for at, tid, kind, _ in self.mine if kind == "sched_process_exit"}
        # Children that ran another program (a registry scanner, a helper) are no threads of ours.
        self.execed = {int(f["pid"]) for _, _, kind, f in self.mine if kind == "sched_process_exec"} - {pid}
        self.main = [(at, kind, f) for at, tid, kind, f in self.mine if tid == pid]
        self.opened, self.connects = self.opens_of(pid), self.connects_of(pid)
        self.ioctls = [(at, tid, IOCTLS.get(int(f["cmd"], 16))) for at, tid, kind, f in self.mine if kind == "ioctl"]
        self.switches = runs_of(self.events)
        self.name = next((name for tid, name, a, _ in self.switches if tid == pid and a >= self.exec_at), "")
        self.xserver, self.watcher = xserver, watcher
        self.probe = None
        self.trials = set()
        self._states = {}

    def opens_of(self, tid):
        return [(at, path(f)) for at, t, kind, f in self.mine if t == tid and kind == "openat"]

    def connects_of(self, tid):
        return [(at, path(f) + " " + f.get("abstract", "")) for at, t, kind, f in self.mine
                if t == tid and kind == "connect"]

    def first(self, test, items=None, after=float("-inf")):
        return next((at for at, p in (self.opened if items is None else items) if at >= after and test(p)), None)

    def last(self, test, items=None, before=float("inf")):
        return max((at for at, p in (self.opened if items is None else items) if at < before and test(p)), default=None)

    def ioctl(self, name, after=float("-inf"), thread=None):
        return next((at for at, tid, n in self.ioctls if n == name and at >= after and thread in (None, tid)), None)

    def kind_of(self, tid, name):
        if tid == self.pid:
            return MAIN
        if tid == self.probe:
            return PROBE
        if tid in self.ours:
            # Named as the program: a pooled thread they made may serve the preview later.
            trial = tid in self.trials and name in ("", self.name)
            return TRIALS if trial or (self.trials and TRIAL_TASK.match(name)) else OTHER
        return XSERVER if tid == self.xserver else WATCHER if tid == self.watcher else REST

    def states(self, thread=None):
        """(state, from, to, waker) of a thread (the main thread's by default) off its processor:
        'sleep' from its switch out asleep to its wake-up (by the thread `waker`), 'ready' from a
        wake-up or a preemption to its switch in; in seconds after the exec."""
        thread = self.pid if thread is None else thread
        if thread in self._states:
            return self._states[thread]
        states, off, state = [], None, None
        for tid, _, at, kind, rest in self.events:
            if kind == "sched_switch":
                out, into = SWITCH.search(rest), NEXT.search(rest)
                if out and int(out.group(2)) == thread:
                    off, state = at, "ready" if out.group(3).startswith("R") else "sleep"
                elif off is not None and into and int(into.group(1)) == thread:
                    states.append((state, off - self.exec_at, at - self.exec_at, None))
                    off = None
            elif kind == "sched_wakeup" and state == "sleep" and off is not None and fields(rest).get("pid") == str(thread):
                states.append((state, off - self.exec_at, at - self.exec_at, tid))
                off, state = at, "ready"
        self._states[thread] = states
        return states

    def main_states(self):
        return self.states()

    def waits(self, woken_by, start, end):
        """The main thread's waits for threads `woken_by` (a test of their class) begun from
        `start` to before `end`: its sleeps of WAIT_LEAST or more they ended, each with its time
        ready to run after, those close together as one; [(from, running again, sleeps)]."""
        named = {tid: name for tid, name, _, _ in self.switches}
        states, found = self.states(), []
        for i, (state, a, b, waker) in enumerate(states):
            if state != "sleep" or waker is None or not start <= a < end or b - a < WAIT_LEAST:
                continue
            if not woken_by(self.kind_of(waker, named.get(waker, ""))):
                continue
            ready = states[i + 1] if i + 1 < len(states) and states[i + 1][0] == "ready" else None
            running = ready[2] if ready is not None and ready[1] == b else b
            if found and a - found[-1][1] < WAIT_LEAST:
                found[-1] = (found[-1][0], running, found[-1][2] + 1)
            else:
                found.append((a, running, 1))
        return found

    def rows(self, stages):
        """[what, from, to, the seconds asleep and ready to run of the main thread (or of the
        stage's own thread, a fourth item), then the processor seconds of each of CLASSES] of
        each (what, from, to[, thread])."""
        runs = [(self.kind_of(tid, name), a - self.exec_at, b - self.exec_at) for tid, name, a, b in self.switches
                if tid != 0]

        def spent(intervals, start, end, count):
            if start is None or end is None or not runs:
                return [None] * count
            total = [0.0] * count
            for k, a, b in intervals:
                if b > start and a < end:
                    total[k] += min(b, end) - max(a, start)
            return [round(x, 3) for x in total]

        def waits(thread):
            return [(0 if state == "sleep" else 1, a, b) for state, a, b, _ in self.states(thread)]

        return [[what, a, b] + spent(waits(thread[0] if thread else None), a, b, 2) + spent(runs, a, b, len(CLASSES))
                for what, a, b, *thread in stages]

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


def chained(start, stages, thread=None):
    """(what, from, to[, thread]) of stages that follow one another from `start`, each given as
    (what, its end): one whose end was not seen is joined to the next, so they still add up."""
    rows, joined = [], []
    for what, end in stages:
        joined.append(what)
        if end is not None and start is not None:
            rows.append(("; ".join(joined), start, end) + ((thread,) if thread else ()))
            start, joined = end, []
    if joined:
        rows.append(("; ".join(joined), start, None))
    return rows


def earliest(*times):
    return min((t for t in times if t is not None), default=None)


def phases(text, pid, started, window, picture, node, xserver=None, watcher=None):
    """The program's start in stages: rows [what, from, to, then the seconds asleep and ready to
    run, then the processor seconds of each of CLASSES], in seconds after its exec, and what the
    trace counted; a mark not seen is named in the notes and joins its stage to the next. The main
    thread's stages follow one another from the watcher's start of it to the picture; the probe
    thread's, the trials' and the camera's are beside them. `started`: the monotonic time the
    watcher started it; `window`, `picture`: seconds after that; `xserver`, `watcher`: their
    processes' ids."""
    try:
        t = Start(text, pid, started, xserver, watcher)
    except ValueError as error:
        return {"error": str(error)}
    missing = []

    def seen(what, at):
        if at is None:
            missing.append(what)
        return at

    inf = float("inf")
    shown = t.started + window if window is not None else None
    pictured = t.started + picture if picture is not None else None
    seen("the window (the watcher's)", shown)
    seen("the picture (the watcher's)", pictured)

    # The main thread's marks.
    linked = seen("linking's end", t.first(lambda p: not LIBRARY.search(p)))
    x_server = seen("the X connection", t.first(lambda p: ".X11-unix" in p, t.connects))
    fontconfig = seen("fontconfig's configuration", t.first(lambda p: p == "/etc/fonts/fonts.conf"))
    counter, counter_file = next(((at, p) for at, p in t.opened if p.endswith("/" + COUNTER)), (None, None))
    seen("the counter file's read", counter)
    first_open = t.first(lambda p: p == node)
    source = seen(f"the source's open of {node}", t.last(lambda p: p == node, before=earliest(counter, shown, inf)))
    # The dialog's last steps list the recordings folder, the counter file's.
    folder = os.path.dirname(counter_file) if counter_file else None
    last_steps = seen("the recordings folder's listing", t.first(lambda p: p == folder, after=counter)
                      if counter is not None else None)

    # The probe thread: the first but the main thread to open GStreamer's registry, else the
    # first thread made before the X connection.
    openers = [tid for at, tid, kind, f in t.mine if kind == "openat" and REGISTRY.search(path(f))]
    if openers and openers[0] == pid:
        probe = None
        missing.append("the probe thread (the main thread opened the registry first)")
    elif openers:
        probe = openers[0]
    else:
        probe = next((c for c, at in sorted(t.forked.items(), key=lambda item: item[1])
                      if t.parent[c] == pid and c not in t.execed and x_server is not None and at < x_server), None)
        seen("the probe thread", probe)
    t.probe = probe
    opens = t.opens_of(probe) if probe is not None else []
    connects = t.connects_of(probe) if probe is not None else []
    forked = t.forked.get(probe)
    registry = seen("GStreamer's registry (probe thread)", t.first(REGISTRY.search, opens))
    since = next((at for at in (registry, forked) if at is not None), None)
    cache = t.first(lambda p: p.endswith("/compressors"), opens, after=since) if since is not None else None
    after_cache = t.first(lambda p: True, [(at, p) for at, p in opens if cache is not None and at > cache])
    # The trials' first thread, made by the probe thread right after the cache file missed.
    made = sorted((at, c) for c, at in t.forked.items() if t.parent[c] == probe and c not in t.execed)
    trial_at, root = next(((at, c) for at, c in made
                           if since is not None and at >= (cache if cache is not None else since)
                           and (cache is None or after_cache is None or at < after_cache)), (None, None))
    compressors = seen("the compressor lists' cache file or trials (probe thread)", earliest(cache, trial_at))
    begun = max((x for x in (cache, trial_at) if x is not None), default=None)
    camera = seen("the camera probe's first file (probe thread)",
                  t.first(lambda p: True, [(at, p) for at, p in opens if at > begun]) if begun is not None
                  else t.first(CAMERA.search, opens, after=since if since is not None else -inf))
    sound_calls = sorted([(at, p) for at, p in opens if SOUND.search(p)] +
                         [(at, p) for at, p in connects if "pulse" in p])
    sound = seen("the sound probe's first call (probe thread)",
                 t.first(lambda p: True, sound_calls, after=camera if camera is not None else -inf))
    probed = seen("the probe thread's end", t.exited.get(probe, max((at for at, _ in opens + connects), default=None)))

    # The trials: the first thread and all it made, the audio trials' thread first among them.
    if root is not None:
        t.trials = {root}
        for child, p in sorted(t.parent.items(), key=lambda item: t.forked[item[0]]):
            if p in t.trials:
                t.trials.add(child)
    audio = next((c for at, c in sorted((at, c) for c, at in t.forked.items() if t.parent[c] == root)), None)

    # The main thread's waits: for the camera list before the source's open, for the compressor
    # lists and the sound inputs after the counter file's read.
    by_probe, by_trials = (lambda k: k == PROBE), (lambda k: k == TRIALS)
    camera_wait = t.waits(by_probe, next(at for at in (fontconfig, x_server, linked, 0.0) if at is not None),
                          earliest(first_open, source, counter, shown, inf))
    asked = camera_wait[0][0] if camera_wait else None
    fonts_cached = seen("fontconfig's last cache", t.last(lambda p: "fontconfig/" in p and "cache" in p,
                                                          before=earliest(asked, first_open, counter, shown, inf)))
    start_of_dialog = next(at for at in (fonts_cached, fontconfig, x_server, linked, 0.0) if at is not None)
    tail_from = counter if counter is not None else earliest(source, inf)
    tail_to = earliest(last_steps, shown, inf)
    sound_wait = t.waits(by_probe, tail_from, tail_to)
    list_wait = t.waits(by_trials, tail_from, sound_wait[0][0] if sound_wait else tail_to)

    def spanned(waits):
        """One wait from the first sleep to running again after the last."""
        return (waits[0][0], waits[-1][1], sum(n for _, _, n in waits)) if waits else None

    def sleeps(n):
        return f"{n} sleep{'s' if n != 1 else ''}"

    def ready_at(at):
        return f"ready at {at:.2f} s" if at is not None else "its readiness not seen"

    camera_wait, list_wait, sound_wait = spanned(camera_wait), spanned(list_wait), spanned(sound_wait)
    stages = [("fork and exec, from the watcher's start of it", 0.0),
              ("dynamic linking, the libraries' constructors", linked),
              ("Qt: platform plugins looked through, xcb's loaded, X connection", x_server),
              ("Qt: the application on X, input context and style plugins, to fontconfig", fontconfig),
              ("fontconfig: its configuration and font caches read", fonts_cached)]
    graph = f"the preview graph, to the source's open of {node}"
    if camera_wait:
        stages += [("the dialog from its template, its fonts, to its ask for the camera list", camera_wait[0]),
                   (f"main thread WAITS for the probe thread's camera list ({sleeps(camera_wait[2])} it ended)",
                    camera_wait[1]),
                   (f"the camera list, {graph}", source)]
    else:
        # Its first plugin (one no other thread loaded first) shows where the graph begins.
        plugin = t.first(lambda p: PLUGIN.search(p) is not None, after=start_of_dialog)
        if plugin is not None and plugin >= earliest(first_open, source, inf):
            plugin = None
        dialog = f"the dialog from its template, its fonts, the camera list (no wait: {ready_at(sound)})"
        if plugin is not None:
            stages += [(f"{dialog}, to the graph's first plugin", plugin),
                       (f"the preview graph from its first plugin to the source's open of {node}", source)]
        else:
            stages.append((f"{dialog}, {graph}", source))
    stages.append(("main thread: the source's open to the counter file's read (the graph run)", counter))
    if list_wait:
        stages += [("the counter file's read to the ask for the video compressor list", list_wait[0]),
                   (f"main thread WAITS for the compressor trials ({sleeps(list_wait[2])} they ended)", list_wait[1])]
        lists = "the compressor lists"
    else:
        lists = "the counter file's read, the compressor lists"
    if sound_wait:
        stages += [(f"{lists}, to the ask for the sound inputs", sound_wait[0]),
                   (f"main thread WAITS for the probe thread's sound inputs ({sleeps(sound_wait[2])} it ended)",
                    sound_wait[1]),
                   ("the sound inputs, the audio compressor list, to the dialog's last steps", last_steps)]
    else:
        stages.append((f"{lists}, the sound inputs (no wait: {ready_at(probed)}), to the dialog's last steps",
                       last_steps))
    stages += [("the dialog's last steps (stale files, interrupted recordings), the window shown and painted", shown),
               ("first frame tick: the window to the camera's picture on the panel", pictured)]
    rows = chained(t.started, stages)

    if cache is not None and root is None:
        kept = "the compressor lists from their cache file"
    elif cache is not None:
        kept = "the compressor lists' cache missed, their trials started"
    elif root is not None:
        kept = "the compressor trials started (no cache file looked for)"
    else:
        kept = "the compressor lists (neither their cache file nor their trials seen)"
    if forked is not None:
        rows += chained(forked, [
            ("probe thread: from its start, GStreamer's init to its registry", registry),
            ("probe thread: the registry read and checked (the plugin folders looked through)", compressors),
            (f"probe thread: {kept}", camera),
            ("probe thread: the camera probe (V4L2's provider, udev, the node, its formats, sizes, intervals)", sound),
            ("probe thread: the sound probe (PulseAudio's provider and connect, ALSA's cards)", probed)],
            thread=probe)
    streamon = t.ioctl("STREAMON")
    first_frame = t.ioctl("DQBUF", after=streamon) if streamon is not None else None
    if root is not None:
        rows += [(f"trials ({len(t.trials)} threads): to both lists found (and written to the cache)", trial_at,
                  t.exited.get(root), root),
                 ("trials: the audio compressors'", trial_at, t.exited.get(audio), audio)]
    rows += [("streaming thread: the source's open to STREAMON (the camera's caps probed again)", source, streamon),
             ("camera: STREAMON to the first DQBUF", streamon, first_frame),
             ("the whole start: exec to the picture", 0.0, pictured)]

    def ioctls(test):
        counted = {}
        for at, tid, name in t.ioctls:
            if test(tid) and (shown is None or at < shown):
                counted[name] = counted.get(name, 0) + 1
        return counted

    named = {tid: name for tid, name, _, _ in t.switches}
    trial_plugins = sorted({re.sub(r".*/libgst(.*)\.so$", r"\1", path(f)) for at, tid, kind, f in t.mine
                            if tid in t.trials and kind == "openat" and PLUGIN.search(path(f))})
    notes = {}
    if missing:
        notes["marks not seen"] = ", ".join(missing)
    notes.update({
        "libraries opened before main": sum(1 for at, p in t.opened if linked is not None and at < linked
                                            and LIBRARY.search(p)),
        "files opened by the main thread": len(t.opened),
        "files opened by the probe thread": len(opens),
        "files opened by all its threads": sum(1 for _, _, kind, _ in t.mine if kind == "openat"),
        "threads made": len(t.ours) - 1,
        "the probe thread": f"{probe} ({named.get(probe, '?')}), made at {forked:.2f} s, ended at "
                            f"{probed:.2f} s" if None not in (probe, forked, probed) else probe,
        "the probe thread's lists": f"cameras {ready_at(sound)}, sound inputs {ready_at(probed)}",
        "the main thread's waits for the probe thread": [
            f"{a:.2f} to {b:.2f} s ({sleeps(n)})" for a, b, n in t.waits(by_probe, -inf, inf)] or "none",
        "the compressor lists": "from the cache file" if root is None and cache is not None
                                else f"tried: plugins the trials loaded {trial_plugins}" if root is not None
                                else "not seen",
        "camera opens by the main thread, the probe thread": (sum(1 for _, p in t.opened if p == node),
                                                              sum(1 for _, p in opens if p == node)),
        "camera ioctls before the window showed, by the probe thread": ioctls(lambda tid: tid == probe),
        "and by the others": ioctls(lambda tid: tid != probe),
        "the main thread's sleeps of 0.1 s or more": t.sleeps(pictured),
        "events the trace lost": t.lost()})
    return {"rows": t.rows(rows), "notes": notes}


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


def main():
    """The tables of the traces a guest's run left in a folder, from its RESULT line."""
    import json

    import startup_bench

    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    work = sys.argv[1]
    for name in (".guest-output", "output.log"):
        try:
            with open(os.path.join(work, name), errors="replace") as f:
                found = [line for line in f if line.startswith("RESULT ")]
        except OSError:
            continue
        if found:
            break
    else:
        print(f"no RESULT line in {work}")
        return 1
    result = json.loads(found[0][len("RESULT "):])
    trace, reference = result["trace"], result["trace_gst"]
    startup_bench.print_stages(startup_bench.traced(work, trace),
                               f"the program (window {trace.get('window') or 0:.2f} s, "
                               f"picture {trace.get('picture') or 0:.2f} s after its start)")
    startup_bench.print_stages(startup_bench.traced(work, reference, program=False),
                               f"gst-launch (picture {reference.get('picture') or 0:.2f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
