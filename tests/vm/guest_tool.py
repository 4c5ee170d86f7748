#!/usr/bin/env python3
"""Helpers of the test machine's script (guest.sh).

  guest_tool.py device-name ID_REPLY MAC
      prints the component's name of the adapter with that MAC in an idResult document.
  guest_tool.py removal-host LIBRARY WORKDIR MAC OUTDIR GO_FILE READY_FILE
      a host process of the component: identifies, says READY_FILE, waits for GO_FILE (the
      adapter with MAC has been removed meanwhile), identifies again, runs linkTest on the
      removed adapter and on another one, and writes every reply and message to OUTDIR.
  guest_tool.py hotplug-host LIBRARY WORKDIR MAC OUTDIR HANDSHAKE_DIR
      a host process of the component: identifies (id-before), says HANDSHAKE_DIR/ready-1 and
      waits for go-1 (an adapter with MAC has been plugged in meanwhile), identifies again
      (id-plugged), says ready-2 and waits for go-2 (the adapter has been removed), identifies
      (id-removed), runs linkTest on the removed adapter (run-removed) and identifies once
      more (id-again); every reply and message goes to OUTDIR.
  guest_tool.py runs-host LIBRARY WORKDIR OUTDIR PLAN
      a host process of the component: identifies, then runs each line of PLAN ("LABEL MAC
      TEST [NAME=VALUE...]": the test on the adapter with that MAC, without retries) and
      writes each reply to OUTDIR/LABEL.xml and every run's verdict, caption, detail and time
      to OUTDIR/runs.json.
  guest_tool.py sequence-host LIBRARY WORKDIR OUTDIR INTERFACE DEVICE TEST...
      a host process of the component: identifies, then runs the tests on DEVICE one right
      after the other, without retries, and writes each reply to OUTDIR (NN-TEST.xml) and,
      per test, the carrier of INTERFACE before it, its time and its verdict to
      OUTDIR/sequence.json.
"""

import ctypes
import json
import os
import sys
import time
import xml.etree.ElementTree as ElementTree


def component_mac(mac):
    return mac.replace(":", "-").upper()


def device_with_mac(reply, mac):
    root = ElementTree.fromstring(reply)
    for device in root.iter("device"):
        for prop in device.iter("property"):
            if prop.get("name") == "MAC_ADDR" and prop.get("value") == component_mac(mac):
                return device
    return None


def device_name(path, mac):
    with open(path, encoding="utf-8", errors="replace") as f:
        device = device_with_mac(f.read(), mac)
    if device is None:
        print(f"no adapter with MAC {mac} in {path}", file=sys.stderr)
        return 1
    print(device.get("name"))
    return 0


def wait_for_file(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return True
        time.sleep(0.1)
    return False


class Host:
    """The component loaded as a host loads it, in factory mode (the component offers tests
    only then) in a working folder of its own; every reply and message goes to OUTDIR."""

    def __init__(self, library, workdir, outdir):
        os.makedirs(workdir, exist_ok=True)
        os.chdir(workdir)
        with open("diagconfig.xml", "w", encoding="ascii") as f:
            f.write("<diagconfig><factory/></diagconfig>\n")
        self.outdir = outdir
        self.component = component = ctypes.CDLL(library)
        component.Initialize.argtypes = [ctypes.c_char_p]
        component.IsInitialized.restype = ctypes.c_bool
        component.ExecuteXMLCommand.argtypes = [ctypes.c_char_p]
        component.ExecuteXMLCommand.restype = ctypes.c_char_p
        callback_type = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p)
        component.SetCallback.argtypes = [callback_type]
        component.SetCallback.restype = ctypes.c_char_p
        self.messages = open(os.path.join(outdir, "messages.log"), "w", encoding="utf-8")

        def on_message(message):
            self.messages.write(message.decode("utf-8", "replace") + "\n")
            self.messages.flush()
            return None

        self.callback = callback_type(on_message)
        component.Initialize(b'<init component="liblanprobe.so"/>')
        self.ready = bool(component.IsInitialized())
        if self.ready:
            component.SetCallback(self.callback)
            component.FreeLastSetCallbackResult()
        else:
            print("the component did not initialize", file=sys.stderr)

    def command(self, name, xml):
        reply = self.component.ExecuteXMLCommand(xml.encode()) or b""
        self.component.FreeLastExecuteXMLCommandResult()
        text = reply.decode("utf-8", "replace")
        with open(os.path.join(self.outdir, name + ".xml"), "w", encoding="utf-8") as f:
            f.write(text)
        return text

    def run_test(self, name, device, test, retries=None):
        return self.command(name, f'<runTest device="{device}" test="{test}"'
                            + ("" if retries is None else f' retries="{retries}"')
                            + ' component="liblanprobe.so"/>')

    def close(self):
        self.component.Uninitialize(None)


def removal_host(library, workdir, mac, outdir, go_file, ready_file):
    host = Host(library, workdir, outdir)
    if not host.ready:
        return 1
    first = host.command("id-before", "<id/>")
    removed = device_with_mac(first, mac)
    other = next((d for d in ElementTree.fromstring(first).iter("device") if d is not removed),
                 None)
    with open(ready_file, "w", encoding="ascii") as f:
        f.write("ready\n")
    if not wait_for_file(go_file, 120):
        print("the adapter was not removed in time", file=sys.stderr)
        return 1
    host.command("id-after", "<id/>")
    if removed is not None:
        host.run_test("run-removed", removed.get("name"), "linkTest")
    if other is not None:
        host.run_test("run-other", other.get("name"), "MACaddrVerifyTest")
    host.command("id-again", "<id/>")
    host.close()
    return 0


def hotplug_host(library, workdir, mac, outdir, handshake):
    host = Host(library, workdir, outdir)
    if not host.ready:
        return 1
    host.command("id-before", "<id/>")
    for number, then in ((1, "id-plugged"), (2, "id-removed")):
        with open(os.path.join(handshake, f"ready-{number}"), "w", encoding="ascii") as f:
            f.write("ready\n")
        if not wait_for_file(os.path.join(handshake, f"go-{number}"), 120):
            print(f"no go-{number} in time", file=sys.stderr)
            return 1
        reply = host.command(then, "<id/>")
        if number == 1:
            plugged = device_with_mac(reply, mac)
    if plugged is not None:
        host.run_test("run-removed", plugged.get("name"), "linkTest")
    host.command("id-again", "<id/>")
    host.close()
    return 0


def runs_host(library, workdir, outdir, plan):
    host = Host(library, workdir, outdir)
    if not host.ready:
        return 1
    listed = host.command("id", "<id/>")
    ran = []
    with open(plan, encoding="utf-8") as f:
        lines = [line.split() for line in f if line.strip()]
    for label, mac, test, *parameters in lines:
        device = device_with_mac(listed, mac)
        entry = {"label": label, "mac": mac, "test": test, "parameters": parameters,
                 "device": device.get("name") if device is not None else None}
        if device is not None:
            values = "".join(f' {name}="{value}"' for name, value in
                             (p.split("=", 1) for p in parameters))
            started = time.monotonic()
            reply = host.command(label, f'<runTest device="{entry["device"]}" test="{test}" '
                                 f'retries="0" component="liblanprobe.so"{values}/>')
            entry["seconds"] = round(time.monotonic() - started, 1)
            try:
                result = ElementTree.fromstring(reply)
                error = result.find("error")
                entry.update(root=result.tag, state=result.get("currentState"),
                             caption=error.get("caption") if error is not None else None,
                             detail=error.text if error is not None else None)
            except ElementTree.ParseError:
                entry.update(root=None, state=None, reply=reply[:300])
        ran.append(entry)
        print(f"{label}: {entry.get('state')} {entry.get('caption') or ''}")
    with open(os.path.join(outdir, "runs.json"), "w", encoding="utf-8") as f:
        json.dump(ran, f, indent=1)
    host.close()
    return 0


def read_carrier(interface):
    try:
        with open(f"/sys/class/net/{interface}/carrier", encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return "unreadable"


def sequence_host(library, workdir, outdir, interface, device, tests):
    host = Host(library, workdir, outdir)
    if not host.ready:
        return 1
    host.command("id", "<id/>")
    ran = []
    for number, test in enumerate(tests, 1):
        carrier = read_carrier(interface)
        started = time.monotonic()
        reply = host.run_test(f"{number:02d}-{test}", device, test, retries=0)
        seconds = round(time.monotonic() - started, 1)
        try:
            result = ElementTree.fromstring(reply)
            error = result.find("error")
            state, caption = result.get("currentState"), (error.get("caption")
                                                          if error is not None else None)
        except ElementTree.ParseError:
            state, caption = None, None
        ran.append({"test": test, "carrier_before": carrier, "seconds": seconds,
                    "state": state, "error": caption})
        print(f"{test}: {state} in {seconds} s, carrier {carrier} before"
              + (f"; {caption}" if caption else ""))
    with open(os.path.join(outdir, "sequence.json"), "w", encoding="utf-8") as f:
        json.dump(ran, f, indent=1)
    host.close()
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "device-name":
        return device_name(argv[2], argv[3])
    if len(argv) == 8 and argv[1] == "removal-host":
        return removal_host(*argv[2:])
    if len(argv) == 6 and argv[1] == "runs-host":
        return runs_host(*argv[2:])
    if len(argv) == 7 and argv[1] == "hotplug-host":
        return hotplug_host(*argv[2:])
    if len(argv) >= 8 and argv[1] == "sequence-host":
        return sequence_host(*argv[2:7], argv[7:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
