// Stand-in basics: interface identifiers, interlocked counters, critical sections, the mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "com_standin/com_standin.h"

namespace {

std::string guidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

TEST(Unknown, InterfaceIdentifiersAreTheSystemOnes) {
    EXPECT_EQ(guidText(IID_IUnknown), "00000000-0000-0000-C000-000000000046");
    EXPECT_EQ(guidText(IID_IClassFactory), "00000001-0000-0000-C000-000000000046");
    EXPECT_EQ(guidText(IID_IErrorInfo), "1CF2B120-547D-101B-8E65-08002B2BD119");
    EXPECT_EQ(guidText(IID_ICreateErrorInfo), "22F03340-547D-101B-8E65-08002B2BD119");
    EXPECT_EQ(guidText(IID_ISupportErrorInfo), "DF0B3D60-548F-101B-8E65-08002B2BD119");
    EXPECT_EQ(guidText(GUID_NULL), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(IsEqualGUID(IID_IUnknown, IID_IUnknown));
    EXPECT_FALSE(IsEqualGUID(IID_IUnknown, IID_IClassFactory));
}

TEST(Unknown, InterlockedCountersReturnTheNewValueUnderContention) {
    LONG volatile counter = 0;
    EXPECT_EQ(InterlockedIncrement(&counter), 1);
    EXPECT_EQ(InterlockedDecrement(&counter), 0);
    EXPECT_EQ(InterlockedDecrement(&counter), -1);
    counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Unknown, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // the owner may enter again
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    LeaveCriticalSection(&section);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "still held once";
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(entered);
    DeleteCriticalSection(&section);
}

TEST(Unknown, UnnamedMutexIsOwnedByOneThread) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);  // owner again

    DWORD otherWait = WAIT_FAILED;
    BOOL otherRelease = TRUE;
    std::thread([&] {
        otherWait = WaitForSingleObject(mutex, 10);
        otherRelease = ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease) << "only the owner releases";

    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));

    std::thread([&] {
        otherWait = WaitForSingleObject(mutex, INFINITE);
        otherRelease = ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);
    EXPECT_TRUE(otherRelease);
    EXPECT_TRUE(CloseHandle(mutex));
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"named"), nullptr);
}

TEST(Unknown, MutexSerialisesCounterUpdates) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                WaitForSingleObject(mutex, INFINITE);
                ++counter;
                ReleaseMutex(mutex);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    CloseHandle(mutex);
}

}  // namespace
