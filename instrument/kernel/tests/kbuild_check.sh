#!/usr/bin/env bash
# kbuild_check.sh KERNEL_BUILD_DIR COPY_DIR MODULE_DIR COMMON_DIR
# Compiles one module with kbuild (W=1; its Kbuild file makes warnings errors) in a fresh copy, so the
# source tree stays clean. Exit 77 (SKIPPED) when there is nothing to compile against.
set -euo pipefail
kdir=$1 copy=$2 module=$3 common=$4

if [ -z "$kdir" ] || [ ! -f "$kdir/Makefile" ]; then
  echo "SKIPPED: no kernel build directory at '${kdir}' (install linux-headers-amd64)"
  exit 77
fi
if ! command -v make >/dev/null; then
  echo "SKIPPED: make is not installed"
  exit 77
fi
rm -rf "$copy"
mkdir -p "$copy"
cp "$module"/Kbuild "$module"/*.c "$module"/*.h "$common"/*.c "$common"/*.h "$copy"/
exec make -C "$kdir" M="$copy" modules W=1
