#pragma once

#include <atomic>
#include <thread>

namespace sim {

// For sections of a few instructions, where going to sleep would cost far more than the wait.
class SpinLock {
public:
    void lock() noexcept {
        while (m_Locked.exchange(true, std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }

    void unlock() noexcept { m_Locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_Locked = false;
};

}  // namespace sim
