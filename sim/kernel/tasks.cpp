/*
 * Runs each task as a pthread and lets tasks wait through one mutex and one condition variable.
 * waitUntil() tests its condition under g_KernelLock, and announce() makes changes under the same
 * lock, so no change slips between a test and the sleep after it. spawn() starts a thread that
 * stays parked in runTask() until giveWay() marks the task as begun. Ended tasks stay in g_Spawned
 * until reapEndedTasks() joins them.
 */
#include "sim/kernel/tasks.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "host/kernel.h"
#include "host/utl.h"
#include "host/vki.h"
#include "sim/kernel/console.h"
#include "sim/kernel/probe.h"

namespace sim {
namespace {

constexpr int kFirstTaskId = 0x1000;

// A sanitizer's frames are far larger than the real ones.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kExactStacks = false;
#else
constexpr bool kExactStacks = true;
#endif

using TaskArguments = std::array<int, 10>;
using TaskFunction = int (*)(int, int, int, int, int, int, int, int, int, int);

struct SpawnedTask : Task {
    SpawnedTask(const char* taskName, TaskEntry taskEntry, const TaskArguments& taskArguments)
        : Task(taskName),
          entry(reinterpret_cast<TaskFunction>(taskEntry)),
          arguments(taskArguments) {}

    TaskFunction entry;
    TaskArguments arguments;
    pthread_t thread{};
    bool ended = false;
};

std::mutex g_KernelLock;
std::condition_variable g_Changed;
std::map<int, const Task*> g_Tasks;
// A list, because splicing leaves the tasks where they are in memory; their threads and g_Tasks
// hold pointers to them.
std::list<SpawnedTask> g_Spawned;
std::atomic<int> g_NextTaskId = kFirstTaskId;
std::atomic<bool> g_Interrupt;
thread_local Task* t_Self;

void* runTask(void* argument) {
    auto& task = *static_cast<SpawnedTask*>(argument);
    task.adoptThisThread();
    {
        std::unique_lock lock(g_KernelLock);
        g_Changed.wait(lock, [&] { return task.begun; });
    }
    // An exception that left a thread's start function would end the whole process.
    try {
        std::apply(task.entry, task.arguments);
    } catch (...) {
        logLine("ERROR: ", "task " + task.name() + " ended by " + describeException());
    }
    flushConsole();
    // Tasks that this one spawned without blocking afterwards would otherwise stay parked, and
    // waitForTasks() would never return.
    giveWay();
    // Comes last, as another thread may join this one from here on. The join keeps the task alive
    // until this function has returned.
    announce([&] { task.ended = true; });
    return nullptr;
}

bool startThread(SpawnedTask& task, int stackSize) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (kExactStacks) {
        pthread_attr_setstacksize(&attributes, size_t(stackSize));
    }
    const bool started = pthread_create(&task.thread, &attributes, runTask, &task) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// Ended tasks are only moved out under the lock. They are joined and destroyed after it is
// released, because ~Task() takes the same lock, which is not recursive.
void reapEndedTasks() {
    std::list<SpawnedTask> ended;
    announce([&] {
        for (auto next = g_Spawned.begin(); next != g_Spawned.end();) {
            // Steps on before the splice, which takes the node into the other list.
            if (const auto task = next++; task->ended) {
                ended.splice(ended.end(), g_Spawned, task);
            }
        }
    });
    for (const SpawnedTask& task : ended) {
        pthread_join(task.thread, nullptr);
    }
}

int spawn(const char* name, int stackSize, TaskEntry entry, const TaskArguments& arguments) {
    reapEndedTasks();
    std::list<SpawnedTask> fresh;
    SpawnedTask& task = fresh.emplace_back(name, entry, arguments);
    // Copied now, since a task that has begun may end and be reaped by another thread before the
    // return below.
    const int id = task.id();
    // On failure the task dies with `fresh` and was never in g_Spawned, so nobody waits for it.
    // Zero cannot be a real id, as they count up from kFirstTaskId.
    if (!startThread(task, stackSize)) {
        return 0;
    }
    announce([&] {
        g_Spawned.splice(g_Spawned.end(), fresh);
        // A thread that is no task has no queue to give way with, so what it spawns begins at
        // once.
        if (t_Self != nullptr) {
            t_Self->waitingToBegin.push_back(&task);
        } else {
            task.begun = true;
        }
    });
    probe::notice({probe::Service::TaskSpawned});
    return id;
}

}  // namespace

Task::Task(std::string name) : m_Id(g_NextTaskId++), m_Name(std::move(name)) {
    const std::lock_guard lock(g_KernelLock);
    g_Tasks[m_Id] = this;
}

Task::~Task() {
    const std::lock_guard lock(g_KernelLock);
    g_Tasks.erase(m_Id);
    if (t_Self == this) {
        t_Self = nullptr;
    }
}

void Task::adoptThisThread() {
    t_Self = this;
}

void giveWay() {
    const std::lock_guard lock(g_KernelLock);
    if (t_Self == nullptr || t_Self->waitingToBegin.empty()) {
        return;
    }
    Task* next = t_Self->waitingToBegin.front();
    t_Self->waitingToBegin.pop_front();
    // A task that has not begun has an empty queue, so the swap hands it all the rest. If the
    // shell spawned A, B and C, A begins with B and C queued; when A gives way, B begins with C.
    next->waitingToBegin.swap(t_Self->waitingToBegin);
    next->begun = true;
    g_Changed.notify_all();
}

void waitForTasks() {
    waitUntil([] {
        return std::all_of(g_Spawned.begin(), g_Spawned.end(),
                           [](const SpawnedTask& task) { return task.ended; });
    });
    reapEndedTasks();
}

void announce(const std::function<void()>& change) {
    const std::lock_guard lock(g_KernelLock);
    change();
    g_Changed.notify_all();
}

void waitUntil(const std::function<bool()>& ready, Wait wait) {
    if (intCnt > 0) {
        utlAssertTFL("intCnt == 0", "tasks", __LINE__);
    }
    std::unique_lock lock(g_KernelLock);
    // A condition that already holds costs neither a flush nor a turn for the spawned tasks. As
    // `ready` may take what it waits for, it must not be called again once it has returned true.
    if (ready()) {
        return;
    }
    // giveWay() takes this lock itself. The condition may change meanwhile, so the loop tests it
    // afresh before it sleeps.
    lock.unlock();
    flushConsole();
    if (wait == Wait::Blocking) {
        giveWay();
    }
    lock.lock();
    while (!ready()) {
        if (wait == Wait::Blocking) {
            throwIfInterrupted();
        }
        g_Changed.wait(lock);
    }
}

void setInterrupt(bool pending) noexcept {
    g_Interrupt = pending;
}

void throwIfInterrupted() {
    if (g_Interrupt && t_Self != nullptr && t_Self->interruptible) {
        throw Interrupted();
    }
}

std::string describeException() {
    try {
        // Rethrows what the caller's handler has caught, to sort it by type. With no exception
        // being handled, this would end the process.
        throw;
    } catch (const std::exception& error) {
        return std::string("an exception: ") + error.what();
    } catch (...) {
        return "an unknown exception";
    }
}

}  // namespace sim

int taskIdSelf() noexcept {
    return sim::t_Self != nullptr ? sim::t_Self->id() : 0;
}

// The text belongs to the task, so the pointer is good only while that task exists.
const char* taskName(int taskId) noexcept {
    const std::lock_guard lock(sim::g_KernelLock);
    const auto task = sim::g_Tasks.find(taskId);
    return task != sim::g_Tasks.end() ? task->second->name().c_str() : nullptr;
}

int _vkiTaskSpawn(const char* name, int /*priority*/, int /*options*/, int stackSize,
                  TaskEntry entry, int arg1, int arg2, int arg3, int arg4, int arg5, int arg6,
                  int arg7, int arg8, int arg9, int arg10) noexcept {
    if (sim::probe::fails({sim::probe::Service::SpawnTask})) {
        return 0;
    }
    return sim::spawn(name, stackSize, entry,
                      {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9, arg10});
}
