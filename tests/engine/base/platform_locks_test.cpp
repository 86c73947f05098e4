// Recursive locks: the owner may enter again; other threads wait until every entry is left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/base/platform.h"

namespace vorex {
namespace {

TEST(PlatformLocks, OwnerReentersAndOthersWaitForTheLastLeave) {
    PlatformLock* lock = createLock();
    ASSERT_NE(lock, nullptr);
    enterLock(lock);
    enterLock(lock);  // a plain mutex would dead-lock here

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        enterLock(lock);
        acquired = true;
        leaveLock(lock);
    });
    leaveLock(lock);
    // Still held once by this thread: the other thread must not get in.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    leaveLock(lock);
    other.join();
    EXPECT_TRUE(acquired.load());
    destroyLock(lock);
}

TEST(PlatformLocks, NullLockIsIgnored) {
    enterLock(nullptr);
    leaveLock(nullptr);
    destroyLock(nullptr);
}

TEST(PlatformLocks, CreationFailsWhenMemoryDoes) {
    const uint32_t before = liveAllocationCount();
    setAllocationFailureAfter(1);
    EXPECT_EQ(createLock(), nullptr);
    setAllocationFailureAfter(0);
    PlatformLock* lock = createLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(liveAllocationCount(), before + 1);  // locks come from engine memory
    destroyLock(lock);
    EXPECT_EQ(liveAllocationCount(), before);
}

}  // namespace
}  // namespace vorex
