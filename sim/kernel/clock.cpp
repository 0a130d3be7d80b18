/*
 * Keeps two tick counters and lets tasks wait on them. A Ticker's thread advances them in real
 * time, or a caller of advanceClock does; _vkiDelay works out an end tick and waits until the
 * counter reaches it.
 */
#include "sim/kernel/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/kernel.h"
#include "host/vki.h"
#include "sim/kernel/probe.h"
#include "sim/kernel/tasks.h"

std::atomic<uint32_t> vxTicks;
std::atomic<uint64_t> vxAbsTicks;

namespace sim {
namespace {

using Ticks = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>;

void tick(const std::stop_token& stop, const std::function<void()>& beforeTick) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    std::condition_variable_any stopped;
    const auto start = std::chrono::steady_clock::now();
    for (Ticks due(1); !stop.stop_requested(); ++due) {
        // Each due time is counted from the start, so late wake-ups do not add up, and missed
        // ticks are caught up without waiting.
        stopped.wait_until(lock, stop, start + std::chrono::ceil<std::chrono::nanoseconds>(due),
                           [] { return false; });
        beforeTick();
        advanceClock(1);
    }
}

}  // namespace

void advanceClock(uint64_t ticks) {
    announce([=] { vxTicks = uint32_t(vxAbsTicks += ticks); });
}

Ticker::Ticker(const std::function<void()>& beforeTick) : m_Thread(tick, beforeTick) {}

}  // namespace sim

void _vkiDelay(int milliseconds) {
    // Rounds up, so even a delay shorter than one tick waits for a tick.
    const auto ticks = std::chrono::ceil<sim::Ticks>(std::chrono::milliseconds(milliseconds));
    const uint64_t end = vxAbsTicks + uint64_t(ticks.count());
    sim::probe::mayThrow({sim::probe::Service::Delay, uint32_t(milliseconds)});
    sim::waitUntil([=] { return vxAbsTicks >= end; });
}
