// Running a batch of points over threads: the batch is cut into consecutive parts of about
// kMinPointsPerThread points or more, one per thread, the calling thread taking the first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "vorex/coordinate_system.h"

namespace vorex {

// Threads a batch of count points runs on when `threads` are asked (0: one per hardware
// thread).
inline size_t batchParts(size_t count, unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const size_t most = std::max<size_t>(1, count / kMinPointsPerThread);
    return std::min<size_t>(threads, most);
}

// range(begin, end) converts points begin .. end and returns how many failed; the sum over
// all parts is returned. A thread that cannot be started leaves its part to the caller.
template <class Range>
size_t runBatch(size_t count, unsigned threads, Range&& range) noexcept {
    if (count == 0) return 0;
    const size_t parts = batchParts(count, threads);
    if (parts <= 1) return range(size_t{0}, count);
    std::vector<size_t> failures;
    std::vector<std::thread> workers;
    try {
        failures.assign(parts, 0);
        workers.reserve(parts - 1);
    } catch (...) {
        return range(size_t{0}, count);
    }
    // Parts start at multiples of kPartAlignment points, so that no two threads write into
    // one cache line of an output or status array (parts are far longer than that).
    constexpr size_t kPartAlignment = 64;
    const size_t base = count / parts;
    const size_t extra = count % parts;
    auto begin = [&](size_t part) {
        if (part == parts) return count;
        const size_t at = part * base + std::min(part, extra);
        return at - at % kPartAlignment;
    };
    for (size_t part = 1; part < parts; ++part) {
        try {
            workers.emplace_back([&, part] { failures[part] = range(begin(part), begin(part + 1)); });
        } catch (...) {
            failures[part] = range(begin(part), begin(part + 1));
        }
    }
    failures[0] = range(size_t{0}, begin(1));
    for (std::thread& worker : workers) worker.join();
    size_t total = 0;
    for (size_t f : failures) total += f;
    return total;
}

// The same for a per-point operation point(i) returning its status; statuses go to
// status[i] when status is not null.
template <class Point>
size_t runPoints(size_t count, unsigned threads, int32_t* status, Point&& point) noexcept {
    return runBatch(count, threads, [&](size_t begin, size_t end) {
        size_t failed = 0;
        for (size_t i = begin; i < end; ++i) {
            const int32_t s = point(i);
            if (status != nullptr) status[i] = s;
            if (s != 0) ++failed;
        }
        return failed;
    });
}

}  // namespace vorex
