#include "sim/storage/workQueue.h"

#include <algorithm>
#include <chrono>

#include "host/kernel.h"

namespace sim {
namespace {

// During a check the next job is microseconds away, which is less than it costs to be woken. The
// polling does not yield: on a busy machine each yield would cost a whole time slice.
constexpr std::chrono::microseconds kPollingTime(20);

thread_local const WorkQueue* t_Queue;

}  // namespace

WorkQueue::WorkQueue(const char* taskName, std::optional<uint32_t> shuffleSeed)
    : m_Shuffler(shuffleSeed) {
    if (taskName != nullptr) {
        m_Task.emplace(taskName);
    }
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

void WorkQueue::push(BufRoutine routine, buf* request) {
    const std::lock_guard lock(m_Lock);
    m_Jobs.push_back({routine, request});
    if (m_Jobs.size() == 1) {
        m_HasJobs = true;
        m_Wake.notify_one();
    }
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
    for (std::vector<Job> jobs; takeJobs(jobs); jobs.clear()) {
        if (m_Shuffler) {
            std::shuffle(jobs.begin(), jobs.end(), *m_Shuffler);
        }
        for (const Job& job : jobs) {
            job.routine(job.request);
        }
    }
}

bool WorkQueue::takeJobs(std::vector<Job>& jobs) {
    const auto end = std::chrono::steady_clock::now() + kPollingTime;
    while (!m_HasJobs && std::chrono::steady_clock::now() < end) {
    }
    std::unique_lock lock(m_Lock);
    m_Wake.wait(lock, [this] { return m_HasJobs || m_Stopping; });
    jobs.swap(m_Jobs);
    m_HasJobs = false;
    return !jobs.empty();
}

}  // namespace sim
