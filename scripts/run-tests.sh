#!/usr/bin/env bash
# Builds and runs the whole test suite: every host test (tools and
# benchmarks built too) under AddressSanitizer and UndefinedBehaviorSanitizer,
# the 32-bit ARM build of the firmware tests under qemu-arm, and a short run
# of every fuzzer. First the firmware alone is built for 32-bit ARM without
# the simulated board, which fails when a driver reaches past the board
# binding. The plain host build (preset default) runs the same tests as the
# sanitizer build; pass --with-default to run it as well.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase line says how long the run has taken so far.
phase() { echo "== [$SECONDS s] $*"; }
./scripts/setup.sh
phase "firmware-armhf: configure and build (driver symbol check)"
cmake --preset firmware-armhf >/dev/null
cmake --build --preset firmware-armhf
presets="asan armhf fuzz"
if [ "${1:-}" = "--with-default" ]; then presets="default $presets"; fi
for preset in $presets; do
  phase "$preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  phase "$preset: tests"
  ctest --preset "$preset"
done
# The drivers as UEFI images in real firmware under qemu-system-arm, compared
# with bootsim boot of the same boards (the host build's bootsim).
host_build=asan
if [ "${1:-}" = "--with-default" ]; then host_build=default; fi
phase "uefi-arm: configure, build and boot under qemu-system-arm"
cmake --preset uefi-arm -DFW_HOST_TOOLS_DIR="$PWD/build/$host_build/Tools" >/dev/null
cmake --build --preset uefi-arm
ctest --preset uefi-arm
phase "all passed"
