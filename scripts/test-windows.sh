#!/usr/bin/env bash
# Builds the Windows module (Vorex.dll, vorex.exe) for 32-bit and 64-bit x86 with the
# mingw-w64 cross compilers and runs its checks under Wine: registration with regsvr32
# (classes, type library, interface marshalling), a COM client, marshalling between
# apartments, the type library, the floating-point guard, and the table of conversion
# cases compared with a native build of the component (made with the host's g++ inside
# each Windows build tree). Installs the Debian packages it needs when they are missing;
# 32-bit Wine needs the i386 architecture, which is added first.
#
# A target's Wine prefix (half a gigabyte or more) is removed once its checks have passed,
# unless VOREX_KEEP_BUILD_TREES=1; the next run makes it afresh.
#
# VOREX_WINDOWS_BUILD_ROOT puts the two build trees (and their Wine prefixes) under another
# folder instead of build/windows-i686 and build/windows-x86_64.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ libcli11-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
          libwine-dev wine wine64 wine32:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  # The downloaded archives are not needed once installed.
  $SUDO apt-get clean
fi

jobs=$(nproc)
for target in windows-i686 windows-x86_64; do
  echo "== $target"
  if [ -n "${VOREX_WINDOWS_BUILD_ROOT:-}" ]; then
    dir="$VOREX_WINDOWS_BUILD_ROOT/$target"
    cmake --preset "$target" -B "$dir" >/dev/null
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure
  else
    dir=build/$target
    cmake --preset "$target" >/dev/null
    cmake --build --preset "$target" -j"$jobs"
    ctest --preset "$target"
  fi
  [ "${VOREX_KEEP_BUILD_TREES:-0}" = 1 ] || rm -rf "$dir/wineprefix"
done
