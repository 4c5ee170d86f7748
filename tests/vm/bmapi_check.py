#!/usr/bin/env python3
"""Calls the management library (libbmapi.so) directly for one interface and writes what it
answered, for the host to judge.

  bmapi_check.py LIBRARY INTERFACE OUT_JSON

Records: the handle, the physical NIC list (LANPROBE_SYSROOT decides which functions are
Broadcom), the driver and firmware records, the link record, the raw result code of every
diagnostic with its duration, and the interface's administrative state and addresses before
and after a suspend/resume and after the diagnostics (which run the driver's offline
self-test). Exit status 0 when every call could be made, whatever the codes.
"""

import ctypes
import json
import os
import socket
import subprocess
import sys
import time

# Record layouts (src/contracts/bmapi_abi.h, and the library's own fields).
NIC_INFO = {"size": 196, "version": 10, "line_speed": 84, "link_status": 92}
PHY_NIC = {"size": 64, "version": 14, "family": 8, "driver": 16, "driver_size": 32}
PHY_NIC_ENTRY = {"size": 420, "handle": 4, "vendor": 8, "device": 12, "address": 16,
                 "interface": 48}
FIRMWARE_INFO = {"size": 612, "version": 6, "firmware": 516, "pxe": 532, "text": 16}
ASF_TABLE = {"size": 1604, "revision": 1576}
# Each diagnostic as (label, export, extra argument or None).
DIAGNOSTICS = [
    ("registers", "BmapiTestControlRegistersEx", None),
    ("mii registers", "BmapiTestMIIRegistersEx", None),
    ("eeprom", "BmapiTestEEPROMEx", None),
    ("internal memory", "BmapiTestInternalMemoryEx", None),
    ("interrupt", "BmapiTestInterruptEx", None),
    ("mac loopback", "BmapiTestLoopBackEx", 0),
    ("phy loopback", "BmapiTestLoopBackEx", 1),
    ("external loopback", "BmapiTestLoopBackEx", 3),
    ("cpu", "BmapiTestCPUEx", None),
    ("asf", "BmapiTestASF", None),
    ("leds", "BmapiTestLEDsEx", 1),
]


def u32(buffer, offset):
    return int.from_bytes(bytes(buffer[offset:offset + 4]), "little")


def text(buffer, offset, size):
    raw = bytes(buffer[offset:offset + size])
    return raw.split(b"\0", 1)[0].decode("latin-1")


def record(size, version):
    buffer = ctypes.create_string_buffer(size)
    buffer[0:4] = version.to_bytes(4, "little")
    return buffer


def interface_state(interface):
    """Administrative state and addresses, as `ip` shows them."""
    done = subprocess.run(["ip", "-j", "address", "show", "dev", interface], capture_output=True,
                          text=True, timeout=20, check=False)
    try:
        entry = json.loads(done.stdout)[0]
    except (ValueError, IndexError):
        return {"error": (done.stdout + done.stderr).strip()[:200]}
    return {
        "admin_up": "UP" in entry.get("flags", []),
        "operstate": entry.get("operstate"),
        "addresses": sorted(f"{a.get('family')} {a.get('local')}/{a.get('prefixlen')}"
                            for a in entry.get("addr_info", [])),
    }


def wait_for_carrier(interface, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(f"/sys/class/net/{interface}/carrier", encoding="ascii") as f:
                if f.read().strip() == "1":
                    return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


def bind(library):
    handle_fn = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_uint32)
    word_fn = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint16)
    record_fn = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p)
    calls = {}
    for name, kind in [("BmapiInitialize", None), ("BmapiUninitialize", None),
                       ("BmapiInitDiag", handle_fn), ("BmapiUnInitDiag", handle_fn),
                       ("BmapiSuspendDriverEx", handle_fn), ("BmapiResumeDriverEx", handle_fn),
                       ("BmapiGetPhyNic", record_fn), ("BmapiGetFirmwareInfo", record_fn),
                       ("BmapiGetBRCMNicInfoEx", record_fn), ("BmapiGetASFTable", record_fn),
                       ("BmapiTestLoopBackEx", word_fn), ("BmapiTestLEDsEx", word_fn)]:
        function = getattr(library, name)
        if kind is not None:
            function = kind((name, library))
        else:
            function.restype = ctypes.c_uint32
            function.argtypes = []
        calls[name] = function
    for _, name, argument in DIAGNOSTICS:
        if argument is None:
            calls[name] = handle_fn((name, library))
    library.BmapiGetHandleByServiceName.restype = ctypes.c_uint32
    library.BmapiGetHandleByServiceName.argtypes = [ctypes.c_char_p,
                                                   ctypes.POINTER(ctypes.c_uint32)]
    library.BmapiGetNumPhyNic.restype = ctypes.c_uint32
    library.BmapiGetNumPhyNic.argtypes = [ctypes.POINTER(ctypes.c_uint32)]
    library.BmapiGetAllPhyNic.restype = ctypes.c_uint32
    library.BmapiGetAllPhyNic.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    return calls


def check(library_path, interface):
    library = ctypes.CDLL(library_path)
    calls = bind(library)
    out = {"interface": interface, "sysroot": os.environ.get("LANPROBE_SYSROOT", "")}
    out["state_before"] = interface_state(interface)
    out["initialize"] = calls["BmapiInitialize"]()

    handle = ctypes.c_uint32(0)
    code = library.BmapiGetHandleByServiceName(interface.encode(), ctypes.byref(handle))
    out["handle"] = {"code": code, "handle": handle.value,
                     "ifindex": socket_index(interface)}
    h = handle.value

    count = ctypes.c_uint32(0)
    code = library.BmapiGetNumPhyNic(ctypes.byref(count))
    entries = []
    listed = ctypes.create_string_buffer(PHY_NIC_ENTRY["size"] * max(count.value, 1))
    list_code = library.BmapiGetAllPhyNic(listed, count.value)
    for i in range(count.value if list_code == 0 else 0):
        base = i * PHY_NIC_ENTRY["size"]
        entries.append({"handle": u32(listed, base + PHY_NIC_ENTRY["handle"]),
                        "vendor": f"{u32(listed, base + PHY_NIC_ENTRY['vendor']):04x}",
                        "device": f"{u32(listed, base + PHY_NIC_ENTRY['device']):04x}",
                        "address": text(listed, base + PHY_NIC_ENTRY["address"], 32),
                        "interface": text(listed, base + PHY_NIC_ENTRY["interface"], 16)})
    out["phy_nics"] = {"count_code": code, "count": count.value, "list_code": list_code,
                       "entries": entries}

    buffer = record(PHY_NIC["size"], PHY_NIC["version"])
    code = calls["BmapiGetPhyNic"](h, buffer)
    out["phy_nic"] = {"code": code, "family": u32(buffer, PHY_NIC["family"]),
                      "driver": text(buffer, PHY_NIC["driver"], PHY_NIC["driver_size"])}
    buffer = record(FIRMWARE_INFO["size"], FIRMWARE_INFO["version"])
    code = calls["BmapiGetFirmwareInfo"](h, buffer)
    out["firmware"] = {"code": code,
                       "firmware": text(buffer, FIRMWARE_INFO["firmware"], FIRMWARE_INFO["text"]),
                       "pxe": text(buffer, FIRMWARE_INFO["pxe"], FIRMWARE_INFO["text"])}
    buffer = ctypes.create_string_buffer(ASF_TABLE["size"])
    code = calls["BmapiGetASFTable"](h, buffer)
    out["asf_table"] = {"code": code, "revision": text(buffer, ASF_TABLE["revision"], 28)}
    buffer = record(NIC_INFO["size"], NIC_INFO["version"])
    code = calls["BmapiGetBRCMNicInfoEx"](h, buffer)
    out["nic_info"] = {"code": code, "link_status": u32(buffer, NIC_INFO["link_status"]),
                       "line_speed": u32(buffer, NIC_INFO["line_speed"])}

    out["init_diag"] = calls["BmapiInitDiag"](h)
    out["suspend"] = calls["BmapiSuspendDriverEx"](h)
    out["state_suspended"] = interface_state(interface)
    out["resume"] = calls["BmapiResumeDriverEx"](h)
    out["state_resumed"] = interface_state(interface)

    results = {}
    for label, name, argument in DIAGNOSTICS:
        started = time.monotonic()
        code = calls[name](h) if argument is None else calls[name](h, argument)
        results[label] = {"call": name + ("" if argument is None else f"(h, {argument})"),
                          "code": code, "seconds": round(time.monotonic() - started, 2)}
    out["diagnostics"] = results
    out["state_after_diagnostics"] = interface_state(interface)
    out["uninit_diag"] = calls["BmapiUnInitDiag"](h)
    out["uninitialize"] = calls["BmapiUninitialize"]()
    # The offline self-test drops the link for a moment; the state once it is back.
    out["carrier_back"] = wait_for_carrier(interface, 30)
    out["state_settled"] = interface_state(interface)
    return out


def socket_index(interface):
    try:
        return socket.if_nametoindex(interface)
    except OSError:
        return None


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    result = check(argv[1], argv[2])
    with open(argv[3], "w", encoding="utf-8") as f:
        json.dump(result, f, indent=2, sort_keys=True)
    print(json.dumps(result, indent=2, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
