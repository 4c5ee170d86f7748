#!/usr/bin/env python3
"""Writes a sysroot in which one real adapter of this machine reads as a Broadcom function.

  broadcom_sysroot.py DIR INTERFACE [--from SNAPSHOT] [--device DEVICE_ID]

DIR receives this machine's sysfs as tests/fixtures/snapshot_sysfs.py copies it, or a copy of
SNAPSHOT, an earlier such copy, without the interfaces that have left this namespace since. The
PCI
function of INTERFACE then says vendor 0x14e4 and DEVICE_ID (default 0x1659, a BCM5721), in
its `vendor` and `device` files and in its configuration header; everything else stays as the
kernel gave it. The state files of every interface (address, carrier, speed, duplex,
operstate) are links to the live ones, so link changes show through and the interfaces count
as live (their IP addresses are taken). The interface keeps its real name, so requests by
name reach the real driver. Prints the PCI address of the function made Broadcom.
"""

import argparse
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import snapshot_sysfs  # noqa: E402  (lives beside the fixtures it makes)

BROADCOM_VENDOR = 0x14E4
DEFAULT_DEVICE = 0x1659
LIVE_FILES = ["address", "carrier", "speed", "duplex", "operstate"]


def link_live_files(root):
    net = os.path.join(root, "sys/class/net")
    for name in sorted(os.listdir(net)):
        copied = os.path.realpath(os.path.join(net, name))
        for file in LIVE_FILES:
            live = os.path.join("/sys/class/net", name, file)
            if not os.path.exists(live):
                continue
            target = os.path.join(copied, file)
            if os.path.lexists(target):
                os.remove(target)
            os.symlink(live, target)


def make_broadcom(root, interface, device_id):
    function = os.path.realpath(os.path.join(root, "sys/class/net", interface, "device"))
    # A virtio interface hangs below the virtio device; the PCI function is its parent.
    if os.path.basename(function).startswith("virtio"):
        function = os.path.dirname(function)
    if not function.startswith(os.path.realpath(root) + os.sep) or not os.path.isdir(function):
        raise SystemExit(f"broadcom_sysroot.py: {interface} has no PCI function in the copy")
    with open(os.path.join(function, "vendor"), "w", encoding="ascii") as f:
        f.write(f"0x{BROADCOM_VENDOR:04x}\n")
    with open(os.path.join(function, "device"), "w", encoding="ascii") as f:
        f.write(f"0x{device_id:04x}\n")
    config = os.path.join(function, "config")
    if os.path.exists(config):
        with open(config, "r+b") as f:
            header = bytearray(f.read(4))
            if len(header) == 4:
                struct.pack_into("<HH", header, 0, BROADCOM_VENDOR, device_id)
                f.seek(0)
                f.write(header)
    return os.path.basename(function)


def copy_snapshot(snapshot, root):
    shutil.copytree(snapshot, root, symlinks=True)
    net = os.path.join(root, "sys/class/net")
    for name in os.listdir(net):
        if not os.path.exists(os.path.join("/sys/class/net", name)):
            os.remove(os.path.join(net, name))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("root", metavar="DIR")
    parser.add_argument("interface", metavar="INTERFACE")
    parser.add_argument("--from", dest="snapshot", metavar="SNAPSHOT")
    parser.add_argument("--device", default=f"{DEFAULT_DEVICE:04x}", metavar="DEVICE_ID")
    args = parser.parse_args(argv[1:])
    if os.path.exists(args.root):
        print(f"broadcom_sysroot.py: {args.root} exists; not touched", file=sys.stderr)
        return 1
    if args.snapshot:
        copy_snapshot(args.snapshot, args.root)
    else:
        snapshot = snapshot_sysfs.Snapshot("/sys", args.root)
        snapshot.interfaces()
        snapshot.pci_devices()
        snapshot.slots()
    link_live_files(args.root)
    print(make_broadcom(args.root, args.interface, int(args.device, 16)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
