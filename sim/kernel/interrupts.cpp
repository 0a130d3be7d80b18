// Interrupt level is a mark on the threads that play the drives' interrupts.

#include "host/kernel.h"
#include "sim/kernel/briefLock.h"

namespace {

alignas(64) sim::BriefLock g_InterruptLock;

}  // namespace

__thread int intCnt;

int intLock() noexcept {
    g_InterruptLock.lock();
    return 0;
}

void intUnlock(int /*key*/) noexcept {
    g_InterruptLock.unlock();
}
