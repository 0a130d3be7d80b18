/*
 * Runs queued routines on a thread of its own. push adds a job under m_Lock and wakes the thread,
 * whose loop in run takes one with takeJob and calls it outside the lock, so a routine may push
 * again, even to its own queue.
 */
#include "sim/storage/workQueue.h"

#include <utility>

#include "host/kernel.h"

namespace sim {
namespace {

thread_local const WorkQueue* t_Queue;

}  // namespace

WorkQueue::WorkQueue(const char* taskName, std::optional<uint32_t> shuffleSeed)
    : m_Shuffler(shuffleSeed) {
    if (taskName != nullptr) {
        m_Task.emplace(taskName);
    }
    // Started in the body, when every member that run uses has been constructed.
    m_Thread = std::thread(&WorkQueue::run, this);
}

WorkQueue::~WorkQueue() {
    {
        const std::lock_guard lock(m_Lock);
        m_Stopping = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
}

void WorkQueue::push(Place place, BufRoutine routine, buf* request) {
    const std::lock_guard lock(m_Lock);
    if (place == First) {
        m_Jobs.push_front({routine, request});
    } else {
        m_Jobs.push_back({routine, request});
    }
    m_Wake.notify_one();
}

bool WorkQueue::isCallingThread() const {
    return t_Queue == this;
}

void WorkQueue::run() {
    t_Queue = this;
    if (m_Task) {
        m_Task->adoptThisThread();
    } else {
        intCnt = 1;
    }
    while (const std::optional<Job> job = takeJob()) {
        job->routine(job->request);
    }
}

std::optional<WorkQueue::Job> WorkQueue::takeJob() {
    std::unique_lock lock(m_Lock);
    m_Wake.wait(lock, [this] { return !m_Jobs.empty() || m_Stopping; });
    // Empty means stopping here, so jobs queued before the stop are still run.
    if (m_Jobs.empty()) {
        return std::nullopt;
    }
    if (m_Shuffler) {
        std::swap(m_Jobs.front(), m_Jobs[(*m_Shuffler)() % m_Jobs.size()]);
    }
    const Job job = m_Jobs.front();
    m_Jobs.pop_front();
    return job;
}

}  // namespace sim
