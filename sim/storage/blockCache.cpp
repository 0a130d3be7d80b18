/*
 * Keeps blocks in a map that owns them, and links the same entries into a list by last use. A hit
 * moves its entry to the back, and eviction takes from the front. The links stay valid while the
 * map grows, because its nodes do not move.
 */
#include "sim/storage/blockCache.h"

#include <cstring>

namespace sim {

bool BlockCache::fetch(uint64_t key, void* block) {
    const auto found = m_Entries.find(key);
    if (found == m_Entries.end()) {
        return false;
    }
    Entry& entry = found->second;
    std::memcpy(block, entry.block.data(), kBlockSize);
    m_OldestFirst.splice(m_OldestFirst.end(), m_OldestFirst, m_OldestFirst.iterator_to(entry));
    return true;
}

void BlockCache::store(uint64_t key, const void* block) {
    Entry& entry = m_Entries[key];
    entry.key = key;
    std::memcpy(entry.block.data(), block, kBlockSize);
    m_OldestFirst.push_back(entry);
    // With a capacity of 0 the new block is dropped at once.
    shrinkTo(m_Capacity);
}

void BlockCache::resize(uint32_t capacity) {
    m_Capacity = capacity;
    shrinkTo(capacity);
}

void BlockCache::shrinkTo(size_t size) {
    while (m_Entries.size() > size) {
        // The key is copied and the entry unlinked first, since erase destroys the entry that
        // holds both.
        const uint64_t oldest = m_OldestFirst.front().key;
        m_OldestFirst.pop_front();
        m_Entries.erase(oldest);
    }
}

}  // namespace sim
