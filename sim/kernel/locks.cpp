/*
 * Numbered locks built on the kernel's single wait and announce pair: take() waits until it can
 * set a lock's flag, and release() clears the flag and wakes every waiter. HeldLock does this by
 * scope and LockManager behind the host's interface, over the same eight locks, so the two exclude
 * each other.
 */
#include "sim/kernel/locks.h"

#include <array>
#include <atomic>
#include <utility>

#include "sim/kernel/probe.h"
#include "sim/kernel/tasks.h"

template <>
csm::LockManagement* utl::SingletonMgmt<csm::LockManagement>::m_Instance = nullptr;

namespace sim {
namespace {

struct Lock {
    bool held = false;            // under the kernel's lock
    std::atomic<int> wanted = 0;  // by its holder and by all who wait
};

std::array<Lock, 8> g_Locks;

void take(int lockId) {
    Lock& lock = g_Locks.at(size_t(lockId));
    ++lock.wanted;
    try {
        // Test and claim are one exchange under the kernel's lock, so of two waiters woken
        // together only one finds false.
        waitUntil([&] { return !std::exchange(lock.held, true); });
    } catch (const Interrupted&) {
        // Otherwise queryLock() would report this lock as wanted for ever.
        --lock.wanted;
        throw;
    }
    probe::taken(probe::Resource::Lock);
}

void release(int lockId) noexcept {
    Lock& lock = g_Locks[size_t(lockId)];
    probe::returned(probe::Resource::Lock);
    --lock.wanted;
    announce([&] { lock.held = false; });
}

}  // namespace

HeldLock::HeldLock(int lockId) : m_LockId(lockId) {
    take(lockId);
}

HeldLock::~HeldLock() {
    release(m_LockId);
}

LockManager::LockManager() {
    utl::SingletonMgmt<csm::LockManagement>::m_Instance = this;
}

LockManager::~LockManager() {
    utl::SingletonMgmt<csm::LockManagement>::m_Instance = nullptr;
}

int LockManager::acquireLock(int lockId, int /*instance*/, int /*wait*/) {
    if (probe::failsOrThrows({probe::Service::AcquireLock, uint32_t(lockId)})) {
        return -1;
    }
    take(lockId);
    return 0;
}

int LockManager::releaseLock(int lockId, int /*instance*/) noexcept {
    probe::notice({probe::Service::ReleaseLock, uint32_t(lockId)});
    release(lockId);
    return 0;
}

bool LockManager::queryLock(int lockId) {
    // Waiters count too, so the answer stays true between a release and the next waiter's claim.
    return probe::failsOrThrows({probe::Service::QueryLock, uint32_t(lockId)}) ||
           g_Locks.at(size_t(lockId)).wanted > 0;
}

}  // namespace sim
