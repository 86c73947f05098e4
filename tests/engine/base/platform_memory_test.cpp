// Engine memory: the failure countdown that tests use to reach every allocation failure,
// and the count of live blocks that shows leaks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/base/platform.h"

namespace vorex {
namespace {

class PlatformMemory : public ::testing::Test {
  protected:
    void TearDown() override { setAllocationFailureAfter(0); }
};

TEST_F(PlatformMemory, CountsLiveBlocksAndAcceptsNull) {
    const uint32_t before = liveAllocationCount();
    void* a = allocateMemory(16);
    void* b = allocateMemory(0);  // a zero-byte block is still a block, not a failure
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(liveAllocationCount(), before + 2);
    freeMemory(a);
    freeMemory(nullptr);
    EXPECT_EQ(liveAllocationCount(), before + 1);
    freeMemory(b);
    EXPECT_EQ(liveAllocationCount(), before);
}

TEST_F(PlatformMemory, FailsFromTheArmedOrdinalOnUntilReset) {
    const uint32_t before = liveAllocationCount();
    setAllocationFailureAfter(3);
    void* first = allocateMemory(8);
    void* second = allocateMemory(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(allocateMemory(8), nullptr);  // the third
    EXPECT_EQ(allocateMemory(8), nullptr);  // and every one after it
    EXPECT_EQ(allocateMemory(1), nullptr);
    EXPECT_EQ(liveAllocationCount(), before + 2);  // failures are not counted as blocks
    setAllocationFailureAfter(0);
    void* third = allocateMemory(8);
    EXPECT_NE(third, nullptr);
    freeMemory(first);
    freeMemory(second);
    freeMemory(third);
    EXPECT_EQ(liveAllocationCount(), before);
}

TEST_F(PlatformMemory, OrdinalOneFailsTheNextAllocation) {
    setAllocationFailureAfter(1);
    EXPECT_EQ(allocateMemory(4), nullptr);
    setAllocationFailureAfter(0);
    void* block = allocateMemory(4);
    EXPECT_NE(block, nullptr);
    freeMemory(block);
}

// Allocations from several threads share one countdown: exactly ordinal - 1 succeed.
TEST_F(PlatformMemory, CountdownIsSharedByThreads) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    constexpr uint32_t kOrdinal = 501;
    const uint32_t before = liveAllocationCount();
    setAllocationFailureAfter(kOrdinal);
    std::vector<std::vector<void*>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&blocks, t] {
            for (int i = 0; i < kPerThread; ++i) {
                void* block = allocateMemory(32);
                if (block != nullptr) blocks[t].push_back(block);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    setAllocationFailureAfter(0);
    size_t succeeded = 0;
    for (const auto& list : blocks) succeeded += list.size();
    EXPECT_EQ(succeeded, kOrdinal - 1);
    EXPECT_EQ(liveAllocationCount(), before + kOrdinal - 1);
    for (const auto& list : blocks) {
        for (void* block : list) freeMemory(block);
    }
    EXPECT_EQ(liveAllocationCount(), before);
}

}  // namespace
}  // namespace vorex
