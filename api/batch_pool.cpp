// The batch thread pool: one queue of jobs under one lock, threads that take a run of the
// first job still wanting one, and a pool per process (a fork's child makes a new one: the
// threads of the parent do not exist there, and its lock may have been held by one of them).
#include "api/batch_pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vorex {

#ifdef _WIN32

bool startPoolJob(PoolJob*) { return false; }
void finishPoolJob(PoolJob*) {}

#else

namespace {

// Pool threads at most; more helpers than this share the ones there are.
constexpr size_t kMaxPoolThreads = 256;

struct Pool {
    std::mutex lock;
    std::condition_variable work;  // a job wants runs
    std::condition_variable done;  // a finishing job's last run returned
    PoolJob* first = nullptr;
    PoolJob* last = nullptr;
    size_t threads = 0;
    pid_t process = 0;
};

// Takes the job out of the queue (under the lock).
void unlink(Pool* pool, PoolJob* job) {
    PoolJob* before = nullptr;
    for (PoolJob* j = pool->first; j != nullptr; before = j, j = j->next) {
        if (j != job) continue;
        if (before == nullptr) {
            pool->first = job->next;
        } else {
            before->next = job->next;
        }
        if (pool->last == job) pool->last = before;
        job->next = nullptr;
        return;
    }
}

void serve(Pool* pool) {
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        PoolJob* job = pool->first;
        if (job == nullptr) {
            pool->work.wait(hold);
            continue;
        }
        // Jobs in the queue always want a run: the last one taken leaves the queue.
        --job->wanted;
        ++job->active;
        if (job->wanted == 0) unlink(pool, job);
        hold.unlock();
        job->task(job->argument);
        hold.lock();
        // The caller waits for active to reach 0 before the job goes out of scope.
        if (--job->active == 0 && job->finishing) pool->done.notify_all();
    }
}

std::atomic<Pool*> gPool{nullptr};
std::mutex gPoolCreation;

// This process's pool; null when none can be made.
Pool* processPool() {
    const pid_t self = getpid();
    Pool* pool = gPool.load(std::memory_order_acquire);
    if (pool != nullptr && pool->process == self) return pool;
    std::lock_guard<std::mutex> hold(gPoolCreation);
    pool = gPool.load(std::memory_order_acquire);
    if (pool != nullptr && pool->process == self) return pool;
    // The old pool, if any, is a parent's: left as it is, never touched again.
    Pool* made = new (std::nothrow) Pool;
    if (made == nullptr) return nullptr;
    made->process = self;
    gPool.store(made, std::memory_order_release);
    return made;
}

}  // namespace

bool startPoolJob(PoolJob* job) {
    if (job->wanted == 0) return false;
    Pool* pool = processPool();
    if (pool == nullptr) return false;
    std::lock_guard<std::mutex> hold(pool->lock);
    const size_t want = job->wanted < kMaxPoolThreads ? job->wanted : kMaxPoolThreads;
    while (pool->threads < want) {
        try {
            std::thread(serve, pool).detach();
        } catch (...) {
            break;
        }
        ++pool->threads;
    }
    if (pool->threads == 0) return false;
    job->active = 0;
    job->finishing = false;
    job->next = nullptr;
    job->pool = pool;
    if (pool->last == nullptr) {
        pool->first = job;
    } else {
        pool->last->next = job;
    }
    pool->last = job;
    pool->work.notify_all();
    return true;
}

void finishPoolJob(PoolJob* job) {
    Pool* pool = static_cast<Pool*>(job->pool);
    std::unique_lock<std::mutex> hold(pool->lock);
    if (job->wanted > 0) {
        job->wanted = 0;
        unlink(pool, job);
    }
    job->finishing = true;
    pool->done.wait(hold, [job] { return job->active == 0; });
}

#endif

}  // namespace vorex
