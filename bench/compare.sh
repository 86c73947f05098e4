#!/bin/sh
# Runs every benchmark that has a peer in the same binary (PROJ or GeographicLib) and prints
# one table: our time, the peer's time and their ratio, each as best-of and median over the
# repetitions.
#
#   bench/compare.sh [BENCH_DIR [BEFORE_BENCH_DIR]]
#
# BENCH_DIR defaults to build/default/bench. With BEFORE_BENCH_DIR (the bench directory of
# an earlier build) each program of both builds is run in turn, one after the other, and
# the table gains the earlier ratio beside the current one. REPETITIONS (default 5) sets
# the repetitions per benchmark.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-"$here/../build/default/bench"}
before=${2:-}
repetitions=${REPETITIONS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs="lambert_conformal_conic_bench mercator_bench polar_stereographic_bench
hotine_oblique_mercator_bench core_conversion_bench grid_bench geodesic_bench"

run() {  # run PROGRAM_PATH OUTPUT_JSON
    if [ -x "$1" ]; then
        "$1" --benchmark_repetitions="$repetitions" --benchmark_format=json \
            --benchmark_out_format=json --benchmark_out="$2" >/dev/null 2>&1 || true
    fi
}

for program in $programs; do
    if [ -n "$before" ]; then run "$before/$program" "$work/before-$program.json"; fi
    run "$dir/$program" "$work/after-$program.json"
done

python3 - "$work" <<'EOF'
import glob, json, os, statistics, sys

work = sys.argv[1]
# (label, ours, peer)
pairs = [
    ("Lambert conformal conic forward", "BM_EngineLccForward", "BM_ProjLccForward"),
    ("Lambert conformal conic inverse", "BM_EngineLccInverse", "BM_ProjLccInverse"),
    ("Mercator forward", "BM_EngineMercatorForward", "BM_ProjMercatorForward"),
    ("Mercator inverse", "BM_EngineMercatorInverse", "BM_ProjMercatorInverse"),
    ("Polar stereographic forward", "BM_PolarStereographicForward", "BM_ProjUpsForward"),
    ("Polar stereographic inverse", "BM_PolarStereographicInverse", "BM_ProjUpsInverse"),
    ("Oblique stereographic forward", "BM_ObliqueStereographicForward", "BM_ProjStereForward"),
    ("Oblique stereographic inverse", "BM_ObliqueStereographicInverse", "BM_ProjStereInverse"),
    ("Hotine forward", "BM_EngineHotineForward", "BM_ProjOmercForward"),
    ("Hotine inverse", "BM_EngineHotineInverse", "BM_ProjOmercInverse"),
    ("WGS-84 LLH -> orientated NEH", "BM_EngineWgs84ToOrientated", "BM_ProjWgs84ToGrid"),
    ("orientated NEH -> WGS-84 LLH", "BM_EngineOrientatedToWgs84", "BM_ProjGridToWgs84"),
    ("EGM96 separation, along a track", "BM_GeoidEngineTrack", "BM_GeoidProjVgridshiftTrack"),
    ("EGM96 separation, jumping", "BM_GeoidEngineAnywhere", "BM_GeoidProjVgridshiftAnywhere"),
    ("NTF shift grid, local -> WGS-84", "BM_NtfShiftEngineLocalToWgs84", "BM_NtfShiftProjForward"),
    ("NTF shift grid, WGS-84 -> local", "BM_NtfShiftEngineWgs84ToLocal", "BM_NtfShiftProjInverse"),
    ("Vincenty inverse, antipodal fallback", "BM_VincentyInverseAntipodalFallback",
     "BM_GeographicLibInverseAntipodal"),
    ("Vincenty inverse, antipodal sweep", "BM_VincentyInverseAntipodalSweep",
     "BM_GeographicLibInverseAntipodalSweep"),
]

def load(prefix):
    times = {}
    for path in glob.glob(os.path.join(work, prefix + "-*.json")):
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            times.setdefault(b["run_name"], []).append(b["cpu_time"] * scale)
    return times

def summary(times, name):
    values = times.get(name)
    return (min(values), statistics.median(values)) if values else None

after, before = load("after"), load("before")
header = "%-38s %10s %10s %7s %7s" % ("path", "ours ns", "peer ns", "best", "median")
if before:
    header += " %14s" % "before best/med"
print(header)
for label, ours, peer in pairs:
    a, p = summary(after, ours), summary(after, peer)
    if a is None or p is None:
        continue
    line = "%-38s %10.1f %10.1f %7.2f %7.2f" % (label, a[1], p[1], a[0] / p[0], a[1] / p[1])
    if before:
        ab, pb = summary(before, ours), summary(before, peer)
        if ab is not None and pb is not None:
            line += "    %5.2f/%5.2f" % (ab[0] / pb[0], ab[1] / pb[1])
    print(line)
EOF
