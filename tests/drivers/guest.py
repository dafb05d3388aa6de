#!/usr/bin/env python3
"""Boots one QEMU guest (TCG) on Debian's own kernel with real serial drivers under it (8250
UARTs, QEMU's FTDI usb-serial, the cdc-acm gadget) and runs a job there: the host's own JVM and
build tree, through the host's root shared read-only over 9p. While the job runs, this side does
what only the host can do for it: unplug and re-plug the FTDI adapter through QMP, send raw bytes
(a telnet BREAK among them) into a UART, and echo what the FTDI adapter sends, as an instrument on
its line would answer. The job asks by writing a file into requests/ of the
results folder and waits for the same name in replies/.

Exit status: 0 when the job ran to its end and left its report (its own verdict is in the
results), 1 when the guest did not come up, the job hung, crashed or QEMU failed, 77 when this
machine cannot run QEMU at all.
"""

import argparse
import ctypes
import hashlib
import json
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SKIP = 77
HERE = Path(__file__).resolve().parent
# The drivers the checks use, and what the guest needs to reach the host's files; their
# dependencies come from modules.dep. Loaded in this order.
MODULES = [
    "virtio_pci", "virtio_console", "9pnet_virtio", "9p", "overlay",
    "xhci_pci", "usbserial", "ftdi_sio", "cdc_acm",
    "dummy_hcd", "libcomposite", "u_serial", "usb_f_acm", "usb_f_serial", "g_serial",
]
FTDI_ID = "ftdi"
FTDI_CHARDEV = "ftdi-line"
FTDI_SERIAL = "SEROVIX-FTDI-1"
TELNET_UART_CHARDEV = "break-line"
BOOT_LIMIT = 240  # seconds from QEMU's start to the job's start
BOOTS = 2  # a guest that does not come up is booted once more
JNI_CHECK_COMPLAINTS = ("WARNING in native method", "FATAL ERROR in native method",
                        "WARNING: JNI local refs")


def say(text):
    print(f"guest.py: {text}", flush=True)


class Failure(Exception):
    pass


# --- The kernel and the initramfs, from Debian's packages, kept in the cache folder ---------------

def static_busybox():
    """busybox-static's busybox (the dynamic one of package busybox has the same path): the
    initramfs has no C library for it."""
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "busybox-static"],
                            capture_output=True, text=True).stdout
    if "install ok installed" not in status:
        raise Failure("no static busybox: install the Debian package busybox-static")
    return Path("/bin/busybox").resolve()


def kernel_package():
    """The kernel image package that linux-image-amd64 names."""
    found = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True,
                           text=True)
    out = found.stdout
    if found.returncode != 0:
        raise Failure(f"apt-cache knows no linux-image-amd64 (run apt-get update): {found.stderr}")
    for line in out.splitlines():
        name = line.split(":", 1)[-1].strip()
        if line.strip().startswith("Depends:") and name.startswith("linux-image-"):
            return name
    raise Failure("apt-cache names no kernel image for linux-image-amd64:\n" + out)


def unpacked_kernel(cache):
    """The kernel package unpacked (never installed) with its modules.dep, downloaded once."""
    package = kernel_package()
    tree = cache / package
    if (tree / "modules.ready").exists():
        return tree
    say(f"downloading and unpacking {package} into {tree}")
    with tempfile.TemporaryDirectory(dir=cache) as scratch:
        subprocess.run(["apt-get", "download", package], cwd=scratch, check=True,
                       stdout=subprocess.DEVNULL)
        deb = next(Path(scratch).glob("*.deb"))
        unpacked = Path(scratch) / "tree"
        subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
        version = package.removeprefix("linux-image-")
        subprocess.run([str(static_busybox()), "depmod", "-b", str(unpacked), version], check=True)
        shutil.rmtree(tree, ignore_errors=True)
        unpacked.rename(tree)
    (tree / "modules.ready").write_text("")
    return tree


def kernel_version(tree):
    return next((tree / "lib/modules").iterdir()).name


def modules_with_dependencies(tree):
    """Paths (relative to the version's folder) of MODULES and all they depend on, and their lines
    of modules.dep."""
    base = tree / "lib/modules" / kernel_version(tree)
    deps = {}
    for line in (base / "modules.dep").read_text().splitlines():
        path, _, needs = line.partition(":")
        deps[path] = needs.split()
    by_name = {Path(path).name.removesuffix(".ko").replace("-", "_"): path for path in deps}
    wanted = []

    def add(path):
        if path not in wanted:
            for need in deps[path]:
                add(need)
            wanted.append(path)

    for name in MODULES:
        if name not in by_name:
            raise Failure(f"the kernel has no module {name}")
        add(by_name[name])
    return base, wanted, [f"{path}: {' '.join(deps[path])}".rstrip() for path in wanted]


def cpio_newc(entries):
    """An uncompressed initramfs from (name, mode, data) entries, data None for a folder."""
    out = bytearray()

    def entry(name, mode, data, inode):
        name_bytes = name.encode() + b"\0"
        fields = [inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_bytes), 0]
        out.extend(b"070701" + b"".join(b"%08x" % field for field in fields) + name_bytes)
        out.extend(b"\0" * (-len(out) % 4) + data)
        out.extend(b"\0" * (-len(out) % 4))

    for inode, (name, mode, data) in enumerate(entries, start=1):
        entry(name, mode, b"" if data is None else data, inode)
    entry("TRAILER!!!", 0, b"", 0)
    return bytes(out)


def initramfs(cache, tree):
    """busybox, /init and the modules; named by what is in it, so that it is built once."""
    base, modules, dep_lines = modules_with_dependencies(tree)
    version = base.name
    init = (HERE / "init").read_bytes()
    busybox = static_busybox().read_bytes()
    files = {"init": init, "bin/busybox": busybox,
             "modules.list": ("\n".join(MODULES) + "\n").encode(),
             f"lib/modules/{version}/modules.dep": ("\n".join(dep_lines) + "\n").encode()}
    for module in modules:
        files[f"lib/modules/{version}/{module}"] = (base / module).read_bytes()
    digest = hashlib.sha256()
    for name in sorted(files):
        digest.update(name.encode() + b"\0" + hashlib.sha256(files[name]).digest())
    image = cache / f"initramfs-{version}-{digest.hexdigest()[:12]}.cpio"
    if image.exists():
        return image
    folders = {"proc", "sys", "dev", "tmp"}
    for name in files:
        parent = Path(name).parent
        while str(parent) != ".":
            folders.add(str(parent))
            parent = parent.parent
    entries = [(folder, 0o40755, None) for folder in sorted(folders)]
    entries += [(name, 0o100755 if name in ("init", "bin/busybox") else 0o100644, data)
                for name, data in sorted(files.items())]
    say(f"building {image.name}: busybox and {len(modules)} modules")
    partial = image.with_suffix(".partial")
    partial.write_bytes(cpio_newc(entries))
    partial.rename(image)
    return image


# --- Talking to QEMU -----------------------------------------------------------------------------

class Qmp:
    """QEMU's machine protocol over its unix socket: commands, and waiting for an event."""

    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(str(path))
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise Failure(f"QEMU opened no QMP socket at {path}")
                time.sleep(0.1)
        self.file = self.sock.makefile("rwb")
        self.events = []
        self.receive()  # the greeting
        self.command("qmp_capabilities")

    def receive(self):
        line = self.file.readline()
        if not line:
            raise Failure("QEMU closed its QMP socket")
        return json.loads(line)

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        self.file.flush()
        while True:
            message = self.receive()
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise Failure(f"QMP {name} {arguments}: {message['error']}")
            else:
                return message["return"]

    def wait_event(self, name, device, limit):
        deadline = time.monotonic() + limit
        while True:
            for event in self.events:
                if event["event"] == name and event.get("data", {}).get("device") == device:
                    self.events.remove(event)
                    return
            if not select.select([self.sock], [], [], max(0, deadline - time.monotonic()))[0]:
                raise Failure(f"no QMP event {name} for {device} within {limit} s")
            self.events.append(self.receive())


def chardev_client(path, deadline):
    """The host's end of a chardev's socket, non-blocking: behind one UART a telnet-mode one,
    where what is sent arrives in the UART, IAC BREAK as a received break."""
    while True:
        sock = socket.socket(socket.AF_UNIX)
        try:
            sock.connect(str(path))
            sock.setblocking(False)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise Failure(f"QEMU opened no socket at {path}")
            time.sleep(0.1)


class EchoInstrument(threading.Thread):
    """The instrument on the FTDI adapter's line, on the host: it sends back what it receives.
    What the guest does not take in is dropped beyond ECHO_BACKLOG, so that QEMU, which waits
    until a write to the line's socket is taken, never waits on it."""

    ECHO_BACKLOG = 65536

    def __init__(self, path, deadline):
        super().__init__(name="echo instrument", daemon=True)
        self.sock = chardev_client(path, deadline)

    def run(self):
        pending = b""
        while True:
            readable, writable, _ = select.select([self.sock], [self.sock] if pending else [], [])
            if readable:
                try:
                    received = self.sock.recv(65536)
                except BlockingIOError:
                    received = None
                if received == b"":
                    return  # QEMU has ended
                if received:
                    pending = (pending + received)[:self.ECHO_BACKLOG]
            if writable:
                try:
                    pending = pending[self.sock.send(pending):]
                except BlockingIOError:
                    pass


def ftdi_device_arguments():
    return {"driver": "usb-serial", "id": FTDI_ID, "chardev": FTDI_CHARDEV,
            "serial": FTDI_SERIAL, "bus": "xhci.0", "always-plugged": True}


def qemu_command(kernel, image, results, run):
    """The machine: two ISA UARTs joined to each other, two PCI UARTs (one fed by the host over
    telnet, one alone for its loopback mode), an xHCI controller with the FTDI adapter, the console
    on virtio, the host's root and the results folder over 9p."""
    pair, telnet = run / "uart-pair.sock", run / "uart-telnet.sock"
    ftdi = ",".join(f"{key}={'on' if value is True else value}"
                    for key, value in ftdi_device_arguments().items() if key != "driver")
    return [
        "qemu-system-x86_64", "-nodefaults", "-display", "none", "-no-reboot",
        # Both CPUs on one host thread: with a thread each, the JVM now and then ran code its
        # compiler had just written as something else (SIGILL, SIGSEGV in compiled methods), one
        # run in five or so.
        "-machine", "pc", "-accel", "tcg,thread=single", "-cpu", "qemu64", "-smp", "2",
        "-m", "1536",
        "-kernel", str(kernel), "-initrd", str(image),
        "-append", f"console=hvc0 8250.nr_uarts=8 panic=-1 quiet results={results}",
        "-qmp", f"unix:{run / 'qmp.sock'},server=on,wait=off",
        "-device", "virtio-serial-pci", "-chardev", f"file,id=console,path={run / 'console.log'}",
        "-device", "virtconsole,chardev=console",
        "-fsdev", "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap",
        "-device", "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot",
        "-fsdev", f"local,id=results,path={results},security_model=none",
        "-device", "virtio-9p-pci,fsdev=results,mount_tag=results",
        # A socket chardev's server comes before its client.
        "-chardev", f"socket,id=pair-a,path={pair},server=on,wait=off",
        "-chardev", f"socket,id=pair-b,path={pair}",
        "-device", "isa-serial,chardev=pair-a,index=0",
        "-device", "isa-serial,chardev=pair-b,index=1",
        "-chardev", f"socket,id={TELNET_UART_CHARDEV},path={telnet},server=on,wait=off,telnet=on",
        "-chardev", "null,id=alone",
        "-device", f"pci-serial-2x,chardev1={TELNET_UART_CHARDEV},chardev2=alone",
        "-device", "qemu-xhci,id=xhci",
        "-chardev", f"socket,id={FTDI_CHARDEV},path={run / 'ftdi-line.sock'},server=on,wait=off",
        "-device", f"usb-serial,{ftdi}",
    ]


def qemu_runs_here():
    """None when QEMU can start a machine under TCG here, else why not."""
    if not shutil.which("qemu-system-x86_64"):
        raise Failure("qemu-system-x86_64 is missing: install the Debian package qemu-system-x86")
    probe = subprocess.run(
        ["qemu-system-x86_64", "-nodefaults", "-display", "none", "-machine", "pc", "-accel",
         "tcg", "-m", "64", "-S", "-qmp", "stdio"],
        input='{"execute": "qmp_capabilities"}\n{"execute": "quit"}\n',
        capture_output=True, text=True, timeout=60)
    if probe.returncode == 0 and '"return"' in probe.stdout:
        return None
    return f"qemu-system-x86_64 cannot start a machine: {probe.stderr.strip() or probe.stdout}"


# --- The job's requests --------------------------------------------------------------------------

class Host:
    """Carries out what the job asks of the host."""

    def __init__(self, qmp, telnet):
        self.qmp = qmp
        self.telnet = telnet
        # Requests stay where the guest wrote them: removing files from the folder that the
        # guest is creating files in can fail its create over 9p.
        self.handled = set()

    def act(self, action, payload):
        if action == "unplug-ftdi":
            self.qmp.command("device_del", id=FTDI_ID)
            self.qmp.wait_event("DEVICE_DELETED", FTDI_ID, 30)
        elif action == "plug-ftdi":
            self.qmp.command("device_add", **ftdi_device_arguments())
        elif action == "send-to-telnet-uart":
            self.telnet.setblocking(True)
            self.telnet.sendall(payload)
            self.telnet.setblocking(False)
        else:
            raise Failure(f"no such request: {action}")

    def drain_telnet(self):
        """Discards what the UART sends to the host (QEMU's telnet options among it)."""
        try:
            while self.telnet.recv(4096):
                pass
        except BlockingIOError:
            pass

    def serve(self, results):
        requests, replies = results / "requests", results / "replies"
        for request in sorted(requests.iterdir()):
            if not request.name.endswith(".ready") or request.name in self.handled:
                continue
            self.handled.add(request.name)
            name = request.name.removesuffix(".ready")
            payload = (requests / name).read_bytes()
            action = name.split("-", 1)[1]
            try:
                self.act(action, payload)
                answer = "ok"
            except Failure as failure:
                answer = f"failed: {failure}"
            say(f"request {name}: {answer}")
            (replies / f"{name}.part").write_text(answer)
            (replies / f"{name}.part").rename(replies / name)
        self.drain_telnet()


# --- Running the guest ---------------------------------------------------------------------------

def last_lines(path, count=40):
    try:
        lines = path.read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return f"({path} was not written)"
    return "\n".join(lines[-count:])


def prepare_results(results, job):
    shutil.rmtree(results, ignore_errors=True)
    for folder in ("requests", "replies", "junit"):
        (results / folder).mkdir(parents=True)
    script = "#!/bin/sh\n# Written by guest.py: what the guest runs, in the host's root.\n"
    script += "exec " + " ".join(shlex.quote(part) for part in job) + "\n"
    (results / "guest-job.sh").write_text(script)


def die_with_parent():
    """In QEMU's process before it starts: killed when this script is, even by SIGKILL."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


def run_guest(command, results, run, job_limit):
    started = time.monotonic()
    console = run / "console.log"
    with open(run / "qemu.log", "w") as qemu_log:
        qemu = subprocess.Popen(command, stdout=qemu_log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
    try:
        deadline = started + 30
        host = Host(Qmp(run / "qmp.sock", deadline), chardev_client(run / "uart-telnet.sock", deadline))
        EchoInstrument(run / "ftdi-line.sock", deadline).start()
        up_at = None
        while qemu.poll() is None:
            now = time.monotonic()
            if up_at is None and (results / "guest-up").exists():
                up_at = now
                say(f"the guest is up after {up_at - started:.1f} s")
            if up_at is None and now - started > BOOT_LIMIT:
                raise Failure(f"the guest did not come up within {BOOT_LIMIT} s")
            if up_at is not None and now - up_at > job_limit:
                raise Failure(f"the job did not end within {job_limit} s")
            if (results / "guest-exit").exists():
                break
            host.serve(results)
            time.sleep(0.05)
        if not (results / "guest-exit").exists():
            qemu.wait(10)
            if not (results / "guest-exit").exists():
                raise Failure(f"QEMU ended (status {qemu.returncode}) before the job did:\n"
                              + last_lines(run / "qemu.log"))
        ended = time.monotonic()
        say(f"the job ran {ended - up_at:.1f} s; {ended - started:.1f} s from QEMU's start")
    except Failure as failure:
        raise Failure(f"{failure}\n--- the guest's console, last lines:\n{last_lines(console)}\n"
                      f"--- the job's output, last lines:\n{last_lines(results / 'guest-output.log')}")
    finally:
        if qemu.poll() is None:
            qemu.terminate()
            try:
                qemu.wait(5)
            except subprocess.TimeoutExpired:
                qemu.kill()
                qemu.wait()


def boot_and_run(kernel, image, results, job_limit):
    with tempfile.TemporaryDirectory(prefix="serovix-guest-") as run:
        try:
            run_guest(qemu_command(kernel, image, results, Path(run)), results, Path(run), job_limit)
        finally:
            if (Path(run) / "console.log").exists():
                shutil.copy(Path(run) / "console.log", results / "console.log")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cache", type=Path, required=True, help="where the kernel and initramfs are kept")
    parser.add_argument("--results", type=Path, required=True, help="emptied, then shared read-write")
    parser.add_argument("--job-limit", type=int, default=900, help="seconds the job may take")
    parser.add_argument("--report", help="a file, in the results, that the job must leave")
    parser.add_argument("job", nargs=argparse.REMAINDER, help="the command the guest runs, after --")
    args = parser.parse_args()
    # ctest's timeout ends this script with SIGTERM: the finally blocks still stop QEMU.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    job = args.job[1:] if args.job[:1] == ["--"] else args.job
    results, cache = args.results.resolve(), args.cache.resolve()
    try:
        why_not = qemu_runs_here()
        if why_not:
            results.mkdir(parents=True, exist_ok=True)
            (results / "skipped").write_text(why_not + "\n")
            say(f"skipped: {why_not}")
            return SKIP
        cache.mkdir(parents=True, exist_ok=True)
        tree = unpacked_kernel(cache)
        image = initramfs(cache, tree)
        kernel = tree / "boot" / f"vmlinuz-{kernel_version(tree)}"
        for boot in range(BOOTS):
            prepare_results(results, job)
            try:
                boot_and_run(kernel, image, results, args.job_limit)
                break
            except Failure as failure:
                # A guest that never reached its job tells nothing about the library; one that
                # did is not given a second chance.
                if (results / "guest-up").exists() or boot == BOOTS - 1:
                    raise
                say(f"the guest did not come up, booting it once more: {failure}")
        output = (results / "guest-output.log").read_text(errors="replace")
        print(output, end="")
        complaints = [line for line in output.splitlines()
                      if any(text in line for text in JNI_CHECK_COMPLAINTS)]
        if complaints:
            raise Failure("-Xcheck:jni complained:\n" + "\n".join(complaints))
        status = (results / "guest-exit").read_text().strip()
        say(f"the job ended with status {status}")
        if args.report and not (results / args.report).exists():
            raise Failure(f"the job (status {status}) left no {args.report}")
        return 0
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        say(f"FAILED: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
