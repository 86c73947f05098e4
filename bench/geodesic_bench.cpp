// Per-call cost of Vincenty's and Robbins' inverse and direct problems, and of
// GeographicLib's Geodesic on the same pairs when it is installed (a baseline only).
// Pairs: start latitudes and azimuths all round, lengths from 1 km to 1000 km (the range
// where both methods are meant to be used) and, for Vincenty, also long lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/geometry/geodesic_robbins.h"
#include "engine/geometry/geodesic_vincenty.h"

#ifdef VOREX_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.3142;

struct Pair {
    double lat1, lon1, az, s, lat2, lon2;  // radians, metres
};

// End points from Vincenty's direct problem, so that every method sees the same pairs.
std::vector<Pair> makePairs(bool longLines) {
    std::vector<Pair> pairs;
    const double shortLengths[] = {1e3, 10e3, 100e3, 1e6};
    const double longLengths[] = {3e6, 8e6, 15e6};
    for (double lat = -75.0; lat <= 75.0; lat += 15.0) {
        for (double az = 10.0; az < 360.0; az += 40.0) {
            for (double s :
                 longLines
                     ? std::vector<double>(std::begin(longLengths), std::end(longLengths))
                     : std::vector<double>(std::begin(shortLengths), std::end(shortLengths))) {
                Pair p{lat * kDeg, 0.3, az * kDeg, s, 0.0, 0.0};
                double back = 0;
                vorex::vincentyDirect(kA, kB, p.lat1, p.lon1, p.az, s, &p.lat2, &p.lon2, &back);
                pairs.push_back(p);
            }
        }
    }
    return pairs;
}

const std::vector<Pair>& pairsFor(int64_t longLines) {
    static const std::vector<Pair> shortPairs = makePairs(false);
    static const std::vector<Pair> longPairs = makePairs(true);
    return longLines ? longPairs : shortPairs;
}

void BM_VincentyInverse(benchmark::State& state) {
    const std::vector<Pair>& pairs = pairsFor(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double az12, az21, s;
        benchmark::DoNotOptimize(
            vorex::vincentyInverse(kA, kB, p.lat1, p.lon1, p.lat2, p.lon2, &az12, &az21, &s));
        benchmark::DoNotOptimize(s);
    }
}

void BM_VincentyDirect(benchmark::State& state) {
    const std::vector<Pair>& pairs = pairsFor(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double lat2, lon2, back;
        benchmark::DoNotOptimize(
            vorex::vincentyDirect(kA, kB, p.lat1, p.lon1, p.az, p.s, &lat2, &lon2, &back));
        benchmark::DoNotOptimize(lat2);
    }
}

void BM_RobbinsInverse(benchmark::State& state) {
    const std::vector<Pair>& pairs = pairsFor(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double az12, az21, s;
        vorex::robbinsInverse(p.lat1, p.lon1, p.lat2, p.lon2, kA, kB, &az12, &az21, &s);
        benchmark::DoNotOptimize(s);
    }
}

void BM_RobbinsDirect(benchmark::State& state) {
    const std::vector<Pair>& pairs = pairsFor(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double lat2, lon2;
        vorex::robbinsDirect(p.lat1, p.lon1, p.az, p.s, kA, kB, &lat2, &lon2);
        benchmark::DoNotOptimize(lat2);
    }
}

// A nearly antipodal pair: the iteration runs out and the fallback solves the line.
void BM_VincentyInverseAntipodalFallback(benchmark::State& state) {
    for (auto _ : state) {
        double az12, az21, s;
        benchmark::DoNotOptimize(vorex::vincentyInverseWithFallback(
            kA, kB, 10.0 * kDeg, 0.0, -10.1 * kDeg, 179.6 * kDeg, &az12, &az21, &s));
        benchmark::DoNotOptimize(s);
    }
}

// Nearly antipodal pairs all round: latitudes from -80 to 80 degrees against nearly the
// opposite latitude, longitude differences within a degree of 180 both ways. Most of them
// the iteration cannot solve, some it solves after many steps.
std::vector<Pair> makeAntipodalPairs() {
    std::vector<Pair> pairs;
    for (int i = 0; i < 1024; ++i) {
        const double lat1 = -80.0 + 160.0 * ((i * 389) % 1024) / 1024.0;
        const double lat2 = -lat1 + (((i * 37) % 61) - 30) * 0.02;
        const double dLon = ((i % 2) ? -1.0 : 1.0) * (179.0 + ((i * 113) % 101) / 100.0);
        pairs.push_back(Pair{lat1 * kDeg, 0.1, 0.0, 0.0, lat2 * kDeg, 0.1 + dLon * kDeg});
    }
    return pairs;
}

const std::vector<Pair>& antipodalPairs() {
    static const std::vector<Pair> pairs = makeAntipodalPairs();
    return pairs;
}

void BM_VincentyInverseAntipodalSweep(benchmark::State& state) {
    const std::vector<Pair>& pairs = antipodalPairs();
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double az12, az21, s;
        benchmark::DoNotOptimize(vorex::vincentyInverseWithFallback(kA, kB, p.lat1, p.lon1, p.lat2,
                                                                    p.lon2, &az12, &az21, &s));
        benchmark::DoNotOptimize(s);
    }
}

BENCHMARK(BM_VincentyInverse)->Arg(0)->Arg(1);
BENCHMARK(BM_VincentyDirect)->Arg(0)->Arg(1);
BENCHMARK(BM_RobbinsInverse)->Arg(0);
BENCHMARK(BM_RobbinsDirect)->Arg(0);
BENCHMARK(BM_VincentyInverseAntipodalFallback);
BENCHMARK(BM_VincentyInverseAntipodalSweep);

#ifdef VOREX_HAVE_GEOGRAPHICLIB
const GeographicLib::Geodesic& oracle() {
    static const GeographicLib::Geodesic geodesic(kA, (kA - kB) / kA);
    return geodesic;
}

void BM_GeographicLibInverse(benchmark::State& state) {
    const std::vector<Pair>& pairs = pairsFor(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double s, az1, az2;
        oracle().Inverse(p.lat1 / kDeg, p.lon1 / kDeg, p.lat2 / kDeg, p.lon2 / kDeg, s, az1, az2);
        benchmark::DoNotOptimize(s);
    }
}

void BM_GeographicLibDirect(benchmark::State& state) {
    const std::vector<Pair>& pairs = pairsFor(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double lat2, lon2, az2;
        oracle().Direct(p.lat1 / kDeg, p.lon1 / kDeg, p.az / kDeg, p.s, lat2, lon2, az2);
        benchmark::DoNotOptimize(lat2);
    }
}

void BM_GeographicLibInverseAntipodal(benchmark::State& state) {
    for (auto _ : state) {
        double s, az1, az2;
        oracle().Inverse(10.0, 0.0, -10.1, 179.6, s, az1, az2);
        benchmark::DoNotOptimize(s);
    }
}

void BM_GeographicLibInverseAntipodalSweep(benchmark::State& state) {
    const std::vector<Pair>& pairs = antipodalPairs();
    size_t i = 0;
    for (auto _ : state) {
        const Pair& p = pairs[i++ % pairs.size()];
        double s, az1, az2;
        oracle().Inverse(p.lat1 / kDeg, p.lon1 / kDeg, p.lat2 / kDeg, p.lon2 / kDeg, s, az1, az2);
        benchmark::DoNotOptimize(s);
    }
}

BENCHMARK(BM_GeographicLibInverse)->Arg(0)->Arg(1);
BENCHMARK(BM_GeographicLibDirect)->Arg(0)->Arg(1);
BENCHMARK(BM_GeographicLibInverseAntipodal);
BENCHMARK(BM_GeographicLibInverseAntipodalSweep);
#endif

}  // namespace

BENCHMARK_MAIN();
