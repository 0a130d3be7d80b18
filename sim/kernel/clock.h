// The tick counters. They move only when told to: by a Ticker, or by a test.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace sim {

void advanceClock(uint64_t ticks);

// Keeps the clock in step with real time while it lives, and calls `beforeTick` on its thread.
class Ticker {
public:
    explicit Ticker(const std::function<void()>& beforeTick);

private:
    std::jthread m_Thread;
};

}  // namespace sim
