#!/usr/bin/env python3
"""Seeds that only the built component can make: saved components (object_stream) and the
hardware-summary library's PCI summaries (pci_summary), both on the fixture machines.

    tests/fuzz/make_seeds.py BUILD_DIR

Each case runs in a child process with its own sysroot, run mode and working directory, and loads
BUILD_DIR/liblanprobe.so (or libkorvex_dl.so) exactly as a host does.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
CORPUS = os.path.join(HERE, "corpus")


# The host callback: messages are not needed here, and no answer is given.
CALLBACK = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_char_p)
IGNORE_MESSAGE = CALLBACK(lambda message: None)


def save_component(build_dir, commands, target):
    component = ctypes.CDLL(os.path.join(build_dir, "liblanprobe.so"))
    component.ExecuteXMLCommand.restype = ctypes.c_void_p
    component.SetCallback.restype = ctypes.c_void_p
    component.Initialize(b"<init/>")
    component.SetCallback(IGNORE_MESSAGE)
    component.FreeLastSetCallbackResult()
    for command in commands:
        component.ExecuteXMLCommand(command.encode())
        component.FreeLastExecuteXMLCommandResult()
    component.Uninitialize(("<uninit persistentFilename='%s'/>" % target).encode())


def save_summary(build_dir, target):
    library = ctypes.CDLL(os.path.join(build_dir, "libkorvex_dl.so"))
    library.GetPCISummary.restype = ctypes.c_char_p
    with open(target, "wb") as out:
        out.write(library.GetPCISummary())
    library.FreeLastPCISummaryResult()


def run_case(build_dir, sysroot, factory, job):
    """Runs `job` (a function of the build directory) in a child with that machine and mode."""
    work = tempfile.mkdtemp(prefix="lanprobe-seeds-")
    try:
        if factory:
            with open(os.path.join(work, "diagconfig.xml"), "w") as config:
                config.write("<diagconfig><factory/></diagconfig>\n")
        environment = dict(os.environ, LANPROBE_SYSROOT=sysroot)
        subprocess.run([sys.executable, __file__, "--child", build_dir, job], cwd=work,
                       env=environment, check=True)
    finally:
        shutil.rmtree(work)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        build_dir, job = sys.argv[2], sys.argv[3]
        kind, target = job.split(":", 1)
        if kind == "summary":
            save_summary(build_dir, target)
        else:
            save_component(build_dir, kind.split("+") if kind else [], target)
        return
    build_dir = os.path.abspath(sys.argv[1])
    several = os.path.abspath(os.path.join(FIXTURES, "several"))
    empty = os.path.abspath(os.path.join(FIXTURES, "empty-sysroot"))  # none: no adapters
    saved = os.path.join(CORPUS, "object_stream")
    summaries = os.path.join(CORPUS, "pci_summary")
    os.makedirs(saved, exist_ok=True)
    os.makedirs(summaries, exist_ok=True)
    cases = [
        (empty, False, ":" + os.path.join(saved, "fresh.bin")),
        (several, False, "<id/>:" + os.path.join(saved, "identified.bin")),
        (several, True, "<id/>:" + os.path.join(saved, "identified_factory.bin")),
        (several, False, "summary:" + os.path.join(summaries, "several.xml")),
    ]
    for sysroot, factory, job in cases:
        run_case(build_dir, sysroot, factory, job)


if __name__ == "__main__":
    main()
