#!/usr/bin/python3
"""Runs one command inside a QEMU guest that boots Debian's own kernel, so that the kernel's
virtual camera (vivid) and loopback sound card (snd-aloop) are real drivers for it; run() takes
other modules to load in their place (v4l2loopback, whose camera a program of the command feeds).

The guest sees the host's / read-only over virtio-9p with a RAM overlay on top (so it needs
nothing installed), and a writable share, the work folder, where the command's output goes.
Usage: guest.py WORK_FOLDER COMMAND...   exit status: the command's, or 125 if the guest failed.
The command runs as root in the guest with HOME=/root, from WORK_FOLDER (seen as /guestwork)."""
import contextlib
import glob
import gzip
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

GUEST_WORK = "/guestwork"
# The modules the first stage needs, in the order they load (dependencies first).
FIRST_STAGE_MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay"]
# vivid as a webcam: one capture node, one camera input; snd-aloop: a loopback card.
VIVID = ["vivid", "n_devs=1", "node_types=0x1", "num_inputs=1", "input_types=0x0"]
SOUND = ["snd-aloop"]
# The modules the guest loads before the command, each as modprobe's arguments.
MODULES = (VIVID, SOUND)
BOOT_TIMEOUT = 120


def kernel():
    images = sorted(glob.glob("/boot/vmlinuz-*"))
    if not images:
        raise SystemExit("guest: no kernel in /boot (the package linux-image-amd64 gives one)")
    image = images[-1]
    return image, os.path.basename(image)[len("vmlinuz-"):]


def module_files(version, names):
    """Each module's file, with what it needs first, once."""
    files = []
    for name in names:
        shown = subprocess.run(["modprobe", "-S", version, "--show-depends", name],
                               capture_output=True, text=True, check=True).stdout
        for line in shown.splitlines():
            parts = line.split()
            if parts and parts[0] == "insmod" and parts[1] not in files:
                files.append(parts[1])
    return files


FIRST_STAGE = """#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /lower /rw /newroot
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs dev /dev
for m in $(/bin/busybox cat /modules); do /bin/busybox insmod /mods/$m || echo "guest: insmod $m failed"; done
/bin/busybox mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 hostroot /lower || echo "guest: no host root"
/bin/busybox mount -t tmpfs -o size=1g tmpfs /rw
/bin/busybox mkdir -p /rw/upper /rw/work
/bin/busybox mount -t overlay overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work /newroot
/bin/busybox mkdir -p /newroot{work}
/bin/busybox mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 work /newroot{work}
/bin/busybox umount /proc
exec /bin/busybox switch_root /newroot /bin/sh {work}/.second-stage
"""

SECOND_STAGE = """#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm && mount -t devpts devpts /dev/pts && mount -t tmpfs tmpfs /dev/shm
# /tmp stays the host's (writable in the overlay): the checkout under test may lie there.
mount -t tmpfs tmpfs /run
mkdir -p /root /run/user/0 && chmod 700 /run/user/0
export HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin XDG_RUNTIME_DIR=/run/user/0
# udev names the devices for the device monitors, as on a desktop.
/lib/systemd/systemd-udevd --daemon 2>/dev/null
{modprobe}
udevadm trigger 2>/dev/null
udevadm settle --timeout=30 2>/dev/null
cd {work}
sh -c {command} > {work}/.guest-output 2>&1
echo $? > {work}/.guest-status
sync
echo o > /proc/sysrq-trigger
"""


def initramfs(version, cache):
    """The first stage: busybox and the modules to reach the host's files."""
    path = os.path.join(cache, f"initramfs-{version}.cpio.gz")
    if os.path.exists(path):
        return path
    busybox = "/bin/busybox"  # busybox-static's: it runs before any library is there
    if not os.path.exists(busybox):
        raise SystemExit("guest: no /bin/busybox (the package busybox-static gives it)")
    root = tempfile.mkdtemp(prefix="initramfs-")
    try:
        os.makedirs(os.path.join(root, "bin"))
        os.makedirs(os.path.join(root, "mods"))
        shutil.copy2(busybox, os.path.join(root, "bin", "busybox"))
        names = []
        for module in module_files(version, FIRST_STAGE_MODULES):
            name = os.path.basename(module)
            opener = gzip.open if module.endswith(".gz") else open
            with opener(module, "rb") as source, open(os.path.join(root, "mods", name.removesuffix(".gz")), "wb") as out:
                out.write(source.read())
            names.append(name.removesuffix(".gz"))
        with open(os.path.join(root, "modules"), "w") as f:
            f.write("\n".join(names) + "\n")
        with open(os.path.join(root, "init"), "w") as f:
            f.write(FIRST_STAGE.replace("{work}", GUEST_WORK))
        os.chmod(os.path.join(root, "init"), 0o755)
        os.makedirs(cache, exist_ok=True)
        listing = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
        archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=listing,
                                 capture_output=True, check=True).stdout
        with gzip.open(path + ".new", "wb") as f:
            f.write(archive)
        os.replace(path + ".new", path)
        return path
    finally:
        shutil.rmtree(root)


def accelerator():
    # Only hardware virtualisation helps; other KVM back ends cannot boot a stock kernel.
    hardware = os.path.exists("/dev/kvm") and any(os.path.exists(f"/sys/module/{m}") for m in ("kvm_intel", "kvm_amd"))
    return "kvm" if hardware else "tcg"


# The guest is a machine that records in real time: on a host busy with other work at the same
# priority its emulated CPUs would get a share of a core each, and its camera and sound card
# overrun as no real machine's do. Ahead of other work (where the host lets us), it gets its cores.
GUEST_NICENESS = -10


def before_the_guest():
    try:
        os.nice(GUEST_NICENESS)
    except OSError:
        pass


def run(work, command, cache=None, log=sys.stderr, modules=MODULES, disks=(), watch=None):
    """`modules`: what the guest loads, as modprobe's arguments each (MODULES by default).
    `disks`: raw images the guest gets as /dev/vda, /dev/vdb... (virtio, QEMU writing them past the
    host's page cache). `watch`: asked about every 10 ms while the guest runs; when it answers
    true, QEMU is killed as a power cut would stop the machine, and the status returned is None."""
    image, version = kernel()
    qemu = shutil.which("qemu-system-x86_64")
    if qemu is None:
        raise SystemExit("guest: qemu-system-x86_64 is missing (the package qemu-system-x86 gives it)")
    cache = cache or os.path.join(tempfile.gettempdir(), "capture-guest")
    ramfs = initramfs(version, cache)
    for name in (".guest-output", ".guest-status"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    if disks:
        modules = (["virtio_blk"], *modules)
    with open(os.path.join(work, ".second-stage"), "w") as f:
        modprobe = "\n".join("modprobe " + shlex.join(arguments) for arguments in modules)
        f.write(SECOND_STAGE.format(modprobe=modprobe, work=GUEST_WORK, command=shlex.quote(command)))
    args = [qemu, "-accel", accelerator(), "-smp", "2", "-m", "2048", "-nographic", "-no-reboot", "-nic", "none",
            "-kernel", image, "-initrd", ramfs,
            "-append", "console=ttyS0 quiet panic=-1 rdinit=/init",
            "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
            "-virtfs", f"local,path={work},mount_tag=work,security_model=none,multidevs=remap"]
    for disk in disks:
        args += ["-drive", f"file={disk},format=raw,if=virtio,cache=none"]
    begun = time.time()
    console = open(os.path.join(work, ".guest-console"), "w")
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT,
                            preexec_fn=before_the_guest)
    cut = False
    try:
        if watch is None:
            proc.wait(timeout=BOOT_TIMEOUT + 600)
        else:
            end = begun + BOOT_TIMEOUT + 600
            while proc.poll() is None:
                if time.time() > end:
                    raise subprocess.TimeoutExpired(args, BOOT_TIMEOUT + 600)
                if watch():
                    proc.kill()
                    proc.wait()
                    cut = True
                    break
                time.sleep(0.01)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    console.close()
    if cut:
        said = ""
        with contextlib.suppress(FileNotFoundError), open(os.path.join(work, ".guest-output"), errors="replace") as f:
            said = f.read()
        print(f"guest: {accelerator()} guest cut off after {time.time() - begun:.1f} s", file=log)
        return None, said
    status_file = os.path.join(work, ".guest-status")
    if not os.path.exists(status_file):
        with open(os.path.join(work, ".guest-console")) as f:
            print(f"guest: the guest ended without running the command; its console:\n{f.read()[-3000:]}", file=log)
        return 125, ""
    with open(status_file) as f:
        status = int(f.read().strip() or 125)
    with open(os.path.join(work, ".guest-output")) as f:
        output = f.read()
    print(f"guest: {accelerator()} guest ran the command in {time.time() - begun:.1f} s", file=log)
    return status, output


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    status, output = run(os.path.abspath(sys.argv[1]), " ".join(sys.argv[2:]))
    sys.stdout.write(output)
    return status


if __name__ == "__main__":
    sys.exit(main())
