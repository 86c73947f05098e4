// Running a batch of points over threads: one thread per kMinPointsPerThread points at most,
// the calling thread one of them, sharing the batch out in chunks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "api/batch_pool.h"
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
// all points is returned. The batch is cut into chunks of whole cache lines of every array
// (so that no two threads write into one line of an output or status array), several per
// thread, and each thread takes the next chunk nobody has taken: a thread slowed down, on a
// processor shared with other work, takes fewer chunks and the others do not wait long for
// it. The threads are the batch pool's (api/batch_pool.h) where there is one, else started
// for the batch; a thread that cannot be started leaves its chunks to the others.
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
    constexpr size_t kChunkAlignment = 64;
    constexpr size_t kChunksPerThread = 8;
    constexpr size_t kMinChunk = 1024;
    size_t chunk = count / (parts * kChunksPerThread);
    chunk = std::max(chunk - chunk % kChunkAlignment, kMinChunk);
    const size_t chunks = (count + chunk - 1) / chunk;
    std::atomic<size_t> next{0};
    auto work = [&]() -> size_t {
        size_t failed = 0;
        for (;;) {
            const size_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return failed;
            const size_t begin = c * chunk;
            failed += range(begin, std::min(count, begin + chunk));
        }
    };
    // Threads of the pool where there is one: no thread start per batch.
    std::atomic<size_t> helperFailures{0};
    auto helper = [&]() { helperFailures.fetch_add(work(), std::memory_order_relaxed); };
    PoolJob job;
    job.task = [](void* argument) { (*static_cast<decltype(helper)*>(argument))(); };
    job.argument = &helper;
    job.wanted = parts - 1;
    bool pooled = false;
    try {
        pooled = startPoolJob(&job);
    } catch (...) {
        pooled = false;
    }
    if (pooled) {
        const size_t own = work();
        finishPoolJob(&job);
        return own + helperFailures.load(std::memory_order_relaxed);
    }
    for (size_t part = 1; part < parts; ++part) {
        try {
            workers.emplace_back([&, part] { failures[part] = work(); });
        } catch (...) {
            break;
        }
    }
    failures[0] = work();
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
