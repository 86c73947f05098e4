#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the concurrency tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# Each stage's build tree is removed once its tests have passed, so that the run's disk use
# peaks at a few trees instead of all of them (a stage that fails keeps its tree to look
# into; the normal build stays). VOREX_KEEP_BUILD_TREES=1 keeps every tree.
export VOREX_KEEP_BUILD_TREES="${VOREX_KEEP_BUILD_TREES:-0}"
drop_tree() {
  [ "$VOREX_KEEP_BUILD_TREES" = 1 ] || rm -rf "$1"
}
echo "== disk space at the start:"; df -h . | tail -n 1
# A locale with a decimal comma, so that the C-locale number parsing is tested against one.
mkdir -p build/locales
if [ ! -d build/locales/de_DE.UTF-8 ]; then
  localedef -i de_DE -f UTF-8 build/locales/de_DE.UTF-8 >/dev/null 2>&1 || true
fi
export LOCPATH="$PWD/build/locales"
# Also for the test discovery that runs sanitized test programs during the build.
# print_suppressions=0: the tool's end-to-end tests compare what the programs they run
# write to standard error, where the statistics of a used suppression would land.
export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan_suppressions.txt":print_suppressions=0
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"
# The Python package's tests once more on their own, with Debian's Python, from the build tree.
./build/default/python-build/vorex_python_reference build/default/python_reference
PYTHONPATH="$PWD/build/default/python" VOREX_REFERENCE_DIR="$PWD/build/default/python_reference" \
  VOREX_CLI="$PWD/build/default/vorex" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:handle_sigfpe=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j"$jobs"
drop_tree build/asan
# ThreadSanitizer: only the programs labelled "concurrency" are built and run.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j"$jobs"
drop_tree build/tsan
# A bounded fuzz run of every reader from its seed corpus (half a minute per target;
# VOREX_FUZZ_SECONDS sets another bound).
bash fuzz/run_fuzzers.sh --jobs "$jobs" "${VOREX_FUZZ_SECONDS:-30}"
drop_tree build/fuzz
echo "== disk space before the Windows stage:"; df -h . | tail -n 1
# The Windows module, cross-built for 32-bit and 64-bit x86 and checked under Wine.
bash scripts/test-windows.sh
