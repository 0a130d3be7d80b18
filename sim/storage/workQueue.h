#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "host/iop.h"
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
    enum Place { First, Last };
    void push(Place place, BufRoutine routine, buf* request);

    int taskId() const { return m_Task ? m_Task->id() : -1; }
    bool isCallingThread() const;

private:
    struct Job {
        BufRoutine routine;
        buf* request;
    };

    void run();
    std::optional<Job> takeJob();

    std::optional<Task> m_Task;
    std::optional<std::minstd_rand> m_Shuffler;
    std::mutex m_Lock;
    std::deque<Job> m_Jobs;
    bool m_Stopping = false;
    std::condition_variable m_Wake;
    std::thread m_Thread;
};

}  // namespace sim
