// Binary semaphores. The module only ever waits forever, so there are no time-outs.

#include "host/kernel.h"

#include <utility>

#include "sim/kernel/probe.h"
#include "sim/kernel/tasks.h"

namespace probe = sim::probe;

struct Semaphore {
    bool full;
};

SEM_ID semBCreate(int /*options*/, int initialState) noexcept {
    if (probe::fails({probe::Service::CreateSemaphore})) {
        return nullptr;
    }
    auto* semaphore = new (std::nothrow) Semaphore{initialState != SEM_EMPTY};
    if (semaphore != nullptr) {
        probe::taken(probe::Resource::Semaphore);
    }
    return semaphore;
}

// Not even Ctrl-C ends this wait: reads in flight point into the waiter's stack.
int semTake(SEM_ID semaphore, int /*timeout*/) noexcept {
    sim::waitUntil([=] { return std::exchange(semaphore->full, false); }, sim::Wait::ForDrives);
    return 0;
}

int semGive(SEM_ID semaphore) noexcept {
    sim::announce([=] { semaphore->full = true; });
    return 0;
}

int semDelete(SEM_ID semaphore) noexcept {
    delete semaphore;
    probe::returned(probe::Resource::Semaphore);
    return 0;
}
