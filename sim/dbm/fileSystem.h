#pragma once

#include <cstdint>
#include <optional>

#include "host/Application/Orbisk/dbmRWFileSystem.h"
#include "sim/storage/storage.h"

namespace sim {

// The file system on a stable storage; the host's instance while it lives. Its super block is read
// once, here, and it comes up without one when that is damaged.
class FileSystem : public dbm::RWFileSystem {
public:
    explicit FileSystem(Storage& storage);
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    static FileSystem& of(dbm::ROFileSystem& fileSystem) {
        return static_cast<FileSystem&>(fileSystem);
    }

    Storage& storage() const { return m_Storage; }

    // One DBM block, through the cache. False when it cannot be read.
    bool readBlock(uint32_t blockNum, void* block) const;

private:
    Storage& m_Storage;
    std::optional<dbm::SuperBlock> m_ParsedSuperBlock;
    dbm::BlockAccess m_BlockAccess{};
};

}  // namespace sim
