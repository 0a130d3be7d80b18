// The I/O layer. In the controller one drive thread does everything, at interrupt level: it reads
// in the order of the starts, and runs a finished parent to its end before the next read. So LBAs
// are compared in ascending order, and a check reports the same findings every time.
//
// A test's plan can send a read through three kinds of thread, which all run at the same time:
//
//   drive threads        read the file, and complete the child at interrupt level
//   the schedule-2 task  may be the first to be given a finished parent
//   completion tasks     are given a parent that has asked to be run again
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "host/iop.h"
#include "sim/storage/storage.h"
#include "sim/storage/workQueue.h"

namespace sim {

struct CompletionPlan {
    // Where a finished parent is run first. With OneThread it never leaves the first drive thread.
    enum Context {
        Schedule2Task,
        CompletionTask,
        Interrupt,
        InterruptWithoutSchedule2,
        Anywhere,
        OneThread
    };

    Context context = OneThread;
    // Several share the LBAs, which then finish in any order.
    uint32_t driveThreads = 1;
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
    static void read(buf* child) noexcept;
    WorkQueue& firstQueueFor(const buf& parent);

    const Storage& m_Storage;
    CompletionPlan m_Plan;
    std::deque<WorkQueue> m_DriveThreads;
    std::deque<WorkQueue> m_CompletionTasks;
    WorkQueue m_Schedule2Task;
};

}  // namespace sim
