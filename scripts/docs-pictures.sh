#!/usr/bin/env bash
# Makes the README's pictures in docs/ from real runs on a scratch board:
# bootsim mount (a transcript), bootsim flash (its output), a boot's
# timeline and a card's wear map (bootsim's own SVGs). Needs a default
# build, /dev/fuse, fio and fusermount3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
B=$root/build/default/Tools/bootsim/bootsim
C=$root/build/default/Tools/ccpack/ccpack
draw="python3 $root/scripts/terminal-svg.py"
work=$(mktemp -d /tmp/docs-pictures-XXXXXX)
trap 'fusermount3 -u -z "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

# A package with both BIOSes and FPGA logic, and a broken newer one.
seq 1 50000 > os.txt
$C make-bios --version "BASE V1.0" -o base.bin > /dev/null
$C make-bios --version "EXT V2.1" -o ext.bin > /dev/null
$C make-logic --version 7 -o logic.bin > /dev/null
$C build -o v1.cc rps/lzma=os.txt basebios=base.bin extbios=ext.bin member=logic.bin > /dev/null
$C build -o v2.cc --break member-crc:0x01000003 rps/lzma=os.txt > /dev/null
$B new board > /dev/null
sed -i 's/^nand_chip = .*/nand_chip = 0xF2/' board/board.txt   # a 64 MiB card: a small wear map

# The mount: a tree copied on, fio's verify, the card stopped, a boot.
mkdir -p mnt tree/etc tree/log
for i in $(seq 1 40); do seq 1 $((i * 50)) > tree/etc/conf$i.txt; done
seq 1 20000 > tree/log/boot.log
$B mount board mnt 2> mount.log &
until grep -q " $work/mnt " /proc/self/mountinfo; do sleep 0.05; done
{
  echo "\$ bootsim mount board /mnt/card &"
  sed "s|$work/||g; s|mnt|/mnt/card|g" mount.log
  echo "\$ cp v1.cc /mnt/card/ && cp -r tree /mnt/card/ && ls /mnt/card"
  cp v1.cc mnt/ && cp -r tree mnt/ && ls mnt | tr '\n' ' ' && echo
  echo "\$ df -h /mnt/card"
  df -h mnt | sed "s|$work/mnt|/mnt/card|"
  echo "\$ fio --name=card --filename=/mnt/card/fio.bin --size=1M --rw=randwrite --bs=4k --verify=crc32c | grep -E 'err=|WRITE|READ'"
  fio --name=card --filename=mnt/fio.bin --size=1M --rw=randwrite --bs=4k --verify=crc32c --ioengine=psync --verify_state_save=0 \
    | grep -E 'err=|WRITE:|READ:' | sed 's/^ *//'
  rm mnt/fio.bin
  echo "\$ fusermount3 -u /mnt/card"
  fusermount3 -u mnt
  wait
  tail -1 mount.log
  echo "\$ bootsim boot board --follow-resets 1 | tail -1"
  $B boot board --follow-resets 1 2> /dev/null | tail -1 | cut -c1-110
} > mount.txt
$draw "bootsim mount: the card as a file system" < mount.txt > "$root/docs/mount.svg"

$B flash board | sed "s|$work/||" > flash.txt
$draw "bootsim flash board" < flash.txt > "$root/docs/flash.svg"

# A first boot that tries a broken package on ofs1: first, then starts the
# card's: BIOSes written, a reset, the boot again.
$B new fresh > /dev/null
$B put fresh v1.cc cfcard:/v1.cc
$B put fresh v2.cc ofs1:/v2.cc
$B boot fresh --follow-resets 1 --timeline timeline.svg > /dev/null 2>&1
sed "s|$work/||" timeline.svg > "$root/docs/boot-timeline.svg"

# Wear: files written and removed again and again.
head -c 3M /dev/urandom > wear.bin
for i in $(seq 1 12); do $B put board wear.bin cfcard:/wear$((i % 3)).bin; done
$B health board --map wear.svg > /dev/null
sed "s|$work/||" wear.svg > "$root/docs/wear-map.svg"
echo "docs-pictures: docs/mount.svg docs/flash.svg docs/boot-timeline.svg docs/wear-map.svg"
