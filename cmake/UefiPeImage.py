#!/usr/bin/env python3
"""PE32 images for 32-bit ARM UEFI firmware, made from the linked ELF.

  UefiPeImage.py finish ELF IMAGE   adds the base relocations to IMAGE
  UefiPeImage.py check ELF IMAGE --subsystem N

The ELF is linked as a shared object at address 0 behind a start-up object
whose head is a hand-built PE header (image base 0, the whole image one
section) and then copied out as a flat binary, so an RVA is an ELF address
and a file offset alike. `finish` turns the ELF's R_ARM_RELATIVE dynamic
relocations into PE base relocations (HIGHLOW) in a .reloc section at the
end, so that the firmware's loader relocates the image wherever it puts it.
`check` reads the image back the way a loader does and fails on a wrong
machine or subsystem, a missing or malformed relocation directory, and on
any symbol the ELF leaves unresolved.
"""
import struct
import sys

MACHINE_ARMTHUMB_MIXED = 0x01C2
PE32_MAGIC = 0x010B
DIR_BASERELOC = 5
REL_BASED_ABSOLUTE = 0
REL_BASED_HIGHLOW = 3
R_ARM_NONE = 0
R_ARM_RELATIVE = 23
SHT_REL = 9
SHT_DYNSYM = 11
SHN_UNDEF = 0
RELOC_SECTION_FLAGS = 0x42000040  # initialised data, discardable, readable
SUBSYSTEMS = {10: "EFI application", 11: "EFI boot-service driver"}


class ImageError(Exception):
    pass


def align(value, to):
    return (value + to - 1) // to * to


def elf_sections(elf):
    if elf[:4] != b"\x7fELF" or elf[4] != 1 or elf[5] != 1:
        raise ImageError("not a 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", elf, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x2E)
    sections = []
    for i in range(shnum):
        sections.append(struct.unpack_from("<IIIIIIIIII", elf, shoff + i * shentsize))
    names_offset = sections[shstrndx][4]

    def name(section):
        end = elf.index(b"\0", names_offset + section[0])
        return elf[names_offset + section[0]:end].decode()

    return [(name(s), s) for s in sections]


def dynamic_relocations(elf):
    """(offset, type, symbol index) of every dynamic relocation."""
    relocations = []
    for name, (_, stype, _, _, offset, size, _, _, _, entsize) in elf_sections(elf):
        if stype == SHT_REL and name.startswith(".rel."):
            for at in range(offset, offset + size, entsize):
                r_offset, r_info = struct.unpack_from("<II", elf, at)
                relocations.append((r_offset, r_info & 0xFF, r_info >> 8))
    return relocations


def unresolved_symbols(elf):
    sections = elf_sections(elf)
    names = []
    for name, (_, stype, _, _, offset, size, link, _, _, entsize) in sections:
        if stype != SHT_DYNSYM:
            continue
        strings = sections[link][1][4]
        for at in range(offset + entsize, offset + size, entsize):  # entry 0 is the null symbol
            st_name, _, _, _, _, st_shndx = struct.unpack_from("<IIIBBH", elf, at)
            if st_shndx == SHN_UNDEF:
                end = elf.index(b"\0", strings + st_name)
                names.append(elf[strings + st_name:end].decode())
    for offset, rtype, symbol in dynamic_relocations(elf):
        if rtype not in (R_ARM_NONE, R_ARM_RELATIVE):
            names.append(f"dynamic relocation type {rtype} at 0x{offset:x} (symbol {symbol})")
    return names


def pe_offsets(image):
    if image[:2] != b"MZ":
        raise ImageError("no MZ header")
    pe, = struct.unpack_from("<I", image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise ImageError("no PE signature")
    coff = pe + 4
    optional = coff + 20
    return coff, optional


def base_relocation_blocks(offsets):
    blocks = b""
    pages = {}
    for offset in sorted(offsets):
        pages.setdefault(offset & ~0xFFF, []).append(offset & 0xFFF)
    for page, entries in sorted(pages.items()):
        words = [(REL_BASED_HIGHLOW << 12) | e for e in entries]
        if len(words) % 2:
            words.append(REL_BASED_ABSOLUTE << 12)  # pads the block to a 32-bit multiple
        blocks += struct.pack("<II", page, 8 + 2 * len(words)) + struct.pack(f"<{len(words)}H", *words)
    return blocks


def finish(elf_path, image_path):
    elf = open(elf_path, "rb").read()
    image = bytearray(open(image_path, "rb").read())
    coff, optional = pe_offsets(image)
    sections_count, = struct.unpack_from("<H", image, coff + 2)
    optional_size, = struct.unpack_from("<H", image, coff + 16)
    section_alignment, file_alignment = struct.unpack_from("<II", image, optional + 32)
    size_of_image, = struct.unpack_from("<I", image, optional + 56)
    table = optional + optional_size
    entries = [bytes(image[table + 40 * i:table + 40 * (i + 1)]) for i in range(sections_count)]
    text = [e for e in entries if e[:8].rstrip(b"\0") == b".text"]
    if len(text) != 1 or not any(e[:8].rstrip(b"\0") == b".reloc" for e in entries):
        raise ImageError("the start-up header has no .text and .reloc sections")

    relative = [o for o, t, _ in dynamic_relocations(elf) if t == R_ARM_RELATIVE]
    if any(o + 4 > size_of_image for o in relative):
        raise ImageError("a relocation lies outside the image")
    if len(image) < size_of_image:
        image += bytes(size_of_image - len(image))
    del image[size_of_image:]
    blocks = base_relocation_blocks(relative) or struct.pack("<IIHH", 0, 12, 0, 0)
    reloc_rva = align(size_of_image, max(section_alignment, file_alignment))
    image += bytes(reloc_rva - len(image)) + blocks
    image += bytes(align(len(image), file_alignment) - len(image))

    reloc = bytearray(40)
    reloc[:8] = b".reloc\0\0"
    struct.pack_into("<IIII", reloc, 8, len(blocks), reloc_rva, align(len(blocks), file_alignment), reloc_rva)
    struct.pack_into("<I", reloc, 36, RELOC_SECTION_FLAGS)
    image[table:table + 80] = text[0] + bytes(reloc)  # in ascending address order
    struct.pack_into("<I", image, optional + 56, align(reloc_rva + len(blocks), section_alignment))
    struct.pack_into("<II", image, optional + 96 + 8 * DIR_BASERELOC, reloc_rva, len(blocks))
    open(image_path, "wb").write(image)


def check(elf_path, image_path, subsystem):
    problems = []
    unresolved = unresolved_symbols(open(elf_path, "rb").read())
    if unresolved:
        problems.append("unresolved: " + ", ".join(unresolved))
    image = open(image_path, "rb").read()
    coff, optional = pe_offsets(image)
    machine, = struct.unpack_from("<H", image, coff)
    if machine != MACHINE_ARMTHUMB_MIXED:
        problems.append(f"machine 0x{machine:04x}, not ARM/Thumb (0x{MACHINE_ARMTHUMB_MIXED:04x})")
    magic, = struct.unpack_from("<H", image, optional)
    if magic != PE32_MAGIC:
        problems.append(f"optional header magic 0x{magic:04x}, not PE32")
    found_subsystem, = struct.unpack_from("<H", image, optional + 68)
    if found_subsystem != subsystem:
        problems.append(f"subsystem {found_subsystem}, not {subsystem} ({SUBSYSTEMS.get(subsystem, '?')})")
    directories, = struct.unpack_from("<I", image, optional + 92)
    rva, size = struct.unpack_from("<II", image, optional + 96 + 8 * DIR_BASERELOC) if directories > DIR_BASERELOC \
        else (0, 0)
    size_of_image, = struct.unpack_from("<I", image, optional + 56)
    if size == 0:
        problems.append("no base relocation directory")
    elif rva + size > min(len(image), size_of_image):
        problems.append("the base relocation directory lies outside the image")
    else:
        at = rva
        while at < rva + size:
            page, block = struct.unpack_from("<II", image, at)
            if block < 8 or block % 4 or at + block > rva + size:
                problems.append(f"malformed relocation block at 0x{at:x}")
                break
            for entry in struct.unpack_from(f"<{(block - 8) // 2}H", image, at + 8):
                if entry >> 12 not in (REL_BASED_ABSOLUTE, REL_BASED_HIGHLOW):
                    problems.append(f"relocation type {entry >> 12} in the block at 0x{at:x}")
                elif entry >> 12 == REL_BASED_HIGHLOW and page + (entry & 0xFFF) + 4 > size_of_image:
                    problems.append(f"relocation at 0x{page + (entry & 0xFFF):x} outside the image")
            at += block
    if problems:
        raise ImageError("; ".join(problems))


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "finish":
            finish(argv[2], argv[3])
        elif len(argv) == 6 and argv[1] == "check" and argv[4] == "--subsystem":
            check(argv[2], argv[3], int(argv[5], 0))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (ImageError, OSError, struct.error, ValueError) as error:
        print(f"{argv[3] if len(argv) > 3 else ''}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
