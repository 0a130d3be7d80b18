#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "host/iop.h"
#include "sim/kernel/briefLock.h"
#include "sim/kernel/tasks.h"

namespace sim {

// A thread that runs routines on requests, one at a time: in order, or shuffled by a seed.
class WorkQueue {
public:
    // Without a task name the routines run at interrupt level.
    WorkQueue(const char* taskName, std::optional<uint32_t> shuffleSeed);
    // Nothing may be queued any more.
    ~WorkQueue();

    // From any thread; never waits for the queue's own.
    void push(BufRoutine routine, buf* request);

    int taskId() const { return m_Task ? m_Task->id() : -1; }
    bool isCallingThread() const;

private:
    struct Job {
        BufRoutine routine;
        buf* request;
    };

    void run();
    bool takeJobs(std::vector<Job>& jobs);

    std::optional<Task> m_Task;
    std::optional<std::minstd_rand> m_Shuffler;
    alignas(64) BriefLock m_Lock;
    std::vector<Job> m_Jobs;
    std::atomic<bool> m_HasJobs = false;
    bool m_Stopping = false;
    std::condition_variable_any m_Wake;
    std::thread m_Thread;
};

}  // namespace sim
