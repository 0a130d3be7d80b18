// The I/O layer. A read travels through three kinds of thread, which all run at the same time:
//
//   drive threads        read the file, and complete the child at interrupt level
//   the schedule-2 task  is the first to be given a finished parent
//   completion tasks     are given a parent that has asked to be run again
//
// Two drive threads share the LBAs. Left alone, the scheduler passes finished parents on in the
// order of their starts, to one task of each kind, so that a check prints the same every time.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "host/iop.h"
#include "sim/kernel/briefLock.h"
#include "sim/storage/storage.h"
#include "sim/storage/workQueue.h"

namespace sim {

struct CompletionPlan {
    // Where a finished parent is run first.
    enum Context { Schedule2Task, CompletionTask, Interrupt, InterruptWithoutSchedule2, Anywhere };

    Context context = Schedule2Task;
    // With a seed there are several completion tasks, and every thread shuffles its work.
    std::optional<uint32_t> shuffleSeed = {};
};

// Serves the iop routines while it lives.
class IoScheduler {
public:
    IoScheduler(const Storage& storage, const CompletionPlan& plan);
    ~IoScheduler();

    static IoScheduler& instance();

    void startRead(buf* child);
    void schedule(buf* parent, int code);

private:
    struct Started {
        buf* parent;
        bool finished;
    };

    static void read(buf* child) noexcept;
    void passOnInOrder(buf* parent);
    WorkQueue& firstQueueFor(const buf& parent);

    const Storage& m_Storage;
    CompletionPlan m_Plan;
    BriefLock m_OrderLock;
    std::deque<Started> m_Started;
    std::deque<WorkQueue> m_DriveThreads;
    std::deque<WorkQueue> m_CompletionTasks;
    WorkQueue m_Schedule2Task;
};

}  // namespace sim
