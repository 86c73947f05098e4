// Threads kept for batches: starting a thread costs tens of microseconds (hundreds on some
// virtual machines), as much as converting thousands of points, so the threads a batch is
// split over are started once and then wait for the next batch.
//
// A batch hands the pool a job: a task to run on up to `wanted` pool threads at once. The
// calling thread runs its own share meanwhile, then finishes the job: runs not yet started
// are cancelled, and the call returns once every started run has returned. The task must be
// safe to run on several threads at once and must return at once when nothing is left to do
// (the batch's chunk counter is exhausted). Several callers may have jobs at the same time;
// each is finished whatever the pool does, since its caller can always do all the work.
//
// The threads wait on a pool that is never destroyed, so a batch during or after static
// destruction still finds it; a child process made by fork starts a pool of its own. On
// Windows, where a module could be unloaded under waiting threads, each batch starts its own
// threads.
#pragma once

#include <cstddef>

namespace vorex {

struct PoolJob {
    void (*task)(void* argument) = nullptr;
    void* argument = nullptr;
    size_t wanted = 0;  // runs still to be started on pool threads
    size_t active = 0;  // runs started and not yet returned
    bool finishing = false;
    PoolJob* next = nullptr;
    void* pool = nullptr;  // the pool the job was queued on
};

// Queues the job and makes sure that up to job->wanted threads exist (fewer when threads
// cannot be started: the caller's own run then does their share). false when the pool is not
// used (Windows, or no thread could be started): the caller runs everything itself and does
// not call finishPoolJob.
bool startPoolJob(PoolJob* job);
// Cancels the runs not yet started and waits for the started ones to return.
void finishPoolJob(PoolJob* job);

}  // namespace vorex
