/*
 * Builds a sample array: it creates the drive files and writes the same file system to each of
 * them. Formatter works bottom up, because a parent holds the numbers of its children: a type's
 * data records come first, then the index records that list them and the meta data that names the
 * root index; the directories, the root and the super block follow at the end. Blocks gather in a
 * buffer that is written out in large pieces, while directory entries stay in memory until the
 * records are placed. A failed write surfaces as an exception, on which formatArray deletes the
 * drive files.
 */
#include "sim/dbm/formatter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/dbmLayout.h"
#include "sim/dbm/diskFormat.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

struct TypeSize {
    RecordType type;
    uint32_t size;
};

// The types that this firmware stores. The module has a table of its own to hold against this one.
constexpr TypeSize kTypes[] = {
    {1, 254},  {3, 40},   {4, 76},   {5, 108},  {6, 96},   {7, 84},   {8, 52},   {9, 8},
    {10, 36},  {11, 512}, {12, 512}, {13, 8},   {14, 24},  {15, 36},  {16, 512}, {17, 88},
    {18, 232}, {19, 32},  {20, 32},  {21, 512}, {22, 512}, {23, 512}, {24, 508}, {25, 512},
    {26, 252}, {27, 512}, {28, 512}, {29, 216}, {30, 512}, {31, 40},  {32, 100}, {33, 24},
    {34, 512}, {35, 256}, {36, 512}, {37, 512}, {38, 92},  {41, 28},  {42, 508}, {43, 256},
    {44, 512}, {46, 112}, {47, 112}, {48, 112}, {49, 100}, {50, 100}, {51, 112}, {52, 72},
    {53, 48},  {54, 108}, {55, 16},  {56, 8},   {57, 4},   {58, 28},  {59, 168}, {60, 76},
    {61, 501}, {62, 19},  {63, 36},  {64, 4},   {65, 88},  {70, 512}, {71, 84},  {72, 24},
    {73, 96},  {74, 512}, {75, 512}, {77, 264}};

// The data records are dealt out to this many types; the rest stay empty.
constexpr uint32_t kTypesWithRecords = 48;
// A block that was once in use lies before the records of each of the first few types.
constexpr uint32_t kFreedBlocks = 5;

constexpr uint32_t kEntriesPerDirectory = DirectoryEntries().size();
constexpr size_t kBytesPerWrite = size_t(256) * kBlockSize;

dbm::SuperBlock superBlockFor(const Geometry& geometry) {
    dbm::SuperBlock block{.m_Validity = 0,
                          .m_Name = {'C', 'O', 'N', 'F', 'I', 'G', 'D', 'B'},
                          .m_Version = {'0', '0', '0', '1'},
                          .NumRoots = geometry.roots,
                          .BlocksPerRoot = geometry.blocksPerRoot,
                          .NumDirBlockPointers = geometry.directoryBlocks,
                          .NumDirBlocks = geometry.directoryBlocks,
                          .DirEntrySize = sizeof(DirectoryEntry),
                          .NumDirEntriesPerBlk = kEntriesPerDirectory,
                          .NumRecBlocks = geometry.directoryBlocks * kEntriesPerDirectory,
                          .BlocksPerRecord = 1,
                          .FSSize = 0,
                          .BlockSize = kBlockSize};
    // Needs the other fields in place. It is the address just past the last record block: by
    // default there are 2048 directory blocks and 2048 * 64 = 131072 record blocks, so it is that
    // of block 133120.
    block.FSSize = dbm::lbaOfBlock(block, block.NumDirBlocks + block.NumRecBlocks);
    return block;
}

// Never 0, which all older arrays share.
uint32_t drawArrayId() {
    std::random_device random;
    return std::uniform_int_distribution<uint32_t>(1, UINT32_MAX)(random);
}

DriveLabel labelFor(uint32_t number, uint32_t arrayId, const Geometry& geometry) {
    // Each drive's region starts 8 further on, drive 3's at 64 + 24 = 88, so the same file system
    // lies at a different place on each drive.
    return {.devnum = 0x10000 + number,
            .arrayId = arrayId,
            .wwn = {{0x50, 0, 0, 0, 0, 1, uint8_t(number >> 8), uint8_t(number)}},
            .start = 64 + 8 * uint64_t(number),
            .capacity = geometry.regionBlocks};
}

template <class T>
Block toBlock(const T& contents) {
    static_assert(sizeof contents <= kBlockSize);
    Block block{};
    std::memcpy(block.data(), &contents, sizeof contents);
    return block;
}

Block sampleData(const std::string& text, uint32_t size) {
    Block block{};
    for (size_t i = 0; i < size; ++i) {
        // The text repeats up to the record size and zeros follow. A short record cuts it off: the
        // 8 bytes of type 9 hold only "type 9 r".
        block[i] = uint8_t(text[i % text.size()]);
    }
    return block;
}

// Allocates blocks and record numbers in rising order, and writes the blocks as it goes.
class Formatter {
public:
    Formatter(const Drives& drives, const Geometry& geometry)
        : m_Drives(drives),
          m_SuperBlock(superBlockFor(geometry)),
          m_Directories(geometry.directoryBlocks) {}

    void format(uint32_t records) {
        for (uint32_t i = 0; i < std::size(kTypes); ++i) {
            if (i < kFreedBlocks) {
                // It uses up a block number but gets no directory entry, so no record number leads
                // to it.
                addBlock(sampleData("deleted record. ", kTypes[i].size));
            }
            // The remainder goes to the first types, one each: 2000 records over 48 types give 41
            // with 32 left over, so 32 types get 42 and 16 get 41.
            const uint32_t share = records / kTypesWithRecords + (i < records % kTypesWithRecords);
            addType(kTypes[i], i < kTypesWithRecords ? share : 0);
        }
        // addDirectories must finish first: it takes the last block numbers, which the root header
        // depends on, and empties the write buffer.
        writeRoot(addDirectories());
        write(dbm::kSuperBlockLba, encodeSuperBlock(m_SuperBlock));
        for (const auto& drive : m_Drives) {
            require(drive->flush());
        }
    }

private:
    void addType(const TypeSize& type, uint32_t count) {
        RecordMetaData metaData{};
        metaData.Version = 1;
        metaData.RecordCount = count;
        // For an empty type this wraps to 0xFFFFFFFF; its count of 0 and its root of kNoRecord
        // show that there is nothing to read.
        metaData.MaxRecord = count - 1;
        metaData.RootRecNum = count != 0 ? addRecords(type, count) : kNoRecord;
        metaData.RecType = uint32_t(type.type);
        metaData.Size = type.size;
        putRecord(uint32_t(type.type), type.type, toBlock(metaData));
    }

    // Returns the number of the type's root directory record.
    uint32_t addRecords(const TypeSize& type, uint32_t count) {
        const std::string name = "type " + std::to_string(type.type) + " record ";
        std::vector<uint32_t> directories;
        // Each pass fills one directory record with up to 128 record numbers, and the root then
        // lists the directories. With 300 records that makes directories of 128, 128 and 44. More
        // than 128 directories, which means more than 16384 records, make addIndex throw.
        for (uint32_t index = 0; index < count;) {
            std::vector<uint32_t> records;
            for (; index < count && records.size() < kIndexEntries; ++index) {
                const std::string text = name + std::to_string(index) + ". ";
                records.push_back(addRecord(type.type, sampleData(text, type.size)));
            }
            directories.push_back(addIndex(records));
        }
        return addIndex(directories);
    }

    uint32_t addIndex(const std::vector<uint32_t>& recNums) {
        requireRoom(recNums.size() <= kIndexEntries);
        IndexRecord index;
        // Slots past the last number read as kNoRecord, which ends a lookup there.
        index.fill(kNoRecord);
        std::copy(recNums.begin(), recNums.end(), index.begin());
        return addRecord(kIndexRecordType, toBlock(index));
    }

    uint32_t addRecord(RecordType type, const Block& block) {
        putRecord(m_NextRecNum, type, block);
        return m_NextRecNum++;
    }

    void putRecord(uint32_t recNum, RecordType type, const Block& block) {
        requireRoom(recNum < m_SuperBlock.NumRecBlocks);
        // Record 200, for instance, is entry 8 of directory 3. The entry changes only in memory;
        // addDirectories writes it out.
        m_Directories[recNum / kEntriesPerDirectory][recNum % kEntriesPerDirectory] = {
            addBlock(block), uint32_t(type)};
    }

    // Returns the root's entries.
    std::vector<dbm::Uint24> addDirectories() {
        std::vector<dbm::Uint24> entries;
        for (uint32_t i = 0; i < m_Directories.size(); ++i) {
            // A directory is needed once its first record number has been given out. If the next
            // number is 100, directories 0 and 1 are written, and directory 2, which starts at
            // 128, becomes an empty root entry.
            const bool used = i * kEntriesPerDirectory < m_NextRecNum;
            entries.push_back(
                toUint24(used ? addBlock(toBlock(m_Directories[i])) : dbm::kEmptyRootEntry));
        }
        writePendingBlocks();
        return entries;
    }

    uint32_t addBlock(const Block& block) {
        requireRoom(dbm::lbaOfBlock(m_SuperBlock, m_NextBlockNum) < m_SuperBlock.FSSize);
        // Emptied before the new block joins, so that the buffer stays within 256 blocks.
        if (m_Pending.size() == kBytesPerWrite) {
            writePendingBlocks();
        }
        m_Pending.insert(m_Pending.end(), block.begin(), block.end());
        return m_NextBlockNum++;
    }

    void writePendingBlocks() {
        // The pending blocks have consecutive numbers ending just before m_NextBlockNum: with 300
        // handed out and 44 pending, the first is 256.
        const uint32_t first = m_NextBlockNum - uint32_t(m_Pending.size() / kBlockSize);
        write(dbm::lbaOfBlock(m_SuperBlock, first), m_Pending);
        m_Pending.clear();
    }

    void writeRoot(const std::vector<dbm::Uint24>& entries) {
        const dbm::RootHeader header{.CRC = 0,
                                     .Sequence = 1,
                                     .Timestamp = 0,
                                     .LastRecNum = toUint24(m_NextRecNum - 1),
                                     .LastBlockNum = toUint24(m_NextBlockNum),
                                     .ControllerID = 0};
        std::vector<uint8_t> image(rootImageBlocks(m_SuperBlock.NumDirBlocks) * kBlockSize);
        std::memcpy(image.data(), &header, sizeof header);
        std::memcpy(&image[sizeof header], entries.data(), entries.size() * sizeof entries[0]);
        const uint32_t crc = rootImageCrc(image.data(), m_SuperBlock.NumDirBlocks);
        std::memcpy(image.data(), &crc, sizeof crc);
        write(dbm::rootCopyLba(m_SuperBlock, header.Sequence), image);
    }

    void write(uint32_t lba, std::span<const uint8_t> blocks) const {
        for (const auto& drive : m_Drives) {
            require(drive->write(drive->driveLba(lba), blocks));
        }
    }

    static void require(bool written) {
        if (!written) {
            throw std::runtime_error("cannot write the new drive files");
        }
    }

    static void requireRoom(bool fits) {
        if (!fits) {
            throw std::runtime_error("that many records do not fit the file system");
        }
    }

    const Drives& m_Drives;
    dbm::SuperBlock m_SuperBlock;
    std::vector<DirectoryEntries> m_Directories;
    std::vector<uint8_t> m_Pending;
    // Lower numbers are kept for the meta data, where a type's record number is the type itself.
    uint32_t m_NextRecNum = kLastRecordType + 1;
    uint32_t m_NextBlockNum = 0;
};

}  // namespace

void formatArray(const fs::path& folder, const ArrayPlan& plan) {
    std::error_code error;
    if (fs::create_directories(folder, error); error) {
        throw std::system_error(error, "cannot create the folder " + folder.string());
    }
    // Checked before the clean-up below can apply, so that drives already in the folder are not
    // deleted by it.
    if (!findDriveFiles(folder).empty()) {
        throw std::runtime_error(folder.string() + " already holds drive files");
    }
    const uint32_t arrayId = drawArrayId();
    Drives drives;
    try {
        for (uint32_t number = 0; number < plan.drives; ++number) {
            drives.push_back(std::make_unique<Drive>(drivePath(folder, number),
                                                     labelFor(number, arrayId, plan.geometry)));
        }
        Formatter(drives, plan.geometry).format(plan.records);
    } catch (...) {
        for (uint32_t number = 0; number < drives.size(); ++number) {
            // The error code form does not throw, so a failed removal cannot hide the original
            // error.
            fs::remove(drivePath(folder, number), error);
        }
        throw;
    }
}

}  // namespace sim
