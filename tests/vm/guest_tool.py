#!/usr/bin/env python3
"""Helpers of the test machine's script (guest.sh).

  guest_tool.py device-name ID_REPLY MAC
      prints the component's name of the adapter with that MAC in an idResult document.
  guest_tool.py removal-host LIBRARY WORKDIR MAC OUTDIR GO_FILE READY_FILE
      a host process of the component: identifies, says READY_FILE, waits for GO_FILE (the
      adapter with MAC has been removed meanwhile), identifies again, runs linkTest on the
      removed adapter and on another one, and writes every reply and message to OUTDIR.
"""

import ctypes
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


def removal_host(library, workdir, mac, outdir, go_file, ready_file):
    os.makedirs(workdir, exist_ok=True)
    os.chdir(workdir)
    # Factory mode: the component offers tests only then. The folder is the run's own.
    with open("diagconfig.xml", "w", encoding="ascii") as f:
        f.write("<diagconfig><factory/></diagconfig>\n")

    component = ctypes.CDLL(library)
    component.Initialize.argtypes = [ctypes.c_char_p]
    component.IsInitialized.restype = ctypes.c_bool
    component.ExecuteXMLCommand.argtypes = [ctypes.c_char_p]
    component.ExecuteXMLCommand.restype = ctypes.c_char_p
    callback_type = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p)
    component.SetCallback.argtypes = [callback_type]
    component.SetCallback.restype = ctypes.c_char_p

    messages = open(os.path.join(outdir, "messages.log"), "w", encoding="utf-8")

    def on_message(message):
        messages.write(message.decode("utf-8", "replace") + "\n")
        messages.flush()
        return None

    callback = callback_type(on_message)
    component.Initialize(b'<init component="liblanprobe.so"/>')
    if not component.IsInitialized():
        print("the component did not initialize", file=sys.stderr)
        return 1
    component.SetCallback(callback)
    component.FreeLastSetCallbackResult()

    def command(name, xml):
        reply = component.ExecuteXMLCommand(xml.encode()) or b""
        component.FreeLastExecuteXMLCommandResult()
        text = reply.decode("utf-8", "replace")
        with open(os.path.join(outdir, name + ".xml"), "w", encoding="utf-8") as f:
            f.write(text)
        return text

    first = command("id-before", "<id/>")
    removed = device_with_mac(first, mac)
    other = next((d for d in ElementTree.fromstring(first).iter("device") if d is not removed),
                 None)
    with open(ready_file, "w", encoding="ascii") as f:
        f.write("ready\n")
    if not wait_for_file(go_file, 120):
        print("the adapter was not removed in time", file=sys.stderr)
        return 1
    command("id-after", "<id/>")
    if removed is not None:
        command("run-removed", '<runTest device="%s" test="linkTest" component="liblanprobe.so"/>'
                % removed.get("name"))
    if other is not None:
        command("run-other", '<runTest device="%s" test="MACaddrVerifyTest" '
                'component="liblanprobe.so"/>' % other.get("name"))
    command("id-again", "<id/>")
    component.Uninitialize(None)
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "device-name":
        return device_name(argv[2], argv[3])
    if len(argv) == 8 and argv[1] == "removal-host":
        return removal_host(*argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
