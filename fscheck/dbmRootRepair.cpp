// The only two commands that write: the repair of the root directory's pointers, and the test
// corruption that gives it something to find. Both go through the host's view of the root, and
// change nothing on the drives until they ask the host to write it.

#include <algorithm>
#include <array>
#include <optional>

#include "fscheck/lockHolder.h"
#include "fscheck/support.h"
#include "host/dbmLayout.h"

using namespace fscheck;

extern "C" {

// With `force` 1 it empties every pointer that is out of range, not only the known patterns. With
// `noLock` 1 the caller must keep other writers away. From the shell it runs in a task of its own.
int dbmRepairRoot(int force, int noLock);
// The repair itself, in the caller's task and without locks.
int doRootRepair(int force);
// Writes a pointer that is out of range into an empty root entry.
int dbmCorruptRoot(uint32_t index, uint32_t pattern);

}  // extern "C"

namespace {

constexpr std::array<uint32_t, 4> kKnownBadPatterns = {0xFF00FF, 0xFFFF00, 0xFFFF01, 0xFF01FF};
constexpr uint32_t kRootEntryMask = 0xFFFFFF;

// The largest root pointer in range. The Structure Test allows more: up to FSSize.
uint32_t pointerLimit(const dbm::SuperBlock& superBlock) {
    return superBlock.NumDirBlocks + superBlock.NumRecBlocks;
}

bool hasLockManager() {
    if (LockHolder::Manager::m_Instance == nullptr) {
        _vkiPrintf("Error: No csm lock mgmt\n");
        return false;
    }
    return true;
}

bool obtained(const LockHolder& lock, int lockId) {
    if (!lock.held()) {
        _vkiPrintf("Error: Could not get lock %d, Root Directory not changed\n", lockId);
    }
    return lock.held();
}

template <class Work>
int underRootLocks(const Work& work) {
    const LockHolder transLock(csm::kTransLock);
    if (!obtained(transLock, csm::kTransLock)) {
        return kError;
    }
    const LockHolder rootLock(csm::kRootLock);
    return obtained(rootLock, csm::kRootLock) ? work() : kError;
}

// Opens the root, lets `change` at it, and writes it back unless that returns false.
template <class Change>
int rewriteRoot(dbm::ROFileSystem& fileSystem, const Change& change) {
    try {
        dbm::RootDirectory root(&fileSystem, false);
        if (!change(root)) {
            return kError;
        }
        if (const int code = root.writeCurrent(); code != 0) {
            _vkiPrintf("Error: %d returned on root update\n", code);
            return kError;
        }
        return kOk;
    } catch (const std::exception& error) {
        _vkiPrintf("Error: Caught %s\n", error.what());
        return kError;
    }
}

class Repair {
public:
    explicit Repair(bool force) : m_Force(force) {}

    int run(dbm::ROFileSystem& fileSystem) {
        const int result = rewriteRoot(fileSystem, [&](dbm::RootDirectory& root) {
            const uint32_t limit = pointerLimit(*fileSystem.m_SuperBlock);
            for (dbm::RootWalk entries(root); const auto entry = entries.next();) {
                if (entry->blockNum > limit) {
                    mend(root, *entry);
                }
            }
            return true;
        });
        if (result == kOk) {
            printOutcome();
        }
        return result;
    }

private:
    void mend(dbm::RootDirectory& root, const dbm::RootEntry& entry) {
        if (m_Force ||
            std::count(kKnownBadPatterns.begin(), kKnownBadPatterns.end(), entry.blockNum) != 0) {
            _vkiPrintf("Fixing Bad Root pointer %u at index %d\n", entry.blockNum, entry.index);
            root.deleteDirBlk(entry.recNum);
            m_Deleted = true;
        } else {
            _vkiPrintf(kRelease.earlyWording
                           ? "Out of range Root pointer %u at index %d, was found but not fixed\n"
                           : "Out of Range Root pointer %u at index %d, was found but not fixed\n",
                       entry.blockNum, entry.index);
            m_Left = true;
        }
    }

    void printOutcome() const {
        _vkiPrintf(m_Deleted ? "Corrected Root Directory written to disk\n"
                             : "No problems fixed in Root Directory, nothing done.\n");
        if (m_Left) {
            _vkiPrintf(
                "Some pointers in the Root may still be bad.  Try running 'dbmRepairRoot 1' to correct the problem\n");
        }
    }

    bool m_Force;
    bool m_Deleted = false;
    bool m_Left = false;
};

int repairInBackground(int force, int noLock) {
    const int taskId = spawnTask("runDbmRepairRoot", dbmRepairRoot, force, noLock);
    if (taskId == 0) {
        _vkiPrintf("Error: Could not spawn background task\n");
        return kError;
    }
    _vkiPrintf("Running dbmRepairRoot in background task %d\n", taskId);
    return kOk;
}

// An entry keeps 24 bits. What is left of a pattern must be something that the repair finds.
bool isDetectable(uint32_t pattern, uint32_t limit) {
    if (pattern <= limit) {
        _vkiPrintf(
            "Error: corruption pattern 0x%x is within the bounds of the FS and willnot be detected as corruption.  Use a value greater than 0x%x\n",
            pattern, limit);
        return false;
    }
    const uint32_t stored = pattern & kRootEntryMask;
    if (stored <= limit || stored == dbm::kEmptyRootEntry) {
        _vkiPrintf(
            "Error: corruption pattern 0x%x would be stored as 0x%x, which is not detected as corruption\n",
            pattern, stored);
        return false;
    }
    return true;
}

// The first record number of that root entry, if there is such an entry.
std::optional<uint32_t> firstRecordOf(uint32_t index, const dbm::SuperBlock& superBlock) {
    if (superBlock.NumDirEntriesPerBlk == 0) {
        _vkiPrintf("Error: NumDirEntriesPerBlk is 0 in the SuperBlock\n");
        return std::nullopt;
    }
    const uint64_t recNum = uint64_t(index) * superBlock.NumDirEntriesPerBlk;
    if (recNum >= superBlock.NumRecBlocks) {
        _vkiPrintf("Error: index %u is too large, max value: %u\n", index,
                   superBlock.NumRecBlocks / superBlock.NumDirEntriesPerBlk - 1);
        return std::nullopt;
    }
    if (index >= superBlock.NumDirBlocks) {
        _vkiPrintf("Error: index %u is too large, the Root Directory has %u entries\n", index,
                   superBlock.NumDirBlocks);
        return std::nullopt;
    }
    return uint32_t(recNum);
}

int corruptEmptyEntry(dbm::ROFileSystem& fileSystem, uint32_t index, uint32_t pattern) {
    return rewriteRoot(fileSystem, [&](dbm::RootDirectory& root) {
        const std::optional<uint32_t> recNum = firstRecordOf(index, *fileSystem.m_SuperBlock);
        if (!recNum) {
            return false;
        }
        if (root.getDirBlk(*recNum) != dbm::kEmptyRootEntry) {
            _vkiPrintf("Error: index %u is not null\n", index);
            return false;
        }
        root.updateDirBlk(*recNum, pattern);
        return true;
    });
}

int reportNoFileSystem() {
    _vkiPrintf("Error: No fileSystem yet\n");
    return kError;
}

}  // namespace

int dbmRepairRoot(int force, int noLock) {
    if (taskNameBeginsWith("tShell")) {
        return repairInBackground(force, noLock);
    }
    if (!fileSystemIsUp()) {
        return reportNoFileSystem();
    }
    if (noLock == 1) {
        return doRootRepair(force);
    }
    return hasLockManager() ? underRootLocks([=] { return doRootRepair(force); }) : kError;
}

int doRootRepair(int force) {
    dbm::ROFileSystem* fileSystem = dbm::RWFileSystem::getInstance();
    if (fileSystem == nullptr) {
        return reportNoFileSystem();
    }
    if (fileSystem->m_SuperBlock == nullptr) {
        _vkiPrintf("Error: No SuperBLock found\n");
        return kError;
    }
    sstor::StableStorage* storage = sstor::NativeStableStorage::m_Instance;
    if (storage == nullptr) {
        _vkiPrintf("Error: sstor::NativeStableStorage does not exist\n");
        return kError;
    }
    storage->purgeCache();
    return Repair(force == 1).run(*fileSystem);
}

int dbmCorruptRoot(uint32_t index, uint32_t pattern) {
    dbm::ROFileSystem* fileSystem = fileSystemIsUp() ? dbm::RWFileSystem::getInstance() : nullptr;
    if (fileSystem == nullptr) {
        _vkiPrintf("Error: No RW fileSystem\n");
        return kError;
    }
    if (!hasLockManager()) {
        return kError;
    }
    if (fileSystem->m_SuperBlock == nullptr) {
        _vkiPrintf("Error: Could not read the SuperBlock\n");
        return kError;
    }
    if (!isDetectable(pattern, pointerLimit(*fileSystem->m_SuperBlock)) ||
        underRootLocks([&] { return corruptEmptyEntry(*fileSystem, index, pattern); }) != kOk) {
        return kError;
    }
    _vkiPrintf("Root Directory corruption written to disk at index: %u\n", index);
    return kOk;
}
