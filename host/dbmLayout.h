// Where things lie in stable storage, and the walk over a root directory.
//
//   LBA 0           the super block
//   LBA 1 and up    NumRoots copies of the root directory, BlocksPerRoot blocks each
//   after them      the DBM blocks
//
// All arithmetic is unsigned 32-bit, and wraps.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <stdexcept>

#include "host/Application/Orbisk/dbmRWFileSystem.h"

namespace dbm {

inline constexpr uint32_t kSuperBlockLba = 0;
inline constexpr uint32_t kFirstRootLba = 1;

inline uint32_t lastRootLba(const SuperBlock& superBlock) {
    return superBlock.NumRoots * superBlock.BlocksPerRoot;
}

inline uint32_t lbaOfBlock(const SuperBlock& superBlock, uint32_t blockNum) {
    return blockNum + lastRootLba(superBlock) + 1;
}

// The first LBA of the root copy that holds the image with this Sequence.
inline uint32_t rootCopyLba(const SuperBlock& superBlock, uint32_t sequence) {
    if (superBlock.NumRoots == 0) {
        throw std::runtime_error("NumRoots is 0");
    }
    return sequence % superBlock.NumRoots * superBlock.BlocksPerRoot + kFirstRootLba;
}

inline const SuperBlock& requireSuperBlock(const ROFileSystem& fileSystem) {
    if (fileSystem.m_SuperBlock == nullptr) {
        throw std::runtime_error("the file system has no super block");
    }
    return *fileSystem.m_SuperBlock;
}

struct RootEntry {
    int index;
    uint32_t recNum;    // the first record number that the entry covers
    uint32_t blockNum;  // its directory block
};

// Yields the entries in use, in order. The entry in hand may be deleted meanwhile.
class RootWalk {
public:
    explicit RootWalk(const RootDirectory& root) : m_Root(root) {}

    std::optional<RootEntry> next() {
        if (m_Root.getNextDirBlk(&m_Index, &m_RecNum, &m_BlockNum) == -1) {
            return std::nullopt;
        }
        return RootEntry{m_Index - 1, m_RecNum, m_BlockNum};
    }

private:
    const RootDirectory& m_Root;
    int m_Index = 0;
    uint32_t m_RecNum = 0;
    uint32_t m_BlockNum = 0;
};

inline std::list<CursorRecord> recordsOf(const DirectoryBlock& directory) {
    std::list<CursorRecord> records;
    directory.getAddrByType(kAllRecordTypes, records);
    return records;
}

}  // namespace dbm
