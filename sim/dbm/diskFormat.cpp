/*
 * Turns the host's structures into the bytes stored on the drives and back, and computes the CRCs
 * that guard them. A super block travels as a raw copy followed by its checksum, and decoding
 * returns it only after the checksum and then the geometry have passed. Root images are only sized
 * and summed here; the caller fills them in and stores the result.
 */
#include "sim/dbm/diskFormat.h"

#include <boost/crc.hpp>
#include <cstring>

namespace sim {
namespace {

// On disk the super block is the host's object without its validity word, and then a CRC.
constexpr size_t kStoredOffset = offsetof(dbm::SuperBlock, m_Name);
constexpr size_t kStoredSize = sizeof(dbm::SuperBlock) - kStoredOffset;
static_assert(kStoredSize == 52);

// Block and record numbers are stored in 24 bits. With these bounds no walk is endless.
constexpr uint64_t kMaxNumbers = 1 << 24;
constexpr uint64_t kMaxRootAreaBlocks = 1 << 16;

uint32_t crc32(const uint8_t* bytes, size_t count) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes, count);
    return crc.checksum();
}

size_t rootImageSize(uint32_t entryCount) {
    return sizeof(dbm::RootHeader) + entryCount * sizeof(dbm::Uint24);
}

// Zero fails as well, so a checked NumDirEntriesPerBlk can be used as a divisor.
bool within(uint64_t value, uint64_t highest) {
    return value >= 1 && value <= highest;
}

bool isWorkable(const dbm::SuperBlock& block) {
    // Both products are taken in 64 bits, since in 32 bits large counts could wrap round and slip
    // under their bounds.
    return block.BlockSize == kBlockSize && block.DirEntrySize == sizeof(DirectoryEntry) &&
           within(block.NumDirEntriesPerBlk, DirectoryEntries().size()) &&
           within(uint64_t(block.NumRoots) * block.BlocksPerRoot, kMaxRootAreaBlocks) &&
           within(block.BlocksPerRecord, UINT32_MAX / kBlockSize) &&
           uint64_t(block.NumDirBlocks) * block.NumDirEntriesPerBlk <= kMaxNumbers &&
           rootImageBlocks(block.NumDirBlocks) <= block.BlocksPerRoot &&
           block.NumRecBlocks <= kMaxNumbers && block.FSSize <= kMaxNumbers;
}

}  // namespace

Block encodeSuperBlock(const dbm::SuperBlock& superBlock) {
    Block block{};
    std::memcpy(block.data(), reinterpret_cast<const uint8_t*>(&superBlock) + kStoredOffset,
                kStoredSize);
    const uint32_t crc = crc32(block.data(), kStoredSize);
    std::memcpy(&block[kStoredSize], &crc, sizeof crc);
    return block;
}

std::optional<dbm::SuperBlock> decodeSuperBlock(const Block& block) {
    dbm::SuperBlock superBlock{};
    std::memcpy(reinterpret_cast<uint8_t*>(&superBlock) + kStoredOffset, block.data(), kStoredSize);
    uint32_t crc = 0;
    std::memcpy(&crc, &block[kStoredSize], sizeof crc);
    if (crc != crc32(block.data(), kStoredSize) || !isWorkable(superBlock)) {
        return std::nullopt;
    }
    return superBlock;
}

dbm::Uint24 toUint24(uint32_t value) {
    // Most significant byte first: 0x012345 becomes 01 23 45. Bits above the 24th are dropped
    // without notice.
    return {{uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)}};
}

size_t rootImageBlocks(uint32_t entryCount) {
    return (rootImageSize(entryCount) + kBlockSize - 1) / kBlockSize;
}

uint32_t rootImageCrc(const uint8_t* image, uint32_t entryCount) {
    // The CRC field leads the header and is skipped, so the sum can be stored over it afterwards
    // without changing the result.
    constexpr size_t kCrcSize = sizeof dbm::RootHeader::CRC;
    return crc32(image + kCrcSize, rootImageSize(entryCount) - kCrcSize);
}

}  // namespace sim
