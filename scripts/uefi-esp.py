#!/usr/bin/env python3
"""Moves a board's boot flash and NAND chip from a bootsim board directory
to the EFI system partition folder of a boot in real UEFI firmware, where
VirtBoard keeps them.

  uefi-esp.py flash-to-esp BOARD_DIR/bootflash.bin ESP/flash.bin
  uefi-esp.py nand-to-esp BOARD_DIR/nand.img ESP/nand.bin

bootsim keeps the 16 MiB boot flash whole in bootflash.bin; VirtBoard's
flash.bin holds only the 128 KiB erase blocks that are not erased:
"VFLASH01", their count, then each block's number and bytes. bootsim keeps
the NAND chip in nand.img (a 4 KiB header, then every page's data and
spare, bytes inverted so that holes read erased); VirtBoard's nand.bin
holds only the pages that are not erased: "VNAND002", raw page size,
pages per block, blocks, their count, then each page's number and raw
bytes. Both describe the board's 512 MiB chip (0xDC). The controller's ECC
bytes travel as they are; VirtBoard does not read them. Numbers are 32-bit
little-endian.
"""
import struct
import sys

FLASH_SIZE = 16 << 20
FLASH_BLOCK = 128 << 10
RAW_PAGE = 2048 + 64
PAGES_PER_BLOCK = 64
BLOCKS = 4096
SIM_HEADER = 4096
SIM_MAGIC = b"SIMNAND1"
INVERT = bytes(range(255, -1, -1))


def flash_to_esp(flash_path, out_path):
    flash = open(flash_path, "rb").read()
    if len(flash) != FLASH_SIZE:
        raise ValueError(f"{flash_path}: not a 16 MiB boot flash")
    erased = b"\xff" * FLASH_BLOCK
    blocks = [(n, flash[n * FLASH_BLOCK:(n + 1) * FLASH_BLOCK]) for n in range(FLASH_SIZE // FLASH_BLOCK)]
    stored = [(n, data) for n, data in blocks if data != erased]
    with open(out_path, "wb") as out:
        out.write(b"VFLASH01" + struct.pack("<I", len(stored)))
        for number, data in stored:
            out.write(struct.pack("<I", number) + data)


def nand_to_esp(image_path, out_path):
    stored = []
    with open(image_path, "rb") as image:
        if image.read(len(SIM_MAGIC)) != SIM_MAGIC:
            raise ValueError(f"{image_path} is not a bootsim NAND image")
        image.seek(0, 2)
        if image.tell() != SIM_HEADER + BLOCKS * PAGES_PER_BLOCK * RAW_PAGE:
            raise ValueError(f"{image_path}: not the board's 512 MiB chip (2048+64-byte pages, 64 a block)")
        image.seek(SIM_HEADER)
        for page in range(BLOCKS * PAGES_PER_BLOCK):
            data = image.read(RAW_PAGE)
            if data.count(0) != len(data):  # a hole is an erased page
                stored.append((page, data.translate(INVERT)))
    with open(out_path, "wb") as out:
        out.write(b"VNAND002" + struct.pack("<IIII", RAW_PAGE, PAGES_PER_BLOCK, BLOCKS, len(stored)))
        for page, raw in stored:
            out.write(struct.pack("<I", page) + raw)


def main(argv):
    commands = {"flash-to-esp": flash_to_esp, "nand-to-esp": nand_to_esp}
    if len(argv) != 4 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        commands[argv[1]](argv[2], argv[3])
    except (OSError, ValueError) as error:
        print(f"uefi-esp.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
