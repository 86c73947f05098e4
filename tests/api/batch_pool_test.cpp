// The batch thread pool: every run a job asks for is either made or cancelled and the finish
// waits for the ones made; callers with jobs at once are all served; a child made by fork
// (where the parent's threads do not exist) converts and ends by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "api/batch_pool.h"
#include "com/coordinate_system_fixtures.h"
#include "vorex/vorex.h"

namespace {

struct Counter {
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
};

void countRun(void* argument) {
    Counter* c = static_cast<Counter*>(argument);
    const int now = c->inside.fetch_add(1) + 1;
    int most = c->mostInside.load();
    while (now > most && !c->mostInside.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    c->runs.fetch_add(1);
    c->inside.fetch_sub(1);
}

TEST(BatchPool, RunsAreMadeOrCancelledAndTheFinishWaitsForTheMadeOnes) {
    for (size_t wanted : {1u, 3u, 7u}) {
        Counter c;
        vorex::PoolJob job;
        job.task = countRun;
        job.argument = &c;
        job.wanted = wanted;
        ASSERT_TRUE(vorex::startPoolJob(&job));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        vorex::finishPoolJob(&job);
        // Finished: nothing runs any more, and nothing starts later.
        EXPECT_EQ(0, c.inside.load());
        const int runs = c.runs.load();
        EXPECT_LE(runs, static_cast<int>(wanted));
        EXPECT_GE(runs, 1) << wanted;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(runs, c.runs.load());
    }
    // Finished at once: the runs not yet made are cancelled, the call still returns.
    Counter c;
    vorex::PoolJob job;
    job.task = countRun;
    job.argument = &c;
    job.wanted = 200;
    ASSERT_TRUE(vorex::startPoolJob(&job));
    vorex::finishPoolJob(&job);
    EXPECT_EQ(0, c.inside.load());
    EXPECT_LE(c.runs.load(), 200);
}

// WGS-84 points over the fixtures' area.
void points(size_t n, std::vector<double>* x, std::vector<double>* y, std::vector<double>* z) {
    for (size_t i = 0; i < n; ++i) {
        x->push_back(41.0 + 10.0 * static_cast<double>(i % 97) / 97.0);
        y->push_back(6.0 + 9.0 * static_cast<double>(i % 89) / 89.0);
        z->push_back(100.0 + static_cast<double>(i % 13));
    }
}

bool convertsAlike(const vorex::CoordinateSystem& cs, unsigned threads) {
    const size_t n = 5 * vorex::kMinPointsPerThread;
    std::vector<double> x, y, z;
    points(n, &x, &y, &z);
    std::vector<double> a(3 * n), b(3 * n);
    std::vector<int32_t> sa(n), sb(n);
    const auto from = vorex::CoordinateType::Wgs84Llh, to = vorex::CoordinateType::OrientatedNeh;
    cs.convert(from, to, n, x.data(), y.data(), z.data(), a.data(), a.data() + n,
               a.data() + 2 * n, sa.data(), {vorex::AngleUnit::Degrees, 1});
    cs.convert(from, to, n, x.data(), y.data(), z.data(), b.data(), b.data() + n,
               b.data() + 2 * n, sb.data(), {vorex::AngleUnit::Degrees, threads});
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0 && sa == sb;
}

TEST(BatchPool, CallersWithJobsAtOnceAreAllServed) {
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(3);
    const vorex::CoordinateSystem cs = vorex::CoordinateSystem::fromCsib(csib.data(), csib.size());
    std::atomic<int> alike{0};
    std::vector<std::thread> callers;
    for (int k = 0; k < 4; ++k) {
        callers.emplace_back([&] {
            for (int round = 0; round < 3; ++round) alike += convertsAlike(cs, 4) ? 1 : 0;
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(12, alike.load());
}

TEST(BatchPool, AChildOfForkConvertsAndEndsByItself) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not start threads in a child of a threaded process";
#endif
    const std::vector<uint8_t> csib = system_fixtures::systemCsib(3);
    const vorex::CoordinateSystem cs = vorex::CoordinateSystem::fromCsib(csib.data(), csib.size());
    ASSERT_TRUE(convertsAlike(cs, 4));  // the parent's pool exists now
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(30);  // a wait for the parent's threads would hang: the alarm ends it
        _exit(convertsAlike(cs, 4) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not end by itself";
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(convertsAlike(cs, 4));
}

}  // namespace
