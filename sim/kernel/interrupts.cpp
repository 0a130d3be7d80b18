// Interrupt level is a mark on the threads that play the drives' interrupts.

#include <mutex>

#include "host/kernel.h"

namespace {

std::mutex g_InterruptLock;

}  // namespace

__thread int intCnt;

int intLock() noexcept {
    g_InterruptLock.lock();
    return 0;
}

void intUnlock(int /*key*/) noexcept {
    g_InterruptLock.unlock();
}
