#pragma once

#include <boost/intrusive/list.hpp>
#include <cstdint>
#include <unordered_map>

#include "sim/storage/drive.h"

namespace sim {

// The most recently used blocks, by key. It allocates only as it fills. The caller locks.
class BlockCache {
public:
    explicit BlockCache(uint32_t capacity) : m_Capacity(capacity) {}

    // False when the block is not in the cache.
    bool fetch(uint64_t key, void* block);
    // For a block that fetch did not find.
    void store(uint64_t key, const void* block);

    void resize(uint32_t capacity);
    void clear() { shrinkTo(0); }

private:
    struct Entry : boost::intrusive::list_base_hook<> {
        uint64_t key;
        Block block;
    };

    void shrinkTo(size_t size);

    uint32_t m_Capacity;
    std::unordered_map<uint64_t, Entry> m_Entries;
    boost::intrusive::list<Entry> m_OldestFirst;
};

}  // namespace sim
