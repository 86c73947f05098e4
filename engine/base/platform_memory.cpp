// Engine memory: the C heap behind allocateMemory/freeMemory, with a count of live blocks
// and an allocation-failure countdown for tests.
#include <atomic>
#include <cstdlib>

#include "engine/base/platform.h"

namespace vorex {

namespace {

// Allocations left until the failing one, that one included; negative when no failure is armed.
std::atomic<int64_t> gAllocationsUntilFailure{-1};
std::atomic<uint32_t> gLiveAllocations{0};

// True when the countdown says this allocation must fail.
bool takeFailureTurn() {
    int64_t left = gAllocationsUntilFailure.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left <= 1) return true;
        if (gAllocationsUntilFailure.compare_exchange_weak(left, left - 1,
                                                           std::memory_order_relaxed)) {
            return false;
        }
    }
    return false;
}

}  // namespace

void* allocateMemory(uint32_t size) {
    if (takeFailureTurn()) return nullptr;
    // A zero-byte request still yields a distinct block, so null always means failure.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) gLiveAllocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void freeMemory(void* pointer) {
    if (pointer == nullptr) return;
    gLiveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(pointer);
}

void setAllocationFailureAfter(uint32_t ordinal) {
    gAllocationsUntilFailure.store(ordinal == 0 ? -1 : static_cast<int64_t>(ordinal),
                                   std::memory_order_relaxed);
}

uint32_t liveAllocationCount() { return gLiveAllocations.load(std::memory_order_relaxed); }

}  // namespace vorex
