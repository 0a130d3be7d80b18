// The print tool's walk: the super block, the root area, each directory block with its leaves, and
// then the blocks that none of those reached. An error is reported and the walk goes on; only a
// lowered g_PrintLevel stops it.

#include <array>

#include "fscheck/dbmFSPrint.h"
#include "fscheck/support.h"
#include "host/dbmLayout.h"

using namespace fscheck;

namespace {

// Where each routine's assertions begin, as a failure report names them.
constexpr int kSuperBlockLine = 343;
constexpr int kRootLine = 385;
constexpr int kDirectoryLine = 455;
constexpr int kLeafLine = 524;
constexpr int kUnallocatedLine = 573;

// Both assertions are made before the answers are joined, so a missing file system does not hide a
// missing device. They are reported at consecutive lines, such as 385 and 386 for the root.
bool hasDevice(int line) {
    const bool hasFileSystem = printAsserted(g_ROFS != nullptr, "g_ROFS", line);
    return printAsserted(g_SstorDevice != nullptr, "g_SstorDevice", line + 1) && hasFileSystem;
}

// Calls hasDevice first and keeps its answer, so that all three objects are checked and reported
// in one go.
bool hasDeviceAndSuperBlock(int line) {
    const bool present = hasDevice(line);
    return printAsserted(g_SuperBlock != nullptr, "g_SuperBlock", line + 2) && present;
}

// Loads the level at every call, which is how a level lowered from the shell stops a walk that is
// under way.
bool levelReaches(uint32_t level) {
    return g_PrintLevel >= level;
}

int reportBlockException(const std::exception& error, uint32_t lba) {
    _vkiPrintf("\nError: Caught %s reading Block (sstorLba: 0x%x)\n", error.what(), lba);
    return kError;
}

// Turns both kinds of failure, a nonzero code and an exception, into a message and kError, so one
// unreadable block does not end the loops above.
int readBlock(sstor::StableStorage& device, uint32_t lba, void* block) {
    try {
        const int code = device.doReadIO(block, lba, 1, false);
        if (code != 0) {
            _vkiPrintf("\nError: SSTOR returned error: %d reading block (sstroLba 0x%x)\n", code,
                       lba);
        }
        return code == 0 ? kOk : kError;
    } catch (const std::exception& error) {
        return reportBlockException(error, lba);
    }
}

// The super block's own LBA lies below every DBM block, also when there is none to say where.
uint32_t blockNumAt(uint32_t lba) {
    // Without a super block the base becomes the largest 32-bit value, so ordinary LBAs fall below
    // it and get kUnset. With a base of 0x63, LBA 0x73 is block 0x10, while LBA 0 gives kUnset.
    const uint32_t zeroBlockLba = g_SuperBlock != nullptr ? getDbmZeroBlockOffset() : kUnset;
    return lba >= zeroBlockLba ? lba - zeroBlockLba : kUnset;
}

void printBlockHeader(BlockKind kind, uint32_t recNum, uint32_t lba) {
    constexpr int kAddressShift = 12;
    const uint32_t blockNum = blockNumAt(lba);
    // Block 0x10 has the address 0x10000. The shift drops the top 12 bits, so kUnset shows up as
    // 0xFFFFF000.
    const uint32_t address = blockNum << kAddressShift;
    _vkiPrintf("\nDBM Block: %s\nrecord number: 0x%x (", blockNames[kind], recNum);
    utl::utlHexPrt(&recNum, sizeof recNum);
    _vkiPrintf(")\nsstor lba: 0x%x, dbm block: 0x%x (", lba, blockNum);
    utl::utlHexPrt(&address, sizeof address);
    _vkiPrintf(")\n");
}

const dbm::RootDirectory& openCurrentRoot() {
    // The print owns this object through g_RootDir until fsPrintDone deletes it. If the
    // constructor throws, the global stays as it was and printDirBlocks finds no root.
    g_RootDir = new dbm::RootDirectory(g_ROFS, false);
    return *g_RootDir;
}

void showCurrentRoot(const dbm::RootDirectory& root) {
    _vkiPrintf("Current Root Directory:\n");
    // The sequence number in the root's header decides which of the copies in the root area is
    // named as the current one.
    _vkiPrintf("sstor lba: 0x%x\n", dbm::rootCopyLba(*g_SuperBlock, root.header().Sequence));
    root.show();
}

// Catches exceptions for one directory at a time, so that the walk in printDirBlocks can go on to
// the next entry.
int printDirectory(SstorLbaSet& visited, const dbm::RootEntry& entry) {
    const uint32_t lba = getDbmZeroBlockOffset() + entry.blockNum;
    try {
        // The raw dump comes before the block is opened as a directory, so it is printed even when
        // opening it throws.
        int result = readAndPrintBlock(visited, DIRECTORY, entry.recNum, lba);
        if (levelReaches(kLevelLeaves)) {
            const dbm::DirectoryBlock directory(g_ROFS, entry.recNum, entry.blockNum);
            result |= printLeafBlocks(visited, directory);
        }
        return result;
    } catch (const std::exception& error) {
        return reportBlockException(error, lba);
    }
}

// The stop is not part of it.
struct Window {
    uint32_t start;
    uint32_t stop;
};

void warnOfWrap(uint32_t next, uint32_t largest) {
    constexpr const char* kRule =
        "*****************************************************************\n";
    _vkiPrintf("\n%s"
               "Warn: Most likely the database has wrapped and there is no\n"
               "guarantee that the unallocated printed that this level are the\n"
               "ones of most interest.  Blocks allocated in increasing order but\n"
               "can be freed throughout the database at anytime.\n"
               "\n"
               "  Next to be allocated sstor LBA: 0x%x\n"
               "  Largest allocated sstor LBA: 0x%x\n"
               "\n%s\n",
               kRule, next, largest, kRule);
}

// Blocks are allocated in rising order, so the most recently freed lie just before the next one.
Window windowBeforeNextAllocation(const dbm::RootDirectory& root, const SstorLbaSet& visited) {
    // The header holds a DBM block number, while the visited set holds LBAs; the offset makes the
    // two comparable.
    const uint32_t next = getDbmZeroBlockOffset() + root.header().LastBlockNum.value();
    // The set is sorted, so its last element is the highest LBA that the walk has reached. An
    // empty set gives 0, which can't cause the warning.
    const uint32_t largest = visited.empty() ? 0 : *visited.rbegin();
    if (next < largest) {
        warnOfWrap(next, largest);
    }
    const uint32_t length = g_PrintUnallocBlkNum;
    // The start is held at 0 where the subtraction would wrap. With a length of 0x9000, a next LBA
    // of 0x10000 gives 0x7000 to 0x10000, and one of 0x5000 gives 0 to 0x5000.
    return {next > length ? next - length : 0, next};
}

int printUnreached(SstorLbaSet& visited, Window window) {
    _vkiPrintf("%sPrinting unallocated blocks, sstorLba: 0x%x  stopLba: 0x%x\n%s", kPrintRule,
               window.start, window.stop, kPrintRule);
    int result = kOk;
    // The iterator moves through the sorted set in step with the LBA, which saves a lookup for
    // each block. With 11 and 13 visited, a window from 10 to 14 dumps 10 and 12. Dumping as
    // UNALLOCATED inserts nothing, so the set does not change under the loop.
    auto nextVisited = visited.lower_bound(window.start);
    for (uint32_t lba = window.start; lba < window.stop; ++lba) {
        if (nextVisited != visited.end() && *nextVisited == lba) {
            ++nextVisited;
        } else {
            result |= readAndPrintBlock(visited, UNALLOCATED, kUnset, lba);
        }
        // Tested after skipped blocks too, so a stop also takes effect within a long run of
        // visited ones.
        if (!levelReaches(kLevelRecentlyFreed)) {
            break;
        }
    }
    return result;
}

}  // namespace

int readAndPrintBlock(SstorLbaSet& visited, BlockKind kind, uint32_t recNum, uint32_t lba) {
    if (kind != UNALLOCATED) {
        // Entered before the range check and the read, because a block that is out of range or
        // unreadable is still in use and must not be dumped later as unallocated.
        visited.insert(lba);
    }
    if (!isLbaWithinPrintRange(lba)) {
        return kOk;
    }
    sstor::StableStorage& device = *g_SstorDevice;
    // Sized for the largest block there can be; only the device's own block size is dumped below.
    std::array<uint8_t, sstor::kMaxBlockSize> block;
    if (readBlock(device, lba, block.data()) != kOk) {
        return kError;
    }
    printBlockHeader(kind, recNum, lba);
    utl::utlHexDump(block.data(), device.m_BlockSize);
    _vkiPrintf("\n");
    return kOk;
}

// LBA 0 is dumped also when the host could make no super block of it: then it is needed most.
int printSuperBlock(SstorLbaSet& visited) {
    if (!hasDevice(kSuperBlockLine)) {
        return kError;
    }
    dbm::SuperBlock* superBlock = g_ROFS.load()->m_SuperBlock;
    // Published before the dump because printBlockHeader needs it for the block number. If it is
    // null, walk gives up after this function returns.
    g_SuperBlock = superBlock;
    try {
        const int result = readAndPrintBlock(visited, SUPER, kUnset, dbm::kSuperBlockLba);
        if (superBlock == nullptr) {
            return kError;
        }
        if (isLbaWithinPrintRange(dbm::kSuperBlockLba)) {
            _vkiPrintf("SuperBlock:\n");
            superBlock->show();
        }
        return result;
    } catch (const std::exception& error) {
        _vkiPrintf("\nError: Caught %s reading SuperBlock.\n", error.what());
        return kError;
    }
}

int printRootBlocks(SstorLbaSet& visited) {
    if (!levelReaches(kLevelRoot)) {
        return kOk;
    }
    if (!hasDeviceAndSuperBlock(kRootLine)) {
        return kError;
    }
    const uint32_t lastLba = dbm::lastRootLba(*g_SuperBlock);
    // Declared outside the try so that the handler can name the block. It is still kUnset if
    // opening the root fails when the range leaves out the root area.
    uint32_t lba = kUnset;
    try {
        // Even with nothing to dump here the root must be opened, since the directory and leaf
        // steps find their blocks through it.
        if (!PrintRange().overlaps(dbm::kFirstRootLba, lastLba)) {
            openCurrentRoot();
            return kOk;
        }
        // Results are joined with OR: kOk is 0 and kError is -1, so a single failure survives all
        // later successes.
        int result = kOk;
        for (lba = dbm::kFirstRootLba; lba - dbm::kFirstRootLba < lastLba; ++lba) {
            result |= readAndPrintBlock(visited, ROOT, kUnset, lba);
            // A stop here leaves the root unopened, which is harmless as the directory step needs
            // a still higher level.
            if (!levelReaches(kLevelRoot)) {
                return result;
            }
        }
        showCurrentRoot(openCurrentRoot());
        return result;
    } catch (const std::exception& error) {
        _vkiPrintf("\nError: Caught %s reading Root (sstorLba 0x%x)\n", error.what(), lba);
        return kError;
    }
}

int printDirBlocks(SstorLbaSet& visited) {
    if (!levelReaches(kLevelDirectories)) {
        return kOk;
    }
    // g_RootDir is null when printRootBlocks failed to open the root. That step has already
    // reported why, so no assertion is made here.
    if (!hasDeviceAndSuperBlock(kDirectoryLine) || g_RootDir == nullptr) {
        return kError;
    }
    int result = kOk;
    // Each entry's leaves are printed before the next entry is fetched, so every directory is
    // followed by its own leaves.
    for (dbm::RootWalk entries(*g_RootDir); const auto entry = entries.next();) {
        result |= printDirectory(visited, *entry);
        if (!levelReaches(kLevelDirectories)) {
            break;
        }
    }
    return result;
}

int printLeafBlocks(SstorLbaSet& visited, const dbm::DirectoryBlock& directory) {
    if (!levelReaches(kLevelLeaves)) {
        return kOk;
    }
    if (!hasDeviceAndSuperBlock(kLeafLine) || g_RootDir == nullptr) {
        return kError;
    }
    int result = kOk;
    for (const dbm::CursorRecord& record : dbm::recordsOf(directory)) {
        // Records hold DBM block numbers, which become LBAs by adding the LBA of block 0.
        const uint32_t lba = getDbmZeroBlockOffset() + record.blockNum;
        result |= readAndPrintBlock(visited, LEAF, record.recNum, lba);
        if (!levelReaches(kLevelLeaves)) {
            break;
        }
    }
    return result;
}

int printUnallocBlocks(SstorLbaSet& visited) {
    if (!levelReaches(kLevelRecentlyFreed)) {
        return kOk;
    }
    if (!hasDeviceAndSuperBlock(kUnallocatedLine)) {
        return kError;
    }
    // The highest level covers the whole file system. The level below it narrows this to the
    // stretch before the next allocation, for which it needs the open root.
    Window window{0, g_SuperBlock.load()->FSSize};
    if (!levelReaches(kLevelEverything)) {
        if (g_RootDir == nullptr) {
            return kError;
        }
        window = windowBeforeNextAllocation(*g_RootDir, visited);
    }
    // A range in force replaces either window. It is copied once, so a later change from the shell
    // does not move the window, though readAndPrintBlock still tests each block against the range
    // of that moment.
    if (const PrintRange range; range.inForce()) {
        window = {range.start, range.stop};
    }
    return printUnreached(visited, window);
}
