/*
 * Serves the host's buffer requests from the heap, while an atomic count limits how many are out
 * at once.
 */
#include "sim/storage/bufferPool.h"

#include <cstdlib>

#include "sim/kernel/probe.h"

namespace probe = sim::probe;

template <>
psm::PoolServiceManager* psm::PoolInstance::m_SingletonMgrBaseInstance = nullptr;

sim::BufferPool::BufferPool() {
    psm::PoolInstance::m_SingletonMgrBaseInstance = this;
}

sim::BufferPool::~BufferPool() {
    psm::PoolInstance::m_SingletonMgrBaseInstance = nullptr;
}

// The memory itself is the heap's, where the address sanitizer can watch it.
void* psm::PoolServiceManager::rawMalloc(uint32_t size) {
    if (probe::failsOrThrows({probe::Service::AllocateBuffer})) {
        return nullptr;
    }
    // The cast requires that the instance is a BufferPool.
    std::atomic<int>& available = static_cast<sim::BufferPool*>(this)->available;
    // Counting down before the test keeps two threads from both taking the last buffer. At 1 the
    // caller gets it and leaves 0; at 0 it gets nothing, and the count is put back from -1.
    void* buffer = available-- > 0 ? std::malloc(size) : nullptr;
    if (buffer == nullptr) {
        ++available;
        return nullptr;
    }
    probe::taken(probe::Resource::Buffer);
    return buffer;
}

void psm::PoolServiceManager::rawFree(void* buffer) noexcept {
    std::free(buffer);
    ++static_cast<sim::BufferPool*>(this)->available;
    probe::returned(probe::Resource::Buffer);
}
