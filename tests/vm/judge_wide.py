#!/usr/bin/env python3
"""Judges what the "wide" test machine wrote to the results share (guest_wide.sh), on the host.

  judge_wide.py RESULTS [BUILD]

Per adapter and driver: discovery against the guest's lspci and ethtool, the generic runs,
ping over both wires, the vendor tests through the Broadcom library against each driver's own
ethtool self-test, and an adapter plugged in and out under one host process. With BUILD, the
snapshot of the guest's sysfs read by the host's lanprobe must give the guest's own answer.
Last, one line per adapter for the table of the bed's drivers. Exit status 1 when a check
failed.
"""

import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

from judge import (VENDOR_TESTS, adapter_problems, component_mac, devices, ethtool_summary,
                   expect_step, first_line, judge_console, judge_snapshot, judge_vendor_runs,
                   link_detected, parse_devices, parse_lspci, parse_self_test, root_port,
                   run_all_results, start, with_mac)

ROLES = ["e1000", "rtl8139", "e100", "pcnet", "tulip", "ne2k", "vmxnet3", "e1000-82544gc",
         "e1000-82545em", "usb"]
# Each wire: the end in this namespace, the end in a namespace of its own, their subnet.
WIRES = [("e1000", "rtl8139", "198.18.1"), ("e100", "pcnet", "198.18.2")]
VENDOR_ROLES = ["e1000", "e100", "pcnet"]
ROCKER_ADDRESS = "0000:00:06.0"
USB_NOT_LISTED = "{iface}: not a PCI adapter (its device is on the usb bus), not listed"


def adapters(judge, path="interfaces.txt"):
    """role -> {iface, mac, pci} ("none" for an adapter without a PCI function)."""
    found = {}
    for line in judge.read(path).splitlines():
        role, iface, mac, pci = line.split()
        found[role] = {"iface": iface, "mac": mac, "pci": pci}
    return found


def carrier_of(judge, path):
    return first_line(judge.read(path), r"^carrier (.*)$")


def ethtool_speed(text):
    match = re.search(r"^\s*Speed: (\d+)Mb/s$", text, re.MULTILINE)
    return int(match.group(1)) if match else None


def judge_discovery(judge, roles, lspci):
    pci_roles = {r: a for r, a in roles.items() if a["pci"] != "none"}
    ethernet = {a for a, f in lspci.items() if f["head"].startswith("Ethernet controller")}
    judge.check("guest: every Ethernet function has an interface",
                ethernet == {a["pci"] for a in pci_roles.values()},
                f"lspci {sorted(ethernet)}, interfaces {sorted(a['pci'] for a in pci_roles.values())}")
    rocker = lspci.get(ROCKER_ADDRESS, {})
    judge.check("guest: QEMU's rocker switch is a network function no driver takes",
                "Rocker" in rocker.get("head", "") and not any(
                    a["pci"] == ROCKER_ADDRESS for a in roles.values()), rocker.get("head", ""))
    for step, factory in (("id", False), ("id-factory", True)):
        text, rc = judge.step(step)
        listed = parse_devices(judge, f"{step}: reply", text)
        if listed is None:
            continue
        macs = sorted(d.get("MAC_ADDR", "?") for d in listed.values())
        judge.check(f"{step}: lists exactly the PCI adapters, not the USB one nor the switch",
                    rc == 0 and macs == sorted(component_mac(a["mac"])
                                               for a in pci_roles.values()),
                    f"exit {rc}, MACs {macs}")
        for role, adapter in pci_roles.items():
            name, device = with_mac(listed, adapter["mac"])
            if device is None:
                judge.check(f"{step}: {role} listed", False, adapter["mac"])
                continue
            problems = adapter_problems(device, adapter, lspci,
                                        judge.read(f"ethtool-{role}.txt"), factory,
                                        carrier_of(judge, f"sysfs-{role}.txt"))
            judge.check(f"{step}: {role} ({name}, {adapter['iface']}, {adapter['pci']})",
                        not problems, "; ".join(problems) or
                        f"{device['caption']!r}, {device.get('VenID')}:{device.get('DevID')}, "
                        f"link {device.get('linkStatus')}")
            if factory:
                judge.check(f"{step}: {role} carries the generic tests of an adapter without "
                            "an address", device["tests"] == [
                                "MACaddrVerifyTest", "linkTest", "speedTest", "MACBadAddrTest",
                                "MACRangeTest", "dupMacTest"], f"{device['tests']}")
    usb = roles.get("usb")
    if usb:
        log = judge.read("steps", "id-debug.err")
        line = USB_NOT_LISTED.format(iface=usb["iface"])
        judge.check("discovery: the USB adapter has no PCI function, and the debug log says "
                    "why it is not listed", usb["pci"] == "none" and line in log,
                    f"pci {usb['pci']}; {line!r} " + ("found" if line in log else "missing"))


def runs_by_label(judge):
    try:
        return {r["label"]: r for r in json.loads(judge.read("runs", "runs.json"))}
    except ValueError:
        return {}


def judge_runs(judge, roles):
    """linkTest, speedTest and MACaddrVerifyTest on every adapter, in one host process: each
    passes or fails as ethtool says it should, failing with the test's own caption."""
    output, rc = judge.step("runs")
    ran = runs_by_label(judge)
    judge.check("runs: one host process ran the generic tests", rc == 0 and bool(ran),
                f"exit {rc}; {output.strip()[-300:]!r}")
    for role, adapter in roles.items():
        ethtool = judge.read(f"ethtool-before-runs-{role}.txt")
        link = link_detected(ethtool, carrier_of(judge, f"sysfs-before-runs-{role}.txt"))
        speed = ethtool_speed(ethtool)
        link_run, speed_run, mac_run = (ran.get(f"{role}-{kind}", {})
                                        for kind in ("link", "speed", "mac"))
        if adapter["pci"] == "none":
            judge.check(f"runs: {role} is not an adapter of the component, so nothing ran",
                        all(r.get("device") is None for r in (link_run, speed_run, mac_run)),
                        f"{link_run.get('device')}")
            continue

        def verdict(run):
            return (f"{run.get('state')}" + (f": {run.get('caption')!r} {run.get('detail')!r}"
                                             if run.get("caption") else ""))

        if link:
            ok = link_run.get("state") == "passed"
        else:
            ok = (link_run.get("state") == "failed" and
                  link_run.get("caption") == "Did not detect an active link")
        judge.check(f"runs: {role} linkTest {'passes' if link else 'fails'} (ethtool: link "
                    f"{'detected' if link else 'not detected'})", ok, verdict(link_run))
        if link and speed:
            ok = speed_run.get("state") == "passed"
            want = f"passes at {speed} Mbit/s"
        else:
            ok = (speed_run.get("state") == "failed" and
                  speed_run.get("caption") == "Connection speed did not match" and
                  "actual speed=0" in (speed_run.get("detail") or ""))
            want = "fails cleanly without a speed"
        judge.check(f"runs: {role} speedTest {want} (ethtool: {speed or 'no'} Mbit/s)", ok,
                    f"{speed_run.get('parameters')} {verdict(speed_run)}")
        judge.check(f"runs: {role} MACaddrVerifyTest passes", mac_run.get("state") == "passed",
                    verdict(mac_run))


def judge_ping(judge):
    for node, peer, subnet in WIRES:
        for role, target in ((node, f"{subnet}.2"), (peer, f"{subnet}.1")):
            text, rc = judge.step(f"ping-{role}")
            times = re.findall(rf"Reply from {re.escape(target)}: time=([0-9.]+) ms", text)
            judge.check(f"ping: {role} reaches {target} over the wire", rc == 0 and
                        len(times) == 4, f"exit {rc}, replies {times} ms"
                        + ("" if rc == 0 else f"; {text.strip()[:300]!r}"))
    expect_step(judge, "ping-e1000-silent", "ping: e1000 fails against a silent address", 1,
                "Could not ping remote machine")


def judge_vendor(judge, roles):
    """Each driver with ethtool self-tests, presented as a BCM5721: every vendor test agrees
    with the driver's own self-test it maps to."""
    functions = judge.read("broadcom-functions.txt").split()
    judge.check("vendor: the sysroot makes e1000, e100 and pcnet32 Broadcom functions",
                judge.read("broadcom-sysroot.rc").strip() == "0" and functions ==
                [roles.get(r, {}).get("pci") for r in VENDOR_ROLES],
                f"{functions}; {judge.read('broadcom-sysroot.err').strip()[:200]}")
    text, rc = judge.step("vendor-id")
    listed = parse_devices(judge, "vendor: id through the sysroot", text) or {}
    others = [d for d in listed.values() if d.get("MAC_ADDR") not in
              {component_mac(roles[r]["mac"]) for r in VENDOR_ROLES if r in roles}]
    judge.check("vendor: the other adapters stay what they are, without vendor tests",
                bool(others) and all(d.get("Manufacturer") != "Broadcom" and
                                     "MACRegTest" not in d["tests"] for d in others),
                ", ".join(f"{d.get('MAC_ADDR')} {d.get('Manufacturer')}" for d in others))
    for role in VENDOR_ROLES:
        adapter = roles.get(role)
        if adapter is None:
            continue
        output, rc = judge.step(f"ethtool-selftest-{role}")
        verdict, self_tests = parse_self_test(output)
        judge.info(f"{role}: ethtool -t {adapter['iface']} offline (exit {rc}): " + " | ".join(
            f"{name} {value}" for name, value in self_tests))
        judge.check(f"vendor: {role}'s offline self-test ran", verdict in ("PASS", "FAIL") and
                    bool(self_tests), f"exit {rc}, {output.strip()[:200]!r}")
        _, device = with_mac(listed, adapter["mac"])
        judge.check(f"vendor: {role} reads as a Broadcom adapter with the vendor tests",
                    device is not None and (device.get("VenID"), device.get("Manufacturer")) ==
                    ("14E4", "Broadcom") and device["tests"][-len(VENDOR_TESTS):] ==
                    [t for t, _ in VENDOR_TESTS],
                    f"{device.get('VenID')} {device.get('Manufacturer')} {device['tests']}"
                    if device else f"exit {rc}, {text.strip()[:200]!r}")
        output, _ = judge.step(f"vendor-all-{role}")
        judge_vendor_runs(judge, f"vendor: {role}", run_all_results(output), self_tests)


def judge_hotplug(judge):
    """An adapter plugged in and out while one host process holds the component."""
    rc = judge.read("hotplug", "host.rc").strip()
    judge.check("hot-plug: the host process ran through", rc == "0",
                f"exit {rc}; {judge.read('hotplug', 'host.out').strip()[-300:]!r}")
    plugged = adapters(judge, os.path.join("hotplug", "interface.txt")).get("hot")
    if plugged is None:
        judge.check("hot-plug: the plugged adapter got an interface", False)
        return
    lists = {}
    for name in ("id-before", "id-plugged", "id-removed", "id-again"):
        listed = parse_devices(judge, f"hot-plug: {name}",
                               judge.read("hotplug", name + ".xml"))
        lists[name] = listed or {}
    _, before = with_mac(lists["id-before"], plugged["mac"])
    judge.check("hot-plug: not listed before it is plugged in", before is None)
    name, device = with_mac(lists["id-plugged"], plugged["mac"])
    if device is None:
        judge.check("hot-plug: the next id of the same process lists it", False,
                    ", ".join(sorted(lists["id-plugged"])))
    else:
        lspci = parse_lspci(judge.read("hotplug", "lspci.txt"))
        problems = adapter_problems(device, plugged, lspci, judge.read("hotplug", "ethtool.txt"),
                                    factory=True)
        port = root_port(lspci, plugged["pci"])
        judge.check(f"hot-plug: the next id of the same process lists it ({name}, "
                    f"{plugged['pci']}) as lspci and ethtool see it", not problems,
                    "; ".join(problems) or f"{device['caption']!r}, PCIe "
                    f"{device.get('NegotiatedLinkSpeed')} {device.get('NegotiatedLinkWidth')} "
                    f"(root port {port and port['address']} LnkSta {port and port.get('link')})")
        judge.check("hot-plug: it carries its tests in factory mode",
                    "linkTest" in device["tests"] and "MACaddrVerifyTest" in device["tests"],
                    f"{device['tests']}")
    others = {n: d for n, d in lists["id-plugged"].items() if n != name}
    judge.check("hot-plug: the adapters listed before keep their names",
                {n: d.get("MAC_ADDR") for n, d in lists["id-before"].items()} ==
                {n: d.get("MAC_ADDR") for n, d in others.items()})
    # A device the component has listed stays in its set under its name; a test on it
    # fails cleanly once its adapter is gone.
    _, kept = with_mac(lists["id-removed"], plugged["mac"])
    judge.info("hot-plug: after the removal the id lists " + ", ".join(
        f"{n} {d.get('MAC_ADDR')} link {d.get('linkStatus')}"
        for n, d in sorted(lists["id-removed"].items())))
    judge.check("hot-plug: after the removal the same process still answers, with the device "
                "kept under its name", kept is not None and len(lists["id-removed"]) ==
                len(lists["id-plugged"]))
    run = judge.read("hotplug", "run-removed.xml")
    try:
        result = ElementTree.fromstring(run)
        error = result.find("error")
        state, caption = result.get("currentState"), (error.get("caption")
                                                      if error is not None else None)
    except ElementTree.ParseError:
        result, state, caption = None, None, None
    judge.check("hot-plug: a run on the removed adapter fails cleanly",
                result is not None and result.tag == "testResult" and state == "failed" and
                caption == "Did not detect an active link", f"{state}: {caption!r}")


def report_table(judge, roles, lspci):
    """One line per adapter: driver, ids, what id said, what ethtool and lspci said, the runs."""
    try:
        listed = devices(judge.read("steps", "id-factory.out"))
    except (ElementTree.ParseError, ValueError):
        listed = {}
    ran = runs_by_label(judge)
    for role, adapter in roles.items():
        ethtool = judge.read(f"ethtool-{role}.txt")
        driver = first_line(judge.read(f"ethtool-i-{role}.txt"), r"^driver: (.*)$")
        function = lspci.get(adapter["pci"], {})
        name, device = with_mac(listed, adapter["mac"])
        said = (f"{name} {device['caption']!r} {device.get('VenID')}:{device.get('DevID')} "
                f"link {device.get('linkStatus')}" if device else "not listed")
        runs = ", ".join(f"{kind} {ran.get(f'{role}-{kind}', {}).get('state')}"
                         for kind in ("link", "speed", "mac"))
        sysfs = judge.read(f"sysfs-{role}.txt").replace("\n", ", ")
        speed, duplex, link = ethtool_summary(ethtool)
        judge.info(f"table: {role} | {driver} | {':'.join(function.get('ids') or ('-', '-'))} | "
                   f"{adapter['pci']} | {said} | ethtool speed {speed}, duplex {duplex}, link "
                   f"{link}; sysfs {sysfs} | lspci slot {function.get('slot')!r} | {runs}")


def main(argv):
    started = start(argv, __doc__)
    if started is None:
        return 2
    judge, build = started
    roles = adapters(judge)
    judge.check("the guest found every adapter", sorted(roles) == sorted(ROLES),
                judge.read("interfaces.txt"))
    lspci = parse_lspci(judge.read("lspci.txt"))
    report_table(judge, roles, lspci)
    judge_discovery(judge, roles, lspci)
    judge_snapshot(judge, build)
    judge_runs(judge, roles)
    judge_ping(judge)
    judge_vendor(judge, roles)
    judge_hotplug(judge)
    judge_console(judge)
    print(f"{judge.count} checks, {judge.failures} failed")
    return 1 if judge.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
