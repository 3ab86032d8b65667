#!/usr/bin/env bash
# Installs, only when missing, what the build and tests need from Debian's packages.
set -euo pipefail

host_pkgs=(cmake ninja-build g++ pkg-config git libgtest-dev libgmock-dev libbenchmark-dev
           zlib1g-dev liblzma-dev libmbedtls-dev libcli11-dev libfmt-dev python3 clang libclang-rt-14-dev
           g++-arm-linux-gnueabihf qemu-user ncompress xz-utils
           pure-ftpd curl openssl qemu-system-arm qemu-efi-arm mtools dosfstools
           libfuse3-dev fuse3 fio stress-ng)
armhf_pkgs=(libc6-dev:armhf zlib1g-dev:armhf liblzma-dev:armhf libmbedtls-dev:armhf libgtest-dev:armhf libfmt-dev:armhf)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
is_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $SUDO dpkg --add-architecture armhf
    need_update=1
fi
for p in "${host_pkgs[@]}" "${armhf_pkgs[@]}"; do
    is_installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
    echo "setup: installing ${missing[*]:-(package lists only)}"
    $SUDO apt-get update -qq
    if [ ${#missing[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
fi

# The uefi-arm preset links UEFI images with gnu-efi's ARM start-up object
# and linker script. gnu-efi:armhf conflicts with the host's gnu-efi, so it
# is unpacked beside the build instead of being installed.
gnu_efi_dir="$(cd "$(dirname "$0")/.." && pwd)/build/gnu-efi-armhf"
if [ ! -f "$gnu_efi_dir/usr/lib/crt0-efi-arm.o" ] || [ ! -f "$gnu_efi_dir/usr/lib/elf_arm_efi.lds" ]; then
    echo "setup: unpacking gnu-efi:armhf into $gnu_efi_dir"
    download_dir="$(mktemp -d)"
    # apt's download user must be able to write the folder.
    chmod 777 "$download_dir"
    (cd "$download_dir" && apt-get download -qq gnu-efi:armhf 2>/dev/null || { $SUDO apt-get update -qq && apt-get download -qq gnu-efi:armhf; })
    mkdir -p "$gnu_efi_dir"
    dpkg -x "$download_dir"/gnu-efi_*_armhf.deb "$gnu_efi_dir"
    rm -rf "$download_dir"
fi
