#!/usr/bin/env bash
# Installs the build tree into an empty temporary prefix, then builds the consumer project
# (tests/package/consumer) against it twice: with CMake's find_package(Vorex) (shared and
# static library) and with pkg-config (shared and static), and runs every program. Also
# checks that the tool, the in-process module and its runtime were installed and resolve,
# and that the installed Python package imports and converts.
#   consumer_test.sh <build dir> <cmake> <c++ compiler>
set -euo pipefail
build=$1
cmake=$2
cxx=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
echo "installed into an empty prefix:"
(cd "$prefix" && find . -type f | sort | sed 's/^/  /')

echo "== find_package(Vorex)"
"$cmake" -S "$here/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log"
"$cmake" --build "$work/cmake-build" >"$work/build.log"
"$work/cmake-build/vorex_consumer"
"$work/cmake-build/vorex_consumer_static"

echo "== pkg-config vorex"
pc=$(dirname "$(find "$prefix" -name vorex.pc | head -n 1)")
export PKG_CONFIG_PATH=$pc
libdir=$(pkg-config --variable=libdir vorex)
"$cxx" -std=c++17 "$here/consumer/main.cpp" $(pkg-config --cflags vorex) \
  $(pkg-config --libs vorex) -o "$work/pc_consumer"
LD_LIBRARY_PATH=$libdir "$work/pc_consumer"
"$cxx" -std=c++17 "$here/consumer/main.cpp" $(pkg-config --cflags vorex) \
  "$libdir/libvorex.a" $(pkg-config --libs-only-other --static vorex) -lpthread -ldl \
  -o "$work/pc_consumer_static"
"$work/pc_consumer_static"

echo "== the engine and the interface without the COM surface and its runtime"
# No symbol that the stand-in runtime or the COM surface defines is defined or referenced
# in the engine's library or in either installed library, and libvorex.so does not load
# the runtime.
strong() { nm "$@" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ && $3 !~ /^(_init|_fini|_edata|_end|__bss_start)$/ {print $3}'; }
strong -D --defined-only "$build/libvorex_com_runtime.so" >"$work/com.syms"
strong --defined-only "$build/libvorex_com.a" >>"$work/com.syms"
sort -u -o "$work/com.syms" "$work/com.syms"
test -s "$work/com.syms"
for file in "$build/libvorex_engine.a" "$libdir/libvorex.a" "$libdir/libvorex.so"; do
  found=$(nm "$file" 2>/dev/null | awk 'NF > 1 {print $NF}' | sort -u | comm -12 - "$work/com.syms")
  if [ -n "$found" ]; then
    echo "$file names symbols of the COM surface or its stand-in:"; echo "$found" | head; exit 1
  fi
done
if ldd "$libdir/libvorex.so" | grep -q vorex_com_runtime; then
  echo "libvorex.so loads the COM runtime"; exit 1
fi

echo "== tool, module and runtime"
test -x "$prefix/bin/vorex"
for lib in libVorex.so libvorex_com_runtime.so libvorex.so; do
  test -e "$libdir/$lib" || { echo "missing $lib"; exit 1; }
done
if ldd "$libdir/libVorex.so" | grep -q "not found"; then
  echo "libVorex.so does not resolve its runtime"; exit 1
fi
pydir=$(find "$prefix" -type d -name vorex -path "*dist-packages*" | head -n 1)
if [ -n "$pydir" ]; then
  echo "== Python package"
  PYTHONPATH=$(dirname "$pydir") PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import numpy as np, vorex
x, y, z, status = vorex.CoordinateSystem().convert("wgs84-llh", "wgs84-xyz", [0.0], [90.0], [100.0])
assert status[0] == 0 and abs(y[0] - 6378237.0) < 1e-6, (x, y, z, status)
print("vorex", vorex.__version__, "from", vorex.__file__)'
fi
echo "package test passed"
