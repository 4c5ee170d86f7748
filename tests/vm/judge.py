#!/usr/bin/env python3
"""Judges what the test machine wrote to the results share (guest.sh), on the host.

  judge.py RESULTS [BUILD]

Each check prints PASS or FAIL with what it saw; INFO lines report what the real drivers
said. With BUILD, the snapshot taken in the guest is also read by the host's lanprobe and
must give the guest's own answer. Exit status 1 when a check failed.
"""

import json
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

NODE_ADDRESS = "198.18.0.1"
PEER_ADDRESS = "198.18.0.2"


class Judge:
    def __init__(self, results):
        self.results = os.path.abspath(results)
        self.failures = 0
        self.count = 0

    def path(self, *parts):
        return os.path.join(self.results, *parts)

    def read(self, *parts):
        try:
            with open(self.path(*parts), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def step(self, name):
        """Output and exit status of a guest step (None when it did not run)."""
        rc = self.read("steps", name + ".rc").strip()
        return (self.read("steps", name + ".out") + self.read("steps", name + ".err"),
                int(rc) if rc.lstrip("-").isdigit() else None)

    def check(self, name, ok, detail=""):
        self.count += 1
        if not ok:
            self.failures += 1
        print(f"{'PASS' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}")

    @staticmethod
    def info(text):
        print(f"INFO {text}")


def first_line(text, pattern):
    match = re.search(pattern, text, re.MULTILINE)
    return match.group(1).strip() if match else None


def parse_lspci(text):
    """`lspci -D -nn -vv` into one record per function: ids, name, slot, bridge buses and
    the Link Status line."""
    functions = {}
    current = None
    for line in text.splitlines():
        if line and not line[0].isspace():
            match = re.match(r"(\S+) (.*)", line)
            ids = re.search(r"\[([0-9a-f]{4}):([0-9a-f]{4})\]", line)
            current = {"address": match.group(1), "head": match.group(2),
                       "ids": ids.groups() if ids else None}
            functions[current["address"]] = current
        elif current is not None:
            stripped = line.strip()
            if stripped.startswith("Subsystem:"):
                sub = re.search(r"\[([0-9a-f]{4}):([0-9a-f]{4})\]", stripped)
                current["subsystem"] = sub.groups() if sub else None
            elif stripped.startswith("Physical Slot:"):
                current["slot"] = stripped.split(":", 1)[1].strip()
            elif stripped.startswith("Bus: primary="):
                current["secondary"] = int(re.search(r"secondary=([0-9a-f]+)", stripped).group(1),
                                           16)
            elif stripped.startswith("LnkSta:"):
                link = re.search(r"Speed ([0-9.]+)GT/s.*Width (x\d+)", stripped)
                if link:
                    current["link"] = link.groups()
    return functions


def devices(reply):
    """The devices of an idResult as {name: {"caption", "description", properties...}}."""
    root = ElementTree.fromstring(reply)
    if root.tag != "idResult":
        raise ValueError(f"root is <{root.tag}>")
    found = {}
    for device in root.findall("device"):
        entry = {"caption": device.get("caption"), "description": device.get("description"),
                 "tests": [t.get("name") for t in device.findall("test")]}
        for prop in device.findall("property"):
            entry[prop.get("name")] = prop.get("value")
        found[device.get("name")] = entry
    return found


def parse_devices(judge, name, text):
    try:
        return devices(text)
    except (ElementTree.ParseError, ValueError) as error:
        judge.check(name, False, f"no idResult ({error}): {text[:200]!r}")
        return None


def component_mac(mac):
    return mac.replace(":", "-").upper()


def adapters(judge):
    """The guest's adapters: role -> {iface, mac, pci}."""
    found = {}
    for line in judge.read("interfaces.txt").splitlines():
        role, iface, mac = line.split()
        found[role] = {"iface": iface, "mac": mac, "pci": judge.read(f"pci-{role}.txt").strip()}
    return found


def with_mac(listed, mac):
    return next(((name, d) for name, d in listed.items() if d.get("MAC_ADDR") ==
                 component_mac(mac)), (None, None))


def root_port(lspci, function):
    bus = int(function.split(":")[1], 16)
    return next((f for f in lspci.values() if f.get("secondary") == bus), None)


def link_detected(ethtool, carrier=None):
    """ethtool's "Link detected"; for a driver that does not report one (tulip, ne2k-pci),
    the kernel's carrier flag (`carrier`, the text of the sysfs file), which ethtool would
    otherwise show."""
    found = first_line(ethtool, r"Link detected: (\S+)")
    if found is None and carrier is not None:
        return carrier.strip() == "1"
    return found == "yes"


def adapter_problems(device, adapter, lspci, ethtool, factory, carrier=None):
    """What lanprobe's device element says of one adapter that lspci -nn -vv and ethtool do
    not: PCI location, ids, description, the slot in the caption, the link, and in factory
    mode the PCI Express link, given only for slot "0" behind an Intel root port."""
    function = lspci.get(adapter["pci"], {})
    problems = []
    bus, dev_fn = adapter["pci"].split(":")[1:]
    dev, fn = dev_fn.split(".")
    location = (device.get("Bus"), device.get("Dev"), device.get("Func"))
    if location != (str(int(bus, 16)), str(int(dev, 16)), str(int(fn, 16))):
        problems.append(f"PCI location {location} for {adapter['pci']}")
    ids = (device.get("VenID", ""), device.get("DevID", ""))
    subsystem = (device.get("SubVenID", ""), device.get("SubDevID", ""))
    if tuple(x.lower() for x in ids) != function.get("ids"):
        problems.append(f"ids {ids}, lspci {function.get('ids')}")
    # lspci leaves the Subsystem line out when the function has none (0000:0000).
    if tuple(x.lower() for x in subsystem) != (function.get("subsystem") or ("0000", "0000")):
        problems.append(f"subsystem {subsystem}, lspci {function.get('subsystem')}")
    if device["description"] not in function.get("head", ""):
        problems.append(f"description {device['description']!r} not in lspci's "
                        f"{function.get('head')!r}")
    slot = function.get("slot")
    caption = device["caption"] or ""
    want_suffix = f", Slot {slot}" if slot else ""
    if (slot and not caption.endswith(want_suffix)) or (not slot and ", Slot" in caption):
        problems.append(f"caption {caption!r}, lspci's slot {slot!r}")
    detected = link_detected(ethtool, carrier)
    if (device.get("linkStatus") == "Active") != detected:
        problems.append(f"link {device.get('linkStatus')}, ethtool detected={detected}")
    if factory:
        port = root_port(lspci, adapter["pci"])
        want = None
        if slot == "0" and port and port.get("link") and port["ids"][0] == "8086":
            want = (port["link"][0] + "Gbits", port["link"][1])
        got = (device.get("NegotiatedLinkSpeed"), device.get("NegotiatedLinkWidth"))
        if (want or (None, None)) != got:
            problems.append(f"PCI Express link {got}, root port's LnkSta {want}")
    return problems


def judge_discovery(judge, roles, lspci):
    """id and --factory id list exactly the Ethernet functions with an interface, each as the
    guest's own lspci and ethtool see it."""
    ethernet = {a for a, f in lspci.items() if f["head"].startswith("Ethernet controller")}
    with_interface = {r["pci"] for r in roles.values()}
    judge.check("guest: every Ethernet function has an interface", ethernet == with_interface,
                f"lspci {sorted(ethernet)}, /sys/class/net {sorted(with_interface)}")
    for step, factory in (("id", False), ("id-factory", True)):
        text, rc = judge.step(step)
        listed = parse_devices(judge, f"{step}: reply", text)
        if listed is None:
            continue
        macs = sorted(d.get("MAC_ADDR", "?") for d in listed.values())
        judge.check(f"{step}: lists exactly the adapters", rc == 0 and macs == sorted(
            component_mac(r["mac"]) for r in roles.values()), f"exit {rc}, MACs {macs}")
        for role, adapter in sorted(roles.items()):
            name, device = with_mac(listed, adapter["mac"])
            if device is None:
                continue
            problems = adapter_problems(device, adapter, lspci, judge.read(f"ethtool-{role}.txt"),
                                        factory)
            caption = device["caption"] or ""
            judge.check(f"{step}: {role} ({name}, {adapter['iface']}, {adapter['pci']})",
                        not problems, "; ".join(problems) or
                        f"{caption!r}, {device.get('MAC_ADDR')}, "
                        f"{device.get('VenID')}:{device.get('DevID')}"
                        + (f", PCIe {device.get('NegotiatedLinkSpeed')} "
                           f"{device.get('NegotiatedLinkWidth')}"
                           if device.get("NegotiatedLinkSpeed") else ""))


def expect_step(judge, name, label, rc_wanted, *texts):
    text, rc = judge.step(name)
    missing = [t for t in texts if t not in text]
    judge.check(label, rc == rc_wanted and not missing,
                f"exit {rc} (want {rc_wanted})" + (f", missing {missing}" if missing else "")
                + ("" if rc == rc_wanted and not missing else f"; output: {text.strip()[:300]!r}"))


def judge_wire(judge, roles):
    expect_step(judge, "link", "link test passes over the wire", 0, "passed")
    expect_step(judge, "speed", "speed test passes at the negotiated 1000 Mbit/s", 0)
    expect_step(judge, "speed-wrong", "speed test fails when 100 Mbit/s is expected", 1)
    expect_step(judge, "speed-forced", "speed test passes at a forced 10 Mbit/s", 0)
    text, rc = judge.step("ping")
    times = re.findall(rf"Reply from {re.escape(PEER_ADDRESS)}: time=([0-9.]+) ms", text)
    judge.check("ping test passes with timings", rc == 0 and len(times) == 4 and
                "min/avg/max" in text, f"exit {rc}, replies {times} ms")
    expect_step(judge, "ping-silent", "ping test fails against a silent address", 1,
                "Could not ping remote machine")
    expect_step(judge, "heartbeat", "heartbeat test passes", 0)
    expect_step(judge, "heartbeat-partner", "the heartbeat partner is acknowledged", 0)
    expect_step(judge, "transfer", "file transfer passes, checksums agree", 0)
    expect_step(judge, "transfer-bad-crc", "file transfer fails on a wrong checksum file", 1,
                "File checksum error", "block 4")
    served = judge.read("http-server.log")
    judge.check("the HTTP server served the files", "GET /transfer.dat" in served and
                "GET /transfer.crc" in served)

    node_mac = roles["node"]["mac"]
    server = judge.read("wol-server.log")
    judge.check("wake-on-LAN request acknowledged by the partner",
                f"acknowledged, MAC={component_mac(node_mac)}" in server,
                first_line(server, r"(request .*acknowledged.*)$") or server.strip()[:200])
    judge.check("wake-on-LAN power-off requested (a harmless command here)",
                judge.read("power-off-requested").strip() == "yes")
    judge.check("the magic packet arrived on the node's wire", magic_packet_seen(
        judge.path("wol-magic.pcap"), node_mac))
    text, rc = judge.step("wol")
    judge.info(f"first wake-on-LAN run ended with exit {rc}: "
               f"{' / '.join(line.strip() for line in text.splitlines()[:2])}")


def magic_packet_seen(path, mac):
    """A captured frame carrying six 0xFF bytes and the MAC sixteen times."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    if len(data) < 24:
        return False
    endian = "<" if data[:4] == b"\xd4\xc3\xb2\xa1" else ">"
    magic = b"\xff" * 6 + bytes.fromhex(mac.replace(":", "")) * 16
    offset = 24
    while offset + 16 <= len(data):
        _, _, length, _ = struct.unpack(endian + "IIII", data[offset:offset + 16])
        if magic in data[offset + 16:offset + 16 + length]:
            return True
        offset += 16 + length
    return False


def judge_carrier(judge):
    carrier = judge.read("carrier-virtio-down.txt").strip()
    judge.check("virtio-net carrier drops on set_link off", carrier == "0", f"carrier {carrier}")
    expect_step(judge, "link-virtio-down", "link test fails without carrier", 1,
                "Did not detect an active link")
    carrier = judge.read("carrier-virtio-up.txt").strip()
    judge.check("virtio-net carrier returns on set_link on", carrier == "1", f"carrier {carrier}")
    expect_step(judge, "link-virtio-up", "link test passes once the carrier is back", 0)
    carrier = judge.read("carrier-node-down.txt").strip()
    how = judge.read("carrier-node-how.txt").strip()
    judge.check("e1000e carrier drops on set_link off" + (f" and {how}" if how else ""),
                carrier == "0", f"carrier {carrier}")
    expect_step(judge, "link-node-down", "e1000e link test fails without carrier", 1,
                "Did not detect an active link")
    carrier = judge.read("carrier-node-up.txt").strip()
    judge.check("e1000e carrier returns on set_link on", carrier == "1", f"carrier {carrier}")
    expect_step(judge, "link-node-up", "e1000e link test passes once the carrier is back", 0)


def judge_removal(judge, roles):
    removed_mac = component_mac(roles["peer"]["mac"])
    rc = judge.read("removal", "host.rc").strip()
    judge.check("the host process ran through the removal", rc == "0", f"exit {rc}")
    lists = {}
    for name in ("id-before", "id-after", "id-again"):
        listed = parse_devices(judge, f"removal: {name}", judge.read("removal", name + ".xml"))
        if listed is not None:
            lists[name] = listed
    judge.check("removal: every id answers an idResult", len(lists) == 3)
    after = lists.get("id-after", {})
    name, device = with_mac(after, roles["peer"]["mac"])
    judge.info("the id after the removal lists " + ", ".join(
        f"{n} {d.get('MAC_ADDR')} link {d.get('linkStatus')}" for n, d in sorted(after.items())))
    run = judge.read("removal", "run-removed.xml")
    try:
        result = ElementTree.fromstring(run)
        state = result.get("currentState")
        error = result.find("error")
        caption = error.get("caption") if error is not None else None
    except ElementTree.ParseError:
        result, state, caption = None, None, None
    judge.check("removal: a test on the removed adapter fails cleanly",
                result is not None and result.tag == "testResult" and state == "failed" and
                bool(caption), f"{state}: {caption!r}" if result is not None else run[:200])
    run = judge.read("removal", "run-other.xml")
    judge.check("removal: the other adapters still pass their tests",
                'currentState="passed"' in run, " ".join(run.split())[:200])
    text, rc = judge.step("id-after-removal")
    listed = parse_devices(judge, "removal: a new process's id", text)
    if listed is not None:
        macs = sorted(d.get("MAC_ADDR") for d in listed.values())
        judge.check("removal: a new process lists only the adapters left",
                    rc == 0 and removed_mac not in macs and len(macs) == len(roles) - 1,
                    f"exit {rc}, MACs {macs}")


def judge_snapshot(judge, build):
    """The snapshot of the guest's sysfs, read by the host's lanprobe, gives the guest's own
    factory-mode answer (link state and addresses aside)."""
    snapshot = judge.path("snapshot")
    guest_text, _ = judge.step("id-factory")
    if not os.path.isdir(os.path.join(snapshot, "sys", "class", "net")):
        judge.check("snapshot of the guest's sysfs", False, "no snapshot")
        return
    if build is None:
        return
    work = judge.path("snapshot-work")
    os.makedirs(work, exist_ok=True)
    environment = dict(os.environ, LANPROBE_SYSROOT=snapshot)
    done = subprocess.run([os.path.join(build, "lanprobe"), "-C", work, "--factory", "id",
                           "--xml"], env=environment, capture_output=True, text=True,
                          timeout=120, check=False)
    keys = ("caption", "description", "MAC_ADDR", "Bus", "Dev", "Func", "VenID", "DevID",
            "SubVenID", "SubDevID", "Slot", "NegotiatedLinkSpeed", "NegotiatedLinkWidth",
            "linkStatus", "tests")
    try:
        host = {n: {k: d.get(k) for k in keys} for n, d in devices(done.stdout).items()}
        guest = {n: {k: d.get(k) for k in keys} for n, d in devices(guest_text).items()}
    except (ElementTree.ParseError, ValueError) as error:
        judge.check("the snapshot reads as the guest's machine", False, str(error))
        return
    judge.check("the snapshot reads as the guest's machine", host == guest,
                "same adapters, captions, ids, slots and PCI Express link" if host == guest
                else f"host {host}\nguest {guest}")


# The component's vendor tests, each with the library diagnostic it runs.
VENDOR_TESTS = [
    ("MACRegTest", "registers"), ("MIIRegTest", "mii registers"), ("EEPROMTest", "eeprom"),
    ("IntMemTest", "internal memory"), ("InterruptTest", "interrupt"),
    ("MacLoopbackTest", "mac loopback"), ("PhyLoopbackTest", "phy loopback"),
    ("ExtLoopbackTest", "external loopback"), ("LEDTest", None), ("NicFIFOTest", "internal memory"),
    ("NicLinkTest", None), ("NicSpeedTest", None), ("CPUTest", "cpu"),
]
VENDOR_FAILURE = "Loopback test failed"
LIBRARY_NOT_AVAILABLE = 200
NOT_AVAILABLE_TEXT = "the requested feature is not available for the device"
LINK_UP, SPEED_CODES = 4, {"10": 1, "100": 2, "1000": 3}


def catalog_tests(judge, step):
    """The test names of the catalog reply a guest step recorded, in the component's order."""
    text = judge.read("steps", step + ".out")
    try:
        root = ElementTree.fromstring(text)
        names = [t.get("name") for t in root.findall("device/test")] \
            if root.tag == "catResult" else []
    except ElementTree.ParseError:
        names = []
    judge.check(f"{step}: the component's catalog lists its tests", bool(names),
                ", ".join(names) if names else text[:200])
    return names


def parse_self_test(text):
    """`ethtool -t` output: the verdict and each self-test's name and value, in order."""
    verdict = first_line(text, r"^The test result is (\S+)")
    tests = []
    for line in text.split("The test extra info:", 1)[-1].splitlines():
        match = re.match(r"^(\S.*?)\s+(-?\d+)\s*$", line)
        if match:
            tests.append((match.group(1).strip(), int(match.group(2))))
    return verdict, tests


def driver_test_for(tests, diagnostic):
    """The driver self-test that answers a library diagnostic, by the words of its name; a
    plain "loopback" test serves the MAC and the PHY loopback, a plain "self test" the
    registers."""
    def words(name):
        return " ".join(name.lower().replace("_", " ").replace("-", " ").split())

    wanted = {
        "registers": lambda n: "register" in n and "mii" not in n,
        "mii registers": lambda n: "mii" in n,
        "eeprom": lambda n: "eeprom" in n or "nvram" in n,
        "internal memory": lambda n: "memory" in n or "fifo" in n,
        "interrupt": lambda n: "interrupt" in n,
        "mac loopback": lambda n: any(w in n for w in ("mac loopback", "int loopback",
                                                       "internal loopback")),
        "phy loopback": lambda n: "phy loopback" in n,
        "external loopback": lambda n: "ext loopback" in n or "external loopback" in n,
        "cpu": lambda n: "cpu" in n,
        "asf": lambda n: "asf" in n,
    }[diagnostic]
    for name, value in tests:
        if wanted(words(name)):
            return name, value
    if diagnostic in ("mac loopback", "phy loopback"):
        for name, value in tests:
            n = words(name)
            if "loopback" in n and not any(w in n for w in ("mac", "phy", "ext", "int ")):
                return name, value
    if diagnostic == "registers":  # e100's "Self test" checks the chip's registers
        for name, value in tests:
            if "self test" in words(name):
                return name, value
    return None, None


def run_all_results(text):
    """`lanprobe run --all`: each test's verdict ("passed", "failed", ...) and its block."""
    found = {}
    for block in re.split(r"^== ", text, flags=re.MULTILINE)[1:]:
        block = block.split("\nDEVICE  TEST", 1)[0]
        match = re.match(r"(\S+) (\S+)\n\1 \2: (\S+)", block)
        if match:
            found[match.group(2)] = (match.group(3).lower(), block)
    return found


def judge_vendor(judge, roles):
    """The node made a BCM5721 by a sysroot: identified as Broadcom with the real driver's
    firmware, carrying the vendor tests, each of which answers as the driver's own self-test
    does; the library called directly gives the same codes and leaves the interface as it was."""
    node = roles["node"]
    function = judge.read("broadcom-function.txt").strip()
    judge.check("vendor: the sysroot makes the node's function a Broadcom one",
                judge.read("broadcom-sysroot.rc").strip() == "0" and function == node["pci"],
                f"function {function!r}, node at {node['pci']}; "
                f"{judge.read('broadcom-sysroot.err').strip()[:200]}")
    output, rc = judge.step("ethtool-selftest")
    verdict, self_tests = parse_self_test(output)
    judge.info("ethtool -t %s offline (exit %s): %s" % (node["iface"], rc, " | ".join(
        line.strip() for line in output.strip().splitlines() if line.strip())))
    judge.check("the driver's offline self-test ran", verdict in ("PASS", "FAIL") and
                bool(self_tests), f"exit {rc}, {output.strip()[:200]!r}")
    firmware = first_line(judge.read("ethtool-i-node.txt"), r"^firmware-version: (.*)$") or ""

    text, rc = judge.step("vendor-id")
    listed = parse_devices(judge, "vendor: id through the Broadcom sysroot", text)
    name, device = with_mac(listed or {}, node["mac"])
    if device is not None:
        judge.info(f"vendor: node {name} as {device.get('VenID')}:{device.get('DevID')} "
                   f"{device['description']!r}, Manufacturer {device.get('Manufacturer')!r}, "
                   f"FWRev {device.get('FWRev')!r}, PXERev {device.get('PXERev')!r}, ASFRev "
                   f"{device.get('ASFRev')!r}, IP {device.get('ipAddress')!r}, "
                   f"{len(device['tests'])} tests")
        plain_name = first_line(judge.read("devices.txt"), r"^node (\S+)$")
        judge.check("vendor: the node reads as a Broadcom adapter with the driver's firmware",
                    (name, device.get("VenID"), device.get("DevID"), device.get("Manufacturer"),
                     device.get("FWRev")) == (plain_name, "14E4", "1659", "Broadcom", firmware),
                    f"{name} (without the sysroot {plain_name}), "
                    f"{device.get('VenID')}:{device.get('DevID')}, "
                    f"{device.get('Manufacturer')!r}, FWRev {device.get('FWRev')!r} "
                    f"(ethtool -i: {firmware!r})")
        # In factory mode the catalog's template device carries every network test; outside
        # it, only those of an adapter without an address.
        network = catalog_tests(judge, "catalog-factory" if device.get("ipAddress") else
                                "catalog")
        want = network + [t for t, _ in VENDOR_TESTS]
        judge.check(f"vendor: the node carries {len(want)} tests, the vendor ones last",
                    device["tests"] == want, f"{device['tests']}")
    else:
        judge.check("vendor: the node listed through the Broadcom sysroot", False,
                    f"exit {rc}, {text.strip()[:200]!r}")
    others = [d for n, d in (listed or {}).items() if d is not device]
    judge.check("vendor: the other adapters stay what they are, without vendor tests",
                bool(others) and all(d.get("Manufacturer") != "Broadcom" and
                                     "MACRegTest" not in d["tests"] for d in others),
                ", ".join(f"{d.get('MAC_ADDR')} {d.get('Manufacturer')}" for d in others))

    try:
        direct = json.loads(judge.read("bmapi-direct.json"))
    except ValueError:
        direct = {}
    diagnostics = direct.get("diagnostics", {})
    judge.check("library: the direct calls ran", bool(diagnostics),
                judge.read("steps", "bmapi-direct.err").strip()[-300:])
    handle = direct.get("handle", {})
    nics = direct.get("phy_nics", {})
    entries = nics.get("entries", [])
    judge.check("library: the handle is the interface index, and the node is the one "
                "Broadcom function", handle.get("code") == 0 and
                handle.get("handle") == handle.get("ifindex") and
                [(e["interface"], e["vendor"], e["device"], e["handle"]) for e in entries] ==
                [(node["iface"], "14e4", "1659", handle.get("handle"))],
                f"handle {handle}, list {nics}")
    fw = direct.get("firmware", {})
    phy = direct.get("phy_nic", {})
    judge.check("library: driver and firmware records", phy.get("code") == 0 and
                phy.get("driver") == "e1000e" and fw.get("code") == 0 and
                fw.get("firmware") == firmware, f"physical NIC {phy}, firmware {fw}")
    info = direct.get("nic_info", {})
    speed = judge.read("vendor-node-speed.txt").strip()
    judge.check("library: link up at the interface's speed", info.get("code") == 0 and
                info.get("link_status") == LINK_UP and
                info.get("line_speed") == SPEED_CODES.get(speed), f"{info}, sysfs speed {speed}")
    states = {key: direct.get(key) for key in ("state_before", "state_suspended",
                                               "state_resumed", "state_after_diagnostics",
                                               "state_settled")}
    kept = [(s or {}).get("admin_up") is True and s.get("addresses") ==
            (states["state_before"] or {}).get("addresses") for s in states.values()]
    judge.check("library: suspend, resume and the offline self-tests keep the interface up "
                "with its addresses", all(kept) and direct.get("suspend") == 0 and
                direct.get("resume") == 0 and any(f"inet {NODE_ADDRESS}/" in a for a in
                                                  (states["state_before"] or {}).get(
                                                      "addresses", [])),
                f"suspend {direct.get('suspend')}, resume {direct.get('resume')}, " +
                "; ".join(f"{k}: {v}" for k, v in states.items()))
    judge.check("library: the LEDs blink", diagnostics.get("leds", {}).get("code") == 0,
                f"{diagnostics.get('leds')}")

    for diagnostic in ("registers", "mii registers", "eeprom", "internal memory", "interrupt",
                       "mac loopback", "phy loopback", "external loopback", "cpu", "asf"):
        got = diagnostics.get(diagnostic, {})
        driver_name, value = driver_test_for(self_tests, diagnostic)
        code = got.get("code")
        if driver_name is None:
            ok = code == LIBRARY_NOT_AVAILABLE
            said = "the driver has no such self-test"
        else:
            ok = (code == 0) if value == 0 else code not in (None, 0, LIBRARY_NOT_AVAILABLE)
            said = f"the driver's {driver_name!r} = {value}"
        judge.info(f"library {got.get('call')}: {code} in {got.get('seconds')} s; {said}")
        judge.check(f"library: {diagnostic} answers as the driver does", ok,
                    f"code {code}; {said}")

    output, rc = judge.step("vendor-all")
    ran = run_all_results(output)
    judge.info(f"vendor: the run of every vendor test ended with exit {rc}: " + ", ".join(
        f"{test} {verdict}" for test, (verdict, _) in ran.items()))
    judge_vendor_runs(judge, "vendor:", ran, self_tests)
    expect_step(judge, "vendor-NicSpeedTest", f"vendor: NicSpeedTest passes at the link's {speed} "
                "Mbit/s", 0)
    other = judge.read("vendor-other-speed.txt").strip()
    expect_step(judge, "vendor-NicSpeedTest-wrong", f"vendor: NicSpeedTest fails when {other} "
                "Mbit/s is expected", 1, VENDOR_FAILURE,
                f"Expected={other} , Actual={speed}")
    expect_step(judge, "vendor-LEDTest-unsure", "vendor: LEDTest fails on \"Do not know\"", 1,
                VENDOR_FAILURE, "Operator response did not match actual number of blinks")
    expect_step(judge, "vendor-LEDTest-cancel", "vendor: LEDTest fails on Cancel", 1,
                VENDOR_FAILURE, "User canceled the test")
    spans = step_spans(judge.read("guest.log"))
    if "vendor-id" in spans and "bmapi-direct" in spans:
        judge.info(f"the vendor steps ran from {spans['vendor-id'][0]:.0f} s to "
                   f"{span_text(spans['bmapi-direct'], end_only=True)} of the machine's time; "
                   f"the run of every vendor test took {span_text(spans.get('vendor-all'))}, "
                   f"the direct library check {span_text(spans['bmapi-direct'])}")


def judge_vendor_runs(judge, label, ran, self_tests):
    """Each vendor test of a `run --all` (`ran`, by run_all_results) against the driver's own
    self-test it maps to: a pass for a pass; "Loopback test failed" for a failure, and for a
    self-test the driver lacks, with the library's 200 named; NicLinkTest passes."""
    for test, diagnostic in VENDOR_TESTS:
        if diagnostic is None:
            continue
        verdict, block = ran.get(test, (None, ""))
        driver_name, value = driver_test_for(self_tests, diagnostic)
        passes = driver_name is not None and value == 0
        said = (f"the driver's {driver_name!r} = {value}" if driver_name is not None
                else "the driver has no such self-test")
        ok = verdict == "passed" if passes else (verdict == "failed" and VENDOR_FAILURE in block)
        if driver_name is None:
            ok = ok and NOT_AVAILABLE_TEXT in block
        judge.check(f"{label} {test} {'passes' if passes else 'fails'} ({said})", ok,
                    f"{verdict}" + ("" if ok else f"; output: {block.strip()[:300]!r}"))
    verdict, block = ran.get("NicLinkTest", (None, ""))
    judge.check(f"{label} NicLinkTest passes on the live link", verdict == "passed",
                f"{verdict}" + ("" if verdict == "passed" else f"; {block.strip()[:300]!r}"))


def judge_sequence(judge):
    """One host process ran vendor tests whose offline self-test takes the link down, each
    followed at once by the generic link test, which must find the link back."""
    output, rc = judge.step("sequence")
    try:
        ran = json.loads(judge.read("sequence", "sequence.json"))
    except ValueError:
        ran = []
    judge.info("sequence: " + "; ".join(
        f"{r['test']} {r['state']} in {r['seconds']} s (carrier {r['carrier_before']} before)"
        for r in ran))
    judge.check("sequence: the host ran MACRegTest, linkTest, EEPROMTest, linkTest",
                rc == 0 and [r["test"] for r in ran] ==
                ["MACRegTest", "linkTest", "EEPROMTest", "linkTest"] and
                all(r["state"] in ("passed", "failed") for r in ran),
                f"exit {rc}, {ran or output.strip()[-300:]!r}")
    for before, after in zip(ran, ran[1:]):
        if after["test"] != "linkTest":
            continue
        judge.check(f"sequence: linkTest passes right after {before['test']}",
                    after["state"] == "passed", f"{after['state']}: {after['error']!r}, "
                    f"carrier {after['carrier_before']} when it started")


def step_spans(log):
    """Each step's start and end in the machine's uptime, from guest.log."""
    spans = {}
    for at, name, what in re.findall(r"^guest: \[([0-9.]+)\] step ([^:]+): (\S+)", log,
                                     re.MULTILINE):
        start, end = spans.get(name, (None, None))
        if what == "exit":
            end = float(at)
        else:
            start = float(at)
        spans[name] = (start, end)
    return spans


def span_text(span, end_only=False):
    if not span or span[0] is None or span[1] is None:
        return "?"
    return f"{span[1]:.0f} s" if end_only else f"{span[1] - span[0]:.0f} s"


def judge_console(judge):
    console = judge.read("console.log")
    crashes = [line for line in console.splitlines()
               if re.search(r"segfault at|traps:|general protection|BUG:|Oops", line)]
    judge.check("no crash on the guest's console", not crashes, "; ".join(crashes[:3]))


def report_drivers(judge, roles, lspci):
    for role, adapter in sorted(roles.items()):
        ethtool = judge.read(f"ethtool-{role}.txt")
        driver = judge.read(f"ethtool-i-{role}.txt")
        speed, duplex, link = ethtool_summary(ethtool)
        judge.info(f"{role}: {adapter['iface']} at {adapter['pci']}, driver "
                   f"{first_line(driver, r'^driver: (.*)$')}, firmware "
                   f"{first_line(driver, r'^firmware-version: (.*)$')!r}, speed {speed}, "
                   f"duplex {duplex}, link detected {link}, slot "
                   f"{lspci.get(adapter['pci'], {}).get('slot')!r}")
        port = root_port(lspci, adapter["pci"])
        if port:
            judge.info(f"{role}: root port {port['address']} LnkSta {port.get('link')}")


def start(argv, usage):
    """A judge of RESULTS and the BUILD to read the snapshot with (or None) from the command
    line `judge RESULTS [BUILD]`; None after printing `usage` when it is not that. The first
    check: the guest script finished."""
    if len(argv) not in (2, 3):
        print(usage, file=sys.stderr)
        return None
    judge = Judge(argv[1])
    if not os.path.exists(judge.path("finished")):
        judge.check("the guest script finished", False)
    return judge, argv[2] if len(argv) == 3 else None


def ethtool_summary(ethtool):
    """ethtool's speed, duplex and link lines, as the drivers gave them."""
    return (first_line(ethtool, r"Speed: (.*)$"), first_line(ethtool, r"Duplex: (.*)$"),
            first_line(ethtool, r"Link detected: (.*)$"))


def main(argv):
    started = start(argv, __doc__)
    if started is None:
        return 2
    judge, build = started
    roles = adapters(judge)
    if set(roles) != {"node", "peer", "virtio"}:
        judge.check("the guest found its three adapters", False, judge.read("interfaces.txt"))
        return 1
    lspci = parse_lspci(judge.read("lspci.txt"))
    report_drivers(judge, roles, lspci)
    judge_discovery(judge, roles, lspci)
    judge_snapshot(judge, build)
    judge_wire(judge, roles)
    judge_carrier(judge)
    judge_vendor(judge, roles)
    judge_sequence(judge)
    judge_removal(judge, roles)
    judge_console(judge)
    print(f"{judge.count} checks, {judge.failures} failed")
    return 1 if judge.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
