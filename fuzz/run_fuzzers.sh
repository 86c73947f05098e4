#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one for a bounded time from the seed corpus, then reports executions,
# corpus growth and crashes. See fuzz/README.md.
#
# Usage: fuzz/run_fuzzers.sh [options] [seconds]
#   seconds            time per target (default 60; 1800 with --release-check)
#   --release-check    long run per target (keeps going after crashes, 4 workers), then a
#                      coverage report; exit 1 on any crash
#   --keep-going       run in libFuzzer's fork mode and go on after each crash, so that one
#                      fault does not hide the others (executions then count all workers)
#   --workers N        parallel fork-mode workers with --keep-going (default 1)
#   --coverage         after the runs, build the coverage variant and report line coverage
#                      of the reader sources over the corpus
#   --targets "a b"    only these targets (default: every target that was built)
#   --build-dir DIR    build directory (default build/fuzz under the repository)
#   --jobs N           build jobs (default 8)
# Environment: CXX (default clang++-14, else clang++), LLVM_SUFFIX (default -14).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=""
release=0
coverage=0
keep_going=0
workers=""
targets=""
build="$root/build/fuzz"
jobs=8
while [ $# -gt 0 ]; do
  case "$1" in
    --release-check) release=1; coverage=1; keep_going=1 ;;
    --keep-going) keep_going=1 ;;
    --workers) workers="$2"; shift ;;
    --coverage) coverage=1 ;;
    --targets) targets="$2"; shift ;;
    --build-dir) build="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *[!0-9]*|"") echo "unknown argument: $1" >&2; exit 2 ;;
    *) seconds="$1" ;;
  esac
  shift
done
[ -n "$seconds" ] || { [ "$release" = 1 ] && seconds=1800 || seconds=60; }
[ -n "$workers" ] || { [ "$release" = 1 ] && workers=4 || workers=1; }
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

cxx="${CXX:-}"
if [ -z "$cxx" ]; then
  if command -v clang++-14 >/dev/null; then cxx=clang++-14; else cxx=clang++; fi
fi
suffix="${LLVM_SUFFIX:--14}"
profdata="llvm-profdata$suffix"; command -v "$profdata" >/dev/null || profdata=llvm-profdata
llvmcov="llvm-cov$suffix"; command -v "$llvmcov" >/dev/null || llvmcov=llvm-cov

all_targets="csib_reader_fuzz load_csib_fuzz grid_fuzz datum_grid_file_fuzz data_stream_fuzz regression_file_fuzz rtcm_file_fuzz projection_shift_grid_fuzz combined_projection_grid_fuzz definition_json_fuzz snake_grid_data_fuzz grid_import_fuzz"

configure_and_build() {  # dir, extra cmake arguments...
  local dir="$1"; shift
  cmake -S "$root/fuzz" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
  cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -40 "$dir.build.log" >&2; exit 1; }
}

mkdir -p "$build"
echo "== building the fuzz targets in $build"
configure_and_build "$build"
seeds="$build/seeds"
rm -rf "$seeds"
"$build/make_seed_corpus" "$seeds"
# The data files the seed CSIBs name.
export VOREX_FUZZ_DATA_DIRECTORY="$seeds/data"

if [ -z "$targets" ]; then
  for t in $all_targets; do [ -x "$build/$t" ] && targets="$targets $t"; done
fi

dict_for() {
  case "$1" in csib_reader_fuzz|load_csib_fuzz|grid_fuzz|datum_grid_file_fuzz) echo "-dict=$root/fuzz/csib.dict" ;; esac
}

crashes=0
summary=()
for t in $targets; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts" "$seeds/$t"
  before=$(find "$artifacts" -type f | wc -l)
  stamp="$build/$t.stamp"
  touch "$stamp"
  log="$build/$t.log"
  echo "== $t: ${seconds}s"
  mode=()
  [ "$keep_going" = 1 ] && mode=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  start=$(date +%s)
  set +e
  # shellcheck disable=SC2046
  "$build/$t" "${mode[@]}" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2560 -max_len=4096 -artifact_prefix="$artifacts/" $(dict_for "$t") \
    "$corpus" "$seeds/$t" >"$log" 2>&1
  rc=$?
  set -e
  elapsed=$(( $(date +%s) - start ))
  if [ "$keep_going" = 1 ]; then
    # Fork mode: the last progress line "#<executions>: cov: ... exec/s <rate> ...".
    executed=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
  else
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  fi
  rate="?"
  [ -n "$executed" ] && [ "$elapsed" -gt 0 ] && rate=$((executed / elapsed))
  after=$(find "$artifacts" -type f | wc -l)
  found=$((after - before))
  if [ "$rc" -ne 0 ] || [ "$found" -gt 0 ]; then
    crashes=$((crashes + 1))
    echo "   CRASH after ${elapsed}s (exit $rc); artifacts in $artifacts; faults by place:"
    # Each new artifact (up to 50) replayed once: the sanitizer's report by source place, or
    # for a broken rule of the target (an abort) the target's check that failed.
    find "$artifacts" -type f -newer "$stamp" | sed -n 1,50p | while read -r artifact; do
      replay=$( (timeout 60 "$build/$t" "$artifact" 2>&1 || true) )
      place=$(grep -m1 -oE "[^ ]+:[0-9]+:[0-9]+: runtime error|ERROR: [A-Za-z]+Sanitizer: [a-z-]+" \
        <<<"$replay" || true)
      [ -n "$place" ] || place=$(grep -m1 -oE "in \(anonymous namespace\)::[A-Za-z]+" <<<"$replay" \
        | sed 's/^in (anonymous namespace)::/rule checked in /' || true)
      echo "${place:-no report on replay}"
    done | sed "s|$root/||" | sort | uniq -c | sort -rn | sed 's/^/     /'
  fi
  summary+=("$(printf '%-18s %12s execs in %4ss %8s/s  corpus %5s files  new artifacts %s' \
    "$t" "${executed:-?}" "$elapsed" "${rate:-?}" "$(find "$corpus" -type f | wc -l)" "$found")")
done

echo "== summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"

if [ "$coverage" = 1 ]; then
  covdir="$build-coverage"
  mkdir -p "$covdir"
  echo "== coverage build in $covdir"
  configure_and_build "$covdir" -DVOREX_FUZZ_COVERAGE=ON
  rm -f "$covdir"/*.profraw
  objects=()
  for t in $targets; do
    [ -x "$covdir/$t" ] || continue
    # Inputs in batches of 20, one process each: an input that breaks a rule of the target
    # (kept as an artifact of the fuzzing run) ends only its own batch's profile.
    find "$build/corpus/$t" "$seeds/$t" -type f -print0 \
      | (cd "$covdir" && LLVM_PROFILE_FILE="$covdir/$t.%p.profraw" xargs -0 -n 20 -P "$jobs" \
          "$covdir/$t" -runs=0 -artifact_prefix="$covdir/artifacts-" >"$covdir/$t.log" 2>&1) || true
    objects+=(-object "$covdir/$t")
  done
  "$profdata" merge -sparse "$covdir"/*.profraw -o "$covdir/fuzz.profdata"
  sources=()
  for f in engine/base/csib_reader.cpp engine/base/csib_fields.cpp \
           engine/base/coordinate_system_record.cpp engine/datum/*.cpp engine/site/*.cpp \
           engine/projection/transverse_mercator.cpp engine/grid/*.cpp \
           com/coordinate_transformer_impl.cpp; do
    [ -f "$root/$f" ] && sources+=("$root/$f")
  done
  echo "== line coverage of the reader sources over the corpus"
  "$llvmcov" report "${objects[@]:1}" -instr-profile="$covdir/fuzz.profdata" "${sources[@]}" \
    | sed "s|$root/||"
  "$llvmcov" show "${objects[@]:1}" -instr-profile="$covdir/fuzz.profdata" -format=html \
    -output-dir="$covdir/html" "${sources[@]}" >/dev/null 2>&1 || true
  echo "   annotated sources: $covdir/html/index.html"
fi

if [ "$crashes" -gt 0 ]; then
  echo "== $crashes target(s) crashed; reproduce with: <target> <artifact>"
  exit 1
fi
echo "== no crashes"
