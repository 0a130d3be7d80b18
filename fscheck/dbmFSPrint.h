// The print tool: dumps the file system's blocks as they lie in stable storage, level by level.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "host/Application/Orbisk/dbmRWFileSystem.h"
#include "host/shell.h"

enum BlockKind { SUPER, ROOT, DIRECTORY, LEAF, UNALLOCATED, ALL };

namespace fscheck {

// Each level prints all that the lower ones do.
inline constexpr uint32_t kLevelSuperBlock = 0;
inline constexpr uint32_t kLevelRoot = 1;
inline constexpr uint32_t kLevelDirectories = 2;
inline constexpr uint32_t kLevelLeaves = 3;
inline constexpr uint32_t kLevelRecentlyFreed = 4;
inline constexpr uint32_t kLevelEverything = 5;

inline constexpr uint32_t kUnset = 0xFFFFFFFF;

inline constexpr const char* kPrintRule =
    "***************************************************************\n";

// Reports a failed assertion of the print tool, and passes the answer on.
bool printAsserted(bool holds, const char* expression, int line);

}  // namespace fscheck

extern "C" {

// The shell may change these while a print runs, and the walk reads them afresh at each step.
extern std::atomic<uint32_t> g_PrintLevel;
extern std::atomic<uint32_t> g_PrintStartLba;  // the range holds only while both ends are set
extern std::atomic<uint32_t> g_PrintStopLba;
extern std::atomic<uint32_t> g_PrintUnallocBlkNum;

// The running print's. It owns g_RootDir; the other objects are the host's.
extern std::atomic<int> g_fsPrintTaskID;
extern std::atomic<dbm::ROFileSystem*> g_ROFS;
extern std::atomic<sstor::StableStorage*> g_SstorDevice;
extern std::atomic<dbm::SuperBlock*> g_SuperBlock;
extern std::atomic<dbm::RootDirectory*> g_RootDir;

extern const char* const blockNames[];

// One print runs at a time: in the background, or in the task that calls one of the last two.
int fsPrint(int printLevel);
int fsPrintStop();
int fsPrintUsage(bool verbose);
int fsPrintTask();
int fsPrintEntireDatabase(uint32_t part);

// The LBA of DBM block 0; 0xFFFFFFFF, after an assertion, without a super block.
uint32_t getDbmZeroBlockOffset();
NOT_FOR_SHELL bool isLbaWithinPrintRange(uint32_t lba);
NOT_FOR_SHELL void fsPrintDone(int status, uint32_t startTicks);

// The walk: 0, or -1 when anything failed. `visited` gains each LBA reached through a pointer.
NOT_FOR_SHELL int printSuperBlock(SstorLbaSet& visited);
NOT_FOR_SHELL int printRootBlocks(SstorLbaSet& visited);
NOT_FOR_SHELL int printDirBlocks(SstorLbaSet& visited);
NOT_FOR_SHELL int printLeafBlocks(SstorLbaSet& visited, const dbm::DirectoryBlock& directory);
NOT_FOR_SHELL int printUnallocBlocks(SstorLbaSet& visited);
NOT_FOR_SHELL int readAndPrintBlock(SstorLbaSet& visited, BlockKind kind, uint32_t recNum,
                                    uint32_t lba);

}  // extern "C"

namespace fscheck {

// The print range at one moment. Both ends belong to it.
struct PrintRange {
    bool inForce() const { return start != kUnset && stop != kUnset; }
    bool overlaps(uint32_t first, uint32_t last) const {
        return !inForce() || std::max(first, start) <= std::min(last, stop);
    }

    uint32_t start = g_PrintStartLba;
    uint32_t stop = g_PrintStopLba;
};

}  // namespace fscheck
