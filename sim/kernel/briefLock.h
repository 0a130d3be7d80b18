#pragma once

#include <mutex>

namespace sim {

// For sections of a few instructions, where going to sleep would cost far more than the wait. It
// sleeps only when the holder seems to have lost its core.
class BriefLock {
public:
    void lock() {
        constexpr int kTriesBeforeSleep = 300;
        for (int tries = 0; tries < kTriesBeforeSleep; ++tries) {
            if (m_Mutex.try_lock()) {
                return;
            }
        }
        m_Mutex.lock();
    }

    void unlock() { m_Mutex.unlock(); }

private:
    std::mutex m_Mutex;
};

}  // namespace sim
