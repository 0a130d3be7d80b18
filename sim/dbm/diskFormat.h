// How the file system's structures are stored; docs/drive-format.md has the whole picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/Application/Orbisk/dbmRWFileSystem.h"
#include "sim/storage/drive.h"

namespace sim {

struct DirectoryEntry {
    static constexpr uint32_t kNoBlock = 0xFFFFFFFF;

    uint32_t blockNum = kNoBlock;
    uint32_t type = 0;
};
using DirectoryEntries = std::array<DirectoryEntry, kBlockSize / sizeof(DirectoryEntry)>;

// Record index i of a type is found through entry i / 128 of its root directory record and entry
// i % 128 of the directory record named there.
inline constexpr uint32_t kIndexEntries = kBlockSize / sizeof(uint32_t);
using IndexRecord = std::array<uint32_t, kIndexEntries>;

Block encodeSuperBlock(const dbm::SuperBlock& superBlock);
// Nothing when the CRC is wrong, or the geometry is one that cannot be worked with.
std::optional<dbm::SuperBlock> decodeSuperBlock(const Block& block);

dbm::Uint24 toUint24(uint32_t value);

size_t rootImageBlocks(uint32_t entryCount);
uint32_t rootImageCrc(const uint8_t* image, uint32_t entryCount);

}  // namespace sim
