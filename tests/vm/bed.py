#!/usr/bin/env python3
"""Boots the test machine and serves its requests; run.sh prepares what it needs.

  bed.py --build DIR --kernel FILE --initrd FILE --modroot DIR --results DIR [--accel tcg|kvm]
         [--layout pcie|wide] [--timeout SECONDS] [--guest SCRIPT | --init-check]

The machine, by layout (LAYOUTS): "pcie", QEMU's q35 with two ioh3420 root ports (slots 0 and
1), an e1000e behind each, the two wired to each other through a socket netdev on a loopback
port, and a virtio-net on the root bus whose user-mode network is restricted (it reaches
nothing); "wide", a q35 with an adapter of every other kind QEMU emulates, two pairs of them
wired the same way (guest_wide.sh). Each guest script lives in tests/vm. The host's root is
shared read-only, for its userland; the checkout, BUILD and MODROOT are shared read-only on
their own and mounted at fixed paths (GUEST_PATHS), so that a checkout anywhere, /tmp
included, reaches the guest; RESULTS is shared writable and receives what the guest
writes. While the machine runs, the guest may ask for a few named actions (see
ACTIONS), carried out through the QEMU monitor. Exit status: 0 when the guest finished, 1
otherwise.

--init-check boots the machine with a guest script that does not exist instead: the first
process must say so in one line and power the machine off, without a kernel panic. Exit
status 0 when it did.
"""

import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import time

# The machines, by layout. "pcie": a q35 with two e1000e behind PCI Express root ports, wired
# to each other, and a virtio-net on the root bus. "wide": a q35 with an adapter of every other
# kind QEMU emulates that Debian's kernel drives (and its switch, rocker, which it does not), on
# the root bus, behind a PCI bridge, behind
# a PCI Express switch (ports with and without a hot-plug slot) and on USB, two pairs of them
# wired, and an empty root port for hot-plug. Each adapter by role: QEMU device id, MAC (locally
# administered) and the wire it is on, if any.
LAYOUTS = {
    "pcie": {
        "adapters": {
            "node": ("nic0", "52:54:00:12:34:01", "wire0"),
            "peer": ("nic1", "52:54:00:12:34:02", "wire0"),
            "virtio": ("nic2", "52:54:00:12:34:03", None),
        },
        "plug": {},
    },
    "wide": {
        "adapters": {
            "e1000": ("nic10", "52:54:00:12:35:10", "wireA"),
            "rtl8139": ("nic11", "52:54:00:12:35:11", "wireA"),
            "e100": ("nic12", "52:54:00:12:35:12", "wireB"),
            "pcnet": ("nic13", "52:54:00:12:35:13", "wireB"),
            "tulip": ("nic14", "52:54:00:12:35:14", None),
            "ne2k": ("nic15", "52:54:00:12:35:15", None),
            "vmxnet3": ("nic16", "52:54:00:12:35:16", None),
            "e1000-82544gc": ("nic17", "52:54:00:12:35:17", None),
            "e1000-82545em": ("nic18", "52:54:00:12:35:18", None),
            "usb": ("nic20", "52:54:00:12:35:20", None),
            "hot": ("nic21", "52:54:00:12:35:21", None),
        },
        # Adapters the guest plugs in while it runs: the monitor's device_add arguments.
        "plug": {
            "hot": "e1000-82545em,id={id},bus=rphot,mac={mac}",
        },
    },
}
# What the guest may ask of the host, and the monitor command of each.
ACTIONS = {
    "link-down": "set_link {id} off",
    "link-up": "set_link {id} on",
    "remove": "device_del {id}",
    "plug": "device_add {plug}",
}
RESULTS_MARK = ".lanprobe-vm-results"
# Where the guest finds each share (tests/vm/init mounts them): mount tag -> guest path.
GUEST_PATHS = {
    "results": "/run/results",
    "source": "/run/lanprobe/source",
    "build": "/run/lanprobe/build",
    "modules": "/run/lanprobe/modules",
}
# The guest script of each layout, in tests/vm.
GUEST_SCRIPTS = {"pcie": "guest.sh", "wide": "guest_wide.sh"}
# A guest script of the caller's own (--guest) is copied into the results share.
OWN_GUEST_SCRIPT = "guest-script.sh"
# The one line the first process prints when it cannot go on.
INIT_FAILURE = "lanprobe-vm init: "
TRANSFER_SIZE = 5 * 65536 + 12345  # five whole checksum blocks and a partial one


def crc32_msb(data, crc=0):
    """The transfer checksum: CRC-32, polynomial 0x04C11DB7, most significant bit first, no
    final XOR, carried on from `crc`. Written apart from the component's on purpose."""
    table = crc32_msb.table
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ table[((crc >> 24) ^ byte) & 0xFF]
    return crc


def _crc_table():
    table = []
    for i in range(256):
        c = i << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) if c & 0x80000000 else (c << 1)
        table.append(c & 0xFFFFFFFF)
    return table


crc32_msb.table = _crc_table()
assert crc32_msb(b"abc") == 739719564


def write_transfer_files(directory):
    """A data file of random bytes, its checksum file (the running checksum after each 64 KiB
    block, one decimal number per line) and a copy with one block's value wrong."""
    os.makedirs(directory)
    data = random.Random(20261213).randbytes(TRANSFER_SIZE)
    sums, crc = [], 0
    for start in range(0, len(data), 65536):
        crc = crc32_msb(data[start:start + 65536], crc)
        sums.append(crc)
    with open(os.path.join(directory, "transfer.dat"), "wb") as f:
        f.write(data)
    with open(os.path.join(directory, "transfer.crc"), "w", encoding="ascii") as f:
        f.write("".join(f"{value}\n" for value in sums))
    bad = list(sums)
    bad[3] ^= 1
    with open(os.path.join(directory, "transfer-bad.crc"), "w", encoding="ascii") as f:
        f.write("".join(f"{value}\n" for value in bad))


def fresh_results(path):
    """Empties the results folder of an earlier run; a folder this script did not make is
    left alone."""
    if os.path.exists(path):
        if not os.path.exists(os.path.join(path, RESULTS_MARK)):
            sys.exit(f"bed.py: {path} exists and is not a results folder of the bed; not touched")
        shutil.rmtree(path)
    os.makedirs(path)
    open(os.path.join(path, RESULTS_MARK), "w").close()
    for name in ("requests", "replies", "steps"):
        os.makedirs(os.path.join(path, name))


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def virtfs(tag, path, readonly):
    # QEMU reads a comma in an option's value as the end of it unless doubled.
    return ["-virtfs", f"local,path={path.replace(',', ',,')},mount_tag={tag},"
                       f"security_model=none{',readonly=on' if readonly else ''},multidevs=remap"]


def guest_script(args):
    """The guest script's path in the guest."""
    source = GUEST_PATHS["source"]
    if args.init_check:
        return f"{source}/tests/vm/no-such-guest-script.sh"
    if args.guest:
        return f"{GUEST_PATHS['results']}/{OWN_GUEST_SCRIPT}"
    return f"{source}/tests/vm/{GUEST_SCRIPTS[args.layout]}"


def wires(adapters):
    """A socket netdev per end of each wire, the first end listening on a free loopback port:
    role -> netdev id."""
    netdevs, args, ports = {}, [], {}
    for role, (_, _, wire) in adapters.items():
        if wire is None:
            continue
        netdev = f"{wire}{'b' if wire in ports else 'a'}"
        if wire in ports:
            args += ["-netdev", f"socket,id={netdev},connect=127.0.0.1:{ports[wire]}"]
        else:
            ports[wire] = free_loopback_port()
            args += ["-netdev", f"socket,id={netdev},listen=127.0.0.1:{ports[wire]}"]
        netdevs[role] = netdev
    return netdevs, args


def pcie_devices(adapters, netdevs):
    node, peer, virtio = (adapters[r] for r in ("node", "peer", "virtio"))
    return [
        "-device", "ioh3420,id=rp0,bus=pcie.0,addr=0x1c.0,multifunction=on,chassis=1,slot=0",
        "-device", "ioh3420,id=rp1,bus=pcie.0,addr=0x1c.1,chassis=1,slot=1",
        "-device", f"e1000e,id={node[0]},netdev={netdevs['node']},bus=rp0,mac={node[1]}",
        "-device", f"e1000e,id={peer[0]},netdev={netdevs['peer']},bus=rp1,mac={peer[1]}",
        "-netdev", "user,id=user0,restrict=on",
        "-device", f"virtio-net-pci,id={virtio[0]},netdev=user0,bus=pcie.0,addr=0x3,"
                   f"mac={virtio[1]}",
    ]


def wide_devices(adapters, netdevs):
    def nic(model, role, where):
        qemu_id, mac, _ = adapters[role]
        netdev = f",netdev={netdevs[role]}" if role in netdevs else ""
        return ["-device", f"{model},id={qemu_id},mac={mac}{netdev},{where}"]

    return [
        # The root bus.
        *nic("e1000", "e1000", "bus=pcie.0,addr=0x2"),
        *nic("e1000-82545em", "e1000-82545em", "bus=pcie.0,addr=0x4"),
        # QEMU's switch: Debian's kernel has no driver for it, so it stays a network function
        # without an interface.
        "-device", "rocker,id=sw0,bus=pcie.0,addr=0x6,name=sw0,len-ports=2,"
                   "fp_start_macaddr=52:54:00:12:35:19",
        # A PCI bridge (with its hot-plug controller) and four conventional adapters behind it.
        "-device", "pci-bridge,id=br0,bus=pcie.0,addr=0x5,chassis_nr=2",
        *nic("rtl8139", "rtl8139", "bus=br0,addr=0x1"),
        *nic("pcnet", "pcnet", "bus=br0,addr=0x2"),
        *nic("tulip", "tulip", "bus=br0,addr=0x3"),
        *nic("ne2k_pci", "ne2k", "bus=br0,addr=0x4"),
        # A PCI Express switch behind a root port: two downstream ports with hot-plug slots,
        # one without.
        "-device", "ioh3420,id=rp0,bus=pcie.0,addr=0x1c.0,multifunction=on,chassis=1,slot=3",
        "-device", "x3130-upstream,id=up0,bus=rp0",
        "-device", "xio3130-downstream,id=dp0,bus=up0,chassis=3,slot=4",
        "-device", "xio3130-downstream,id=dp1,bus=up0,chassis=3,slot=5",
        "-device", "xio3130-downstream,id=dp2,bus=up0,chassis=3,slot=6,hotplug=off",
        *nic("vmxnet3", "vmxnet3", "bus=dp0"),
        *nic("e1000-82544gc", "e1000-82544gc", "bus=dp1"),
        *nic("i82559er", "e100", "bus=dp2"),
        # An empty Intel root port in hot-plug slot 0, for the adapter the guest plugs in: the
        # one place of this machine where the PCI Express link is reported.
        "-device", "ioh3420,id=rphot,bus=pcie.0,addr=0x1c.1,chassis=1,slot=0",
        # USB: a USB Ethernet gadget on an xHCI controller.
        "-device", "qemu-xhci,id=xhci,bus=pcie.0,addr=0x7",
        *nic("usb-net", "usb", "bus=xhci.0"),
    ]


DEVICES = {"pcie": pcie_devices, "wide": wide_devices}


def qemu_command(args, monitor_path, source_dir):
    adapters = LAYOUTS[args.layout]["adapters"]
    netdevs, netdev_args = wires(adapters)
    append = " ".join([
        "console=ttyS0", "panic=-1", "loglevel=4",
        f"lanprobe.guest={guest_script(args)}",
        f"lanprobe.tests={GUEST_PATHS['source']}/tests",
        f"lanprobe.build={GUEST_PATHS['build']}",
        f"lanprobe.layout={args.layout}",
        *(f"lanprobe.{role}={mac}" for role, (_, mac, _) in adapters.items()),
    ])
    accel = "tcg,thread=multi" if args.accel == "tcg" else "kvm"
    cpu = "max" if args.accel == "tcg" else "host"
    shares = [*virtfs("hostroot", "/", readonly=True),
              *virtfs("results", args.results, readonly=False)]
    return [
        "qemu-system-x86_64", "-machine", "q35", "-accel", accel, "-cpu", cpu,
        "-smp", "2", "-m", "1024", "-nodefaults", "-display", "none", "-no-reboot",
        "-serial", f"file:{args.results}/console.log",
        "-kernel", args.kernel, "-initrd", args.initrd, "-append", append,
        "-monitor", f"unix:{monitor_path},server=on,wait=off",
        # The "pcie" machine's first two shares come first, as they did when its snapshot
        # (tests/fixtures/q35-e1000e) was taken; the rest take the free slots after the
        # adapters' fixed ones.
        *(shares[:4] if args.layout == "pcie" else []),
        *netdev_args,
        *DEVICES[args.layout](adapters, netdevs),
        *(shares[4:] if args.layout == "pcie" else shares),
        *virtfs("source", source_dir, readonly=True),
        *virtfs("build", args.build, readonly=True),
        *virtfs("modules", args.modroot, readonly=True),
    ]


class Monitor:
    """QEMU's human monitor on a Unix socket: one command at a time, answered up to the
    next prompt."""

    PROMPT = b"(qemu) "

    def __init__(self, path, seconds=20):
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(20)
        self._read_to_prompt()

    def _read_to_prompt(self):
        data = b""
        while not data.endswith(self.PROMPT):
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            data += chunk
        return data

    def command(self, text):
        self.sock.sendall(text.encode() + b"\n")
        answer = self._read_to_prompt().decode("utf-8", "replace")
        # The monitor echoes the command line with terminal escapes; keep what follows it.
        lines = [line.strip() for line in answer.replace("\r", "").split("\n")]
        lines = [line for line in lines[1:] if line and line != self.PROMPT.decode().strip()]
        return "\n".join(lines)

    def close(self):
        self.sock.close()


def serve_request(monitor, layout, path):
    words = open(path, encoding="ascii", errors="replace").read().split()
    adapters, plug = LAYOUTS[layout]["adapters"], LAYOUTS[layout]["plug"]
    if len(words) != 2 or words[0] not in ACTIONS or words[1] not in adapters or (
            words[0] == "plug" and words[1] not in plug):
        return f"refused: {' '.join(words)!r} is not one of the bed's actions"
    qemu_id, mac, _ = adapters[words[1]]
    command = ACTIONS[words[0]].format(
        id=qemu_id, plug=plug.get(words[1], "").format(id=qemu_id, mac=mac))
    answer = monitor.command(command)
    return f"{command}: {answer or 'ok'}"


def run_machine(args):
    source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    fresh_results(args.results)
    write_transfer_files(os.path.join(args.results, "input"))
    if args.guest:
        shutil.copyfile(args.guest, os.path.join(args.results, OWN_GUEST_SCRIPT))
    monitor_path = os.path.join(args.results, "monitor.sock")
    command = qemu_command(args, monitor_path, source_dir)
    with open(os.path.join(args.results, "qemu-command.txt"), "w", encoding="utf-8") as f:
        f.write(" ".join(command) + "\n")
    started = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                            stdout=open(os.path.join(args.results, "qemu.log"), "w"),
                            stderr=subprocess.STDOUT)
    monitor = None
    served = set()
    timed_out = False
    try:
        monitor = Monitor(monitor_path)
        while qemu.poll() is None:
            if time.monotonic() - started > args.timeout:
                timed_out = True
                break
            requests = os.path.join(args.results, "requests")
            for name in sorted(os.listdir(requests)):
                if name.startswith(".") or name in served:
                    continue
                served.add(name)
                reply = serve_request(monitor, args.layout, os.path.join(requests, name))
                print(f"bed: [{time.monotonic() - started:5.1f} s] guest asked "
                      f"{open(os.path.join(requests, name)).read().strip()!r}: {reply}")
                with open(os.path.join(args.results, "replies", name), "w") as f:
                    f.write(reply + "\n")
            time.sleep(0.1)
    finally:
        if monitor is not None:
            monitor.close()
        if qemu.poll() is None:
            qemu.terminate()
            try:
                qemu.wait(10)
            except subprocess.TimeoutExpired:
                qemu.kill()
                qemu.wait()
    elapsed = time.monotonic() - started
    finished = os.path.exists(os.path.join(args.results, "finished"))
    if timed_out:
        print(f"bed: the machine did not finish within {args.timeout} s; stopped")
    elif qemu.returncode != 0:
        print(f"bed: QEMU ended with status {qemu.returncode}; see {args.results}/qemu.log")
    print(f"bed: the machine ran {elapsed:.1f} s ({args.accel})")
    if args.init_check:
        return judge_init_check(args.results, qemu.returncode, timed_out)
    return 0 if finished and not timed_out else 1


def judge_init_check(results, returncode, timed_out):
    """The machine booted without its guest script: one line from the first process, then a
    power-off, which ends QEMU by itself, and no kernel panic."""
    with open(os.path.join(results, "console.log"), encoding="utf-8", errors="replace") as f:
        console = f.read()
    said = [line.strip() for line in console.splitlines() if INIT_FAILURE in line]
    panicked = "Kernel panic" in console
    powered_off = not timed_out and returncode == 0
    ok = len(said) == 1 and "no guest script" in said[0] and not panicked and powered_off
    print(f"{'PASS' if ok else 'FAIL'} a failing first process says why and powers off: "
          f"{said or 'no line'}, {'a kernel panic' if panicked else 'no panic'}, "
          f"{'powered off' if powered_off else 'did not power off'}")
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initrd", required=True)
    parser.add_argument("--modroot", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--accel", choices=["tcg", "kvm"], default="tcg")
    parser.add_argument("--layout", choices=sorted(LAYOUTS), default="pcie")
    parser.add_argument("--timeout", type=int, default=900)
    choice = parser.add_mutually_exclusive_group()
    choice.add_argument("--guest", help="another guest script to run (for trying things out)")
    choice.add_argument("--init-check", action="store_true",
                        help="boot with a missing guest script: the first process must say so "
                             "and power off")
    args = parser.parse_args()
    if args.guest:
        args.guest = os.path.abspath(args.guest)
    for name in ("build", "kernel", "initrd", "modroot", "results"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return run_machine(args)


if __name__ == "__main__":
    sys.exit(main())
