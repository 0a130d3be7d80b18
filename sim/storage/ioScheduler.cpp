/*
 * Carries a disk read from its start to the freeing of its request, on real threads. A child
 * started through iopStratSw reaches startRead, which queues it on a drive thread; read fills the
 * block there and calls the child's done routine. iopSchedule hands the finished parent to
 * schedule, which picks the thread that runs the parent's own done routine. The free functions
 * reach the scheduler through g_Scheduler, so one must be alive while requests are in flight.
 */
#include "sim/storage/ioScheduler.h"

#include "sim/kernel/probe.h"

namespace probe = sim::probe;

namespace sim {
namespace {

constexpr uint32_t kShuffledCompletionTasks = 3;

IoScheduler* g_Scheduler;

void strategy(buf* child) noexcept {
    g_Scheduler->startRead(child);
}

WorkQueue& queueFor(std::deque<WorkQueue>& queues, uint32_t number) {
    return queues[number % queues.size()];
}

}  // namespace

IoScheduler::IoScheduler(const Storage& storage, const CompletionPlan& plan)
    : m_Storage(storage), m_Plan(plan), m_Schedule2Task("ioSched2", plan.shuffleSeed) {
    // WorkQueue starts its thread on its own address, so the queues sit in deques, which do not
    // move their elements when they grow at the end.
    for (uint32_t i = 0; i < plan.driveThreads; ++i) {
        m_DriveThreads.emplace_back(nullptr, plan.shuffleSeed);
    }
    for (uint32_t i = 0; i < (plan.shuffleSeed ? kShuffledCompletionTasks : 1); ++i) {
        m_CompletionTasks.emplace_back("ioComplete", plan.shuffleSeed);
    }
    if (plan.context != CompletionPlan::InterruptWithoutSchedule2) {
        iop::IoScheduleManager::m_Sched2TaskId = m_Schedule2Task.taskId();
    }
    g_Scheduler = this;
}

// Every request must be done by now: the pointer goes before the member queues are joined, and a
// job still queued would reach for it.
IoScheduler::~IoScheduler() {
    g_Scheduler = nullptr;
    iop::IoScheduleManager::m_Sched2TaskId = -1;
}

IoScheduler& IoScheduler::instance() {
    return *g_Scheduler;
}

// All children of a parent go to one thread, so they never complete at the same time. Where there
// are two, it is not the thread that starts them.
void IoScheduler::startRead(buf* child) {
    const uint32_t number = child->b_parent->b_seqno;
    // With a single drive thread, number + 1 maps back to the same queue, and the child waits
    // there behind the work already queued.
    const bool own = queueFor(m_DriveThreads, number).isCallingThread();
    queueFor(m_DriveThreads, own ? number + 1 : number).push(WorkQueue::Last, read, child);
}

void IoScheduler::read(buf* child) noexcept {
    const Drive* drive = g_Scheduler->m_Storage.findDrive(child->b_devnum);
    // An unknown device number counts as a read error. The done routine runs either way, so a
    // failed child is completed too.
    if (drive == nullptr || !drive->read(child->b_lba, child->b_iovp->iov_data)) {
        child->b_flags |= kBufError;
    }
    child->b_doneRoutine(child);
}

void IoScheduler::schedule(buf* parent, int code) {
    if (m_Plan.context == CompletionPlan::OneThread) {
        m_DriveThreads.front().push(WorkQueue::First, parent->b_doneRoutine, parent);
        return;
    }
    WorkQueue& queue = code == kScheduleAgain ? queueFor(m_CompletionTasks, parent->b_seqno)
                                              : firstQueueFor(*parent);
    queue.push(WorkQueue::Last, parent->b_doneRoutine, parent);
}

WorkQueue& IoScheduler::firstQueueFor(const buf& parent) {
    constexpr uint32_t kContextsWithSchedule2 = 3;
    // Dividing by 3 keeps the choice of queue apart from the choice of context. Under Anywhere,
    // parent 7 has remainder 1, a completion task, and spread 2, the third of three; 7 % 3 would
    // pick the second for every such parent.
    const uint32_t spread = parent.b_seqno / kContextsWithSchedule2;
    switch (m_Plan.context == CompletionPlan::Anywhere
                ? CompletionPlan::Context(parent.b_seqno % kContextsWithSchedule2)
                : m_Plan.context) {
        case CompletionPlan::Schedule2Task:
            return m_Schedule2Task;
        case CompletionPlan::CompletionTask:
            return queueFor(m_CompletionTasks, spread);
        default:
            return queueFor(m_DriveThreads, spread);
    }
}

}  // namespace sim

int iop::IoScheduleManager::m_Sched2TaskId = -1;
uint32_t _sxSequenceVar;

constinit const std::array<BufRoutine, 16> iopStratSw = [] {
    std::array<BufRoutine, 16> table{};
    table.fill(sim::strategy);
    return table;
}();

buf* iopGetParentBuf(int /*count*/) {
    // Comes before the allocation, so an exception leaves nothing to free or to count.
    probe::mayThrow({probe::Service::GetParentRequest});
    auto* parent = new buf{};
    probe::taken(probe::Resource::Request);
    return parent;
}

buf* iopGetChildBufs(buf* parent, int /*count*/) {
    probe::mayThrow(
        {.service = probe::Service::GetChildRequest, .lba = parent->b_lba, .request = parent});
    auto* child = new buf{};
    probe::taken(probe::Resource::Request);
    child->b_parent = parent;
    child->b_lba = parent->b_lba;
    ++parent->b_childCount;
    return child;
}

void iopFreeBuf(buf* request) noexcept {
    if (request->b_parent == nullptr) {
        probe::notice({probe::Service::ParentFreed, request->b_childCount, request->b_lba});
    }
    delete request;
    probe::returned(probe::Resource::Request);
}

void iopSchedule(buf* /*request*/, buf* parent, int code) noexcept {
    probe::notice({probe::Service::ScheduleParent, uint32_t(code), parent->b_lba});
    sim::IoScheduler::instance().schedule(parent, code);
}

void iopIODone(buf* parent) noexcept {
    iopFreeBuf(parent);
}
