#!/usr/bin/env python3
"""Boots packages with the drivers as UEFI images in real UEFI firmware
(scripts/uefi-run.sh: qemu-system-arm, AAVMF) and compares the console with
`bootsim boot` of the same board.

Each scenario stages a board with bootsim (packages put on ofs1: or the
card, the boot flash and NAND as the firmware left them), boots a copy of
it with bootsim and the board itself in UEFI firmware (uefi-run.sh --board),
and checks: every driver image loaded (SysTimer refusing cleanly: the
firmware has its own timer) and installed its protocol, the firmware's
console lines equal bootsim's (timing figures aside), the OS line names the
length bootsim started, and qemu stopped by itself in time.

  - sound: one sound package on ofs1 starts.
  - fall-back: a broken newer package on ofs1 fails its RPS check and the
    sound one on the card starts in the same boot.

Exit 77 (skipped) with the reason when qemu-system-arm, AAVMF, the link
route or the host tools are missing.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys
import time

SKIP = 77
DRIVER_IMAGES = ["VirtBoard", "NandCtl", "StorageInit", "FpgaLoad", "BootAgent"]
PROTOCOL_LINE = "RunBoot: protocols NAND found, kvfs found, tffs found, FPGA loader found, UET found, timer found"
ANSI = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]")
SHELL_IMAGE_LINE = re.compile(r"^Image '.*' (loaded at [0-9A-F]+ - Success|error in StartImage: .*)$")
OS_LINE = re.compile(r"^os: started, image (\d+) bytes$")
TIMING = [(re.compile(r"took time: \d+s"), "took time: Ns"),
          (re.compile(r"used 0x[0-9a-fA-F]+ \(ms\)"), "used 0xN (ms)")]
RUN_SECONDS = 90


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def normalized(lines):
    out = []
    for line in lines:
        for pattern, replacement in TIMING:
            line = pattern.sub(replacement, line)
        out.append(line)
    while out and out[-1] == "":
        out.pop()
    return out


def bootsim_console(text):
    """The firmware's console lines: everything before bootsim's report."""
    lines = text.replace("\r", "").split("\n")
    end = next((i for i, line in enumerate(lines) if line.startswith("bootsim:")), len(lines))
    return normalized(lines[:end])


def uefi_console(text):
    """The firmware's console lines of the qemu transcript: after the shell's
    startup.nsh countdown, without the shell's own lines and RunBoot's, up
    to the OS line."""
    text = ANSI.sub("", text.replace("\r", ""))
    start = text.rfind("any other key to continue.")
    lines = text[start:].split("\n")[1:] if start >= 0 else text.split("\n")
    console = []
    for line in lines:
        if OS_LINE.match(line):
            break
        if SHELL_IMAGE_LINE.match(line) or line.startswith("RunBoot: "):
            continue
        console.append(line)
    return normalized(console)


class Scenario:
    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.dir = os.path.join(args.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.board = os.path.join(self.dir, "board")
        self.failures = []

    def tool(self, name, *arguments):
        result = run([os.path.join(self.args.host_tools, name, name), *arguments])
        if result.returncode != 0:
            raise RuntimeError(f"{name} {' '.join(arguments)}: {result.stderr.decode()}")
        return result

    def package(self, name, *defects):
        path = os.path.join(self.dir, name)
        self.tool("ccpack", "build", "-o", path, *defects, f"rps/lzma={self.args.images}/Os/TestOs.bin")
        return path

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)

    def boot_both(self):
        simulated = os.path.join(self.dir, "board-bootsim")
        shutil.copytree(self.board, simulated)
        sim = run([os.path.join(self.args.host_tools, "bootsim", "bootsim"), "boot", simulated])
        sim_out = sim.stdout.decode(errors="replace")
        started = time.monotonic()
        uefi = run([os.path.join(self.args.root, "scripts", "uefi-run.sh"), "--no-build", "--timeout",
                    str(RUN_SECONDS), "--esp", os.path.join(self.dir, "esp"), "--board", self.board],
                   env=dict(os.environ, UEFI_IMAGES_DIR=self.args.images))
        seconds = time.monotonic() - started
        uefi_out = uefi.stdout.decode(errors="replace")
        with open(os.path.join(self.dir, "uefi-console.txt"), "w") as log:
            log.write(uefi_out + uefi.stderr.decode(errors="replace"))
        print(f"{self.name}: UEFI boot took {seconds:.1f} s (exit {uefi.returncode})")
        return sim_out, uefi.returncode, uefi_out

    def check(self, sim_out, uefi_status, uefi_out, package):
        outcome = re.search(r"^bootsim: outcome=os-started .*length=(\d+) .*package=(\S+) ", sim_out, re.M)
        self.expect(outcome is not None and outcome.group(2) == package,
                    f"bootsim starts {package}: {sim_out.splitlines()[-1] if sim_out else '(nothing)'}")
        self.expect(uefi_status == 0, f"qemu stopped by itself after the OS line (uefi-run.sh exit {uefi_status})")
        text = ANSI.sub("", uefi_out.replace("\r", ""))
        for image in DRIVER_IMAGES:
            self.expect(re.search(rf"^Image 'FS0:\\{image}\.efi' loaded at [0-9A-F]+ - Success$", text, re.M),
                        f"{image}.efi loaded")
        self.expect(re.search(r"^Image 'FS0:\\SysTimer\.efi' error in StartImage: Already started$", text, re.M),
                    "SysTimer.efi refused: the firmware has its timer")
        self.expect(PROTOCOL_LINE in text, "every driver's protocol installed")
        self.expect("Status=Success" in text, "UetRunBoot ran")
        self.expect("file is checked pass!" in text and "Uncompressing.....................................done"
                    in text, "the package was checked and applied")
        os_line = re.search(r"^os: started, image (\d+) bytes$", text, re.M)
        self.expect(os_line is not None and outcome is not None and os_line.group(1) == outcome.group(1),
                    "the OS line names the length bootsim started")
        expected, found = bootsim_console(sim_out), uefi_console(uefi_out)
        if expected != found:
            diff = "\n".join(difflib.unified_diff(expected, found, "bootsim boot", "UEFI firmware", lineterm=""))
            self.failures.append("the console lines differ:\n" + diff)
        for failure in self.failures:
            print(f"{self.name}: FAILED: {failure}")
        return not self.failures


def sound(args):
    s = Scenario(args, "sound")
    s.tool("bootsim", "new", s.board)
    s.tool("bootsim", "put", s.board, s.package("v1.cc"), "ofs1:/v1.cc")
    return s.check(*s.boot_both(), "ofs1:/v1.cc")


def fall_back(args):
    s = Scenario(args, "fall-back")
    s.tool("bootsim", "new", s.board)
    s.tool("bootsim", "put", s.board, s.package("v1.cc"), "cfcard:/v1.cc")
    s.tool("bootsim", "put", s.board, s.package("v2.cc", "--break", "member-crc:0x01000003"), "ofs1:/v2.cc")
    sim_out, status, uefi_out = s.boot_both()
    s.expect("Loading error in CRC checksum." in uefi_out, "the broken package fails its RPS check")
    return s.check(sim_out, status, uefi_out, "cfcard:/v1.cc")


def missing(args):
    reasons = [m for m in args.missing.split(";") if m]
    if shutil.which("qemu-system-arm") is None:
        reasons.append("qemu-system-arm (package qemu-system-arm)")
    for name in ("AAVMF32_CODE.fd", "AAVMF32_VARS.fd"):
        if not os.path.exists(os.path.join(args.aavmf, name)):
            reasons.append(f"{args.aavmf}/{name} (package qemu-efi-arm)")
    for tool in ("bootsim", "ccpack"):
        if not os.access(os.path.join(args.host_tools, tool, tool), os.X_OK):
            reasons.append(f"{tool} of the host build in {args.host_tools} (build the default preset first)")
    return reasons


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--images", required=True)
    parser.add_argument("--host-tools", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--aavmf", default="/usr/share/AAVMF")
    parser.add_argument("--missing", default="")
    args = parser.parse_args()
    reasons = missing(args)
    if reasons:
        print("UefiBootTest skipped: missing " + "; ".join(reasons))
        return SKIP
    # The two boots run side by side: each qemu takes one core.
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda scenario: scenario(args), [sound, fall_back]))
    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
