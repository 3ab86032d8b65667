#!/usr/bin/env python3
"""The image check of the uefi-arm build (cmake/UefiPeImage.py) on a built
driver image and on copies broken one way each: every broken copy must
fail with its own reason, the image itself must pass.

  UefiPeImageTest.py SCRIPT ELF IMAGE WORK_DIR
"""
import shutil
import struct
import subprocess
import sys


def patched(image, work, name, offset, fmt, value):
    path = f"{work}/{name}.efi"
    shutil.copy(image, path)
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(struct.pack(fmt, value))
    return path


def main(script, elf, image, work):
    data = open(image, "rb").read()
    pe, = struct.unpack_from("<I", data, 0x3C)
    optional = pe + 24
    cases = [
        ("the built image", image, None, 11),
        ("another machine", patched(image, work, "machine", pe + 4, "<H", 0x014C), "machine", 11),
        ("an application where a driver is due", image, "subsystem 11, not 10", 10),
        ("no relocation directory", patched(image, work, "noreloc", optional + 96 + 8 * 5 + 4, "<I", 0),
         "no base relocation directory", 11),
        ("a relocation directory beyond the image", patched(image, work, "farreloc", optional + 96 + 8 * 5, "<I",
                                                           0x7FFFFFF0), "outside the image", 11),
    ]
    failures = 0
    for what, path, reason, subsystem in cases:
        result = subprocess.run([sys.executable, script, "check", elf, path, "--subsystem", str(subsystem)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        ok = result.returncode == 0 if reason is None else result.returncode != 0 and reason in result.stdout
        print(f"{'ok' if ok else 'FAILED'}: {what}: exit {result.returncode} {result.stdout.strip()}")
        failures += not ok
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
