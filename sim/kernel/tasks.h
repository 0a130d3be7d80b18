// Tasks, and the one way in which they wait for each other.
//
// Every task is a thread. A spawned task begins once its spawner gives way: by blocking, by ending
// or, in the shell's case, by finishing its line. Several begin in the order of their spawns, each
// when the one before gives way. From then on they run in parallel.
#pragma once

#include <deque>
#include <functional>
#include <string>

namespace sim {

class Task {
public:
    explicit Task(std::string name);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Makes the calling thread this task.
    void adoptThisThread();

    int id() const { return m_Id; }
    const std::string& name() const { return m_Name; }

    // Whether Ctrl-C aborts this task's waits.
    bool interruptible = false;

    // Under the kernel's lock.
    bool begun = false;
    std::deque<Task*> waitingToBegin;

private:
    int m_Id;
    std::string m_Name;
};

// Lets the tasks that the caller has spawned begin.
void giveWay();

// Until every spawned task has ended.
void waitForTasks();

// Runs `change` under the kernel's lock, and has every waiting task look again.
void announce(const std::function<void()>& change);

// Waits until `ready`, which runs under the kernel's lock and may take what it waits for. A wait
// for the drives is short and depends on no other task: it neither gives way nor heeds Ctrl-C.
enum class Wait { Blocking, ForDrives };
void waitUntil(const std::function<bool()>& ready, Wait wait = Wait::Blocking);

// Ctrl-C. While it is set, an interruptible task's waits throw Interrupted, at the latest on the
// next tick. That is no std::exception, so that it is not mistaken for a finding.
struct Interrupted {};
void setInterrupt(bool pending) noexcept;
void throwIfInterrupted();

// Inside a handler: what has been caught.
std::string describeException();

}  // namespace sim
