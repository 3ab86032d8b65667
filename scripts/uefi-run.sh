#!/usr/bin/env bash
# Boots the firmware's drivers as UEFI images in real UEFI firmware: qemu's
# virt machine (qemu-system-arm, 32-bit ARM) with Debian's AAVMF firmware.
# The EFI system partition is a folder holding the images, a startup.nsh that loads VirtBoard and the drivers in order
# and runs RunBoot (UetRunBoot, as the board's boot manager does), and the
# board's state: flash.bin, nand.bin and the folder ofs1 ("ofs1:"). The
# machine gets it as a FAT disk made from the folder (mtools), and what the
# run wrote goes back into the folder afterwards. (qemu's virtual FAT drive
# of a folder aborts qemu when a file it holds is written anew.)
# The run ends by itself: the started operating system powers the machine
# off, or startup.nsh does when no operating system started.
#
#   scripts/uefi-run.sh [--esp DIR] [--board DIR] [--keep] [--timeout SECONDS] [--no-build] [PACKAGE...]
#
# Without PACKAGE, --board or --keep the partition gets a fresh board with
# one package of the test operating system in ofs1 (built with ccpack).
# PACKAGE files go into ofs1 as they are named. --board DIR takes a bootsim
# board directory's boot flash, NAND chip and ofs1 files instead; --keep
# boots the partition's state as the last run left it. The console goes to
# stdout; the exit status is 0 when an operating system started and powered
# the machine off, 1 when the run ended without one, 124 on the time limit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
esp="$root/build/uefi-arm/esp"
board="" keep=0 build=1 timeout=120 packages=()
images="${UEFI_IMAGES_DIR:-$root/build/uefi-arm/Uefi}"
ccpack="${CCPACK:-$root/build/default/Tools/ccpack/ccpack}"
aavmf="${AAVMF_DIR:-/usr/share/AAVMF}"
while [ $# -gt 0 ]; do
  case "$1" in
    --esp) esp="$2"; shift 2 ;;
    --board) board="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --timeout) timeout="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "uefi-run.sh: unknown option $1" >&2; exit 64 ;;
    *) packages+=("$1"); shift ;;
  esac
done

if [ "$build" = 1 ]; then
  "$root/scripts/setup.sh"
  (cd "$root" && cmake --preset uefi-arm >/dev/null && cmake --build --preset uefi-arm >&2)
  if [ ${#packages[@]} = 0 ] && [ -z "$board" ] && [ "$keep" = 0 ]; then
    (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target ccpack >&2)
  fi
fi
for f in "$aavmf/AAVMF32_CODE.fd" "$aavmf/AAVMF32_VARS.fd"; do
  [ -f "$f" ] || { echo "uefi-run.sh: $f missing: install qemu-efi-arm (scripts/setup.sh)" >&2; exit 69; }
done
command -v qemu-system-arm >/dev/null || { echo "uefi-run.sh: qemu-system-arm missing (scripts/setup.sh)" >&2; exit 69; }

if [ "$keep" = 0 ]; then rm -rf "$esp"; fi
mkdir -p "$esp/ofs1"
for image in VirtBoard/VirtBoard.efi SysTimer.efi NandCtl.efi StorageInit.efi FpgaLoad.efi BootAgent.efi \
             RunBoot/RunBoot.efi; do
  cp "$images/$image" "$esp/"
done
if [ -n "$board" ]; then
  rm -rf "$esp/ofs1" "$esp/nand.bin" "$esp/flash.bin"
  mkdir -p "$esp/ofs1"
  if [ -f "$board/bootflash.bin" ]; then
    python3 "$root/scripts/uefi-esp.py" flash-to-esp "$board/bootflash.bin" "$esp/flash.bin"
  fi
  if [ -f "$board/nand.img" ]; then
    python3 "$root/scripts/uefi-esp.py" nand-to-esp "$board/nand.img" "$esp/nand.bin"
  fi
  if [ -d "$board/ofs1" ]; then cp -r "$board/ofs1/." "$esp/ofs1/"; fi
elif [ ${#packages[@]} = 0 ] && [ "$keep" = 0 ]; then
  "$ccpack" build -o "$esp/ofs1/os.cc" "rps/lzma=$images/Os/TestOs.bin" >/dev/null
fi
for package in ${packages[@]+"${packages[@]}"}; do cp "$package" "$esp/ofs1/"; done

# The shell runs startup.nsh from the partition: the board first, then the
# drivers in the board's order. SysTimer refuses to load where the firmware
# has its own timer (as here); the others go on without it.
printf '%s\r\n' '@echo -off' 'fs0:' 'load VirtBoard.efi' 'load SysTimer.efi' 'load NandCtl.efi' \
  'load StorageInit.efi' 'load FpgaLoad.efi' 'load BootAgent.efi' 'RunBoot.efi' 'reset -s' > "$esp/startup.nsh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
vars="$work/vars.fd" disk="$work/esp.img" log="$work/console.log"
cp "$aavmf/AAVMF32_VARS.fd" "$vars"
# The folder's size with room for what the run writes, in KiB.
size_kib=$(( $(du -sk "$esp" | cut -f1) + 65536 ))
mkfs.vfat -C -n ESP "$disk" "$size_kib" >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -i "$disk" -s -Q "$esp"/* ::/
set +e
# A key waiting on the console lets the shell run startup.nsh at once
# instead of counting down five seconds for it; the console's input then
# stays open, and quiet, for the run.
exec 3< <({ printf '\r'; exec sleep "$timeout"; } 2>/dev/null)
feeder=$!
timeout "$timeout" qemu-system-arm -M virt -cpu cortex-a15 -m 1024 -nographic -no-reboot -net none \
  -drive if=pflash,format=raw,readonly=on,file="$aavmf/AAVMF32_CODE.fd" \
  -drive if=pflash,format=raw,file="$vars" \
  -drive file="$disk",format=raw,media=disk <&3 | tee "$log"
status=${PIPESTATUS[0]}
kill "$feeder" 2>/dev/null
exec 3<&-
set -e
mcopy -i "$disk" -s -Q -n -o ::/\* "$esp"/
[ "$status" = 124 ] && { echo "uefi-run.sh: no end after $timeout s" >&2; exit 124; }
grep -q '^os: started, image [0-9]* bytes' "$log" && exit 0
exit 1
