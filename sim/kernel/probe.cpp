/*
 * Passes each announced call to the installed hook and turns the answer into going on, a failure
 * result or an exception. The entry points differ in which answers they can express, and fold the
 * rest into one that they have. Separately, it keeps a count for each kind of resource, which
 * stillHeld() puts into words.
 */
#include "sim/kernel/probe.h"

#include <array>
#include <atomic>
#include <stdexcept>
#include <utility>

namespace sim::probe {
namespace {

// In the order of Resource, whose value is the index both here and in g_Held.
constexpr std::array kResourceNames = {"lock",   "transaction", "semaphore", "request",
                                       "buffer", "view",        "cursor"};

Hook g_Hook;
alignas(64) std::array<std::atomic<int>, kResourceNames.size()> g_Held;

Outcome ask(const Call& call) {
    return g_Hook ? g_Hook(call) : Outcome::Proceed;
}

// Outcome::Fail gets here through mayThrow(), and becomes the runtime_error.
[[noreturn]] void raise(Outcome outcome) {
    if (outcome == Outcome::ThrowForeign) {
        throw ForeignException();
    }
    throw std::runtime_error("injected fault");
}

}  // namespace

void setHook(Hook hook) {
    g_Hook = std::move(hook);
}

void notice(Call call) noexcept {
    // Tells the hook that its answer will be ignored.
    call.canFail = false;
    ask(call);
}

bool fails(const Call& call) noexcept {
    return ask(call) != Outcome::Proceed;
}

void mayThrow(const Call& call) {
    if (const Outcome outcome = ask(call); outcome != Outcome::Proceed) {
        raise(outcome);
    }
}

bool failsOrThrows(const Call& call) {
    const Outcome outcome = ask(call);
    if (outcome != Outcome::Proceed && outcome != Outcome::Fail) {
        raise(outcome);
    }
    return outcome == Outcome::Fail;
}

// Relaxed, so that the counts order nothing and hide no race from the thread sanitizer.
void taken(Resource resource) noexcept {
    g_Held[size_t(resource)].fetch_add(1, std::memory_order_relaxed);
}

void returned(Resource resource) noexcept {
    g_Held[size_t(resource)].fetch_sub(1, std::memory_order_relaxed);
}

std::string stillHeld() {
    std::string text;
    for (size_t i = 0; i < g_Held.size(); ++i) {
        if (const int count = g_Held[i]; count != 0) {
            text += std::to_string(count) + " " + kResourceNames[i] + " ";
        }
    }
    return text;
}

}  // namespace sim::probe
