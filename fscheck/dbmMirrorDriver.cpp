// The mirror consistency check. It lists the LBAs in use, and has the engine compare them an
// iteration at a time. An iteration holds the SSTOR lock, which keeps the host from writing, so
// their size follows the time that they take.

#include <optional>

#include "fscheck/dbmFileSysCheck.h"
#include "fscheck/dbmFileSysCheckP.h"
#include "fscheck/lockHolder.h"
#include "fscheck/support.h"
#include "host/dbmLayout.h"

using namespace fscheck;

namespace {

// The value that the header promises for an incomplete pass. It must stay distinct from kOk and
// kError.
constexpr int kIncomplete = -2;

// Between the two limits the size is left alone: iterations of 4 to 10 seconds change nothing.
constexpr int kSlowAboveSeconds = 10;
constexpr int kFastBelowSeconds = 4;
// Halving stops below 12, so the smallest size it produces is 6, and doubling stops above 512, so
// the largest is 1024.
constexpr uint32_t kSmallestToHalve = 12;
constexpr uint32_t kLargestToDouble = 512;
constexpr int kPauseAfterSlowMs = 1000;
constexpr int kPauseForOthersMs = 500;

void adaptIterationSize(uint32_t seconds) {
    const uint32_t size = g_MaxLBAs;
    if (seconds > kSlowAboveSeconds) {
        if (size >= kSmallestToHalve) {
            g_MaxLBAs = size / 2;
            _vkiPrintf("Iteration time > %d seconds. Iteration size reduced to %d.\n",
                       kSlowAboveSeconds, int(size / 2));
        }
        // Pauses even when the size is already too small to halve. The SSTOR lock has been given
        // up by now, so the host can write meanwhile.
        _vkiDelay(kPauseAfterSlowMs);
    } else if (seconds < kFastBelowSeconds && size <= kLargestToDouble) {
        g_MaxLBAs = size * 2;
        _vkiPrintf("Iteration time < %d seconds. Iteration size increased to %d.\n",
                   kFastBelowSeconds, int(size * 2));
    }
}

void pauseIfTheLockIsWanted() {
    csm::LockManagement* manager = LockHolder::Manager::getInstance();
    if (manager != nullptr && manager->queryLock(csm::kSstorLock)) {
        _vkiDelay(kPauseForOthersMs);
    }
}

// False when the lock was refused, and nothing was read.
bool readUnderLock(dbm::MirrorCheckData& iteration) {
    // Held across both calls, so that no write falls between the reads of an LBA's copies.
    // waitForCompletion returns or throws only when nothing is in flight, so the lock is never
    // dropped under a running read.
    const LockHolder lock(csm::kSstorLock);
    if (lock.held()) {
        iteration.start();
        iteration.waitForCompletion();
    }
    return lock.held();
}

// One pass over the mirror. The findings of all iterations gather in its members and are never
// reset, so each pass needs a new object.
class MirrorCheck {
public:
    template <class ListLbas>
    int run(const ListLbas& listLbas, bool retryAllowed) {
        _vkiPrintf("Checking Mirror Consistency...\n\n");
        const uint32_t startTicks = currentTicks();
        try {
            // The listing is made inside the try block, so a missing file system or a failed
            // listing ends as a failed test and not as an exception in the caller.
            compareAll(listLbas());
        } catch (const std::exception& error) {
            _vkiPrintf("Exception caught during mirror check: %s\n", error.what());
            _vkiPrintf(
                "The operation should be retried.  If this error persists, contact support\n");
            m_Result = kError;
        }
        // Also runs after an exception, to report what the earlier iterations found.
        printSummary();

        // A mismatch or an exception has already set kError and is final. Only a pass that found
        // nothing wrong but did not cover everything can be retried; without a retry it counts as
        // failed.
        if (m_Result == kOk && (m_ReadErrorSeen || m_LockFailed || m_DriveCountVaried)) {
            if (retryAllowed) {
                _vkiPrintf("\nMirror Consistency Check did not check full mirror! Retrying.\n");
                // Leaves without showResult, since the test is not closed until a later pass gives
                // a verdict.
                return kIncomplete;
            }
            m_Result = kError;
        }
        _vkiPrintf("\nMirror Consistency checks complete: ");
        showResult(m_Result, startTicks);
        return m_Result;
    }

private:
    void compareAll(const SstorLbaSet& listing) {
        m_IterationStart = currentTicks();
        auto remaining = uint32_t(listing.size());
        SstorLbaSet lbas;
        for (const uint32_t lba : listing) {
            lbas.insert(lbas.end(), lba);
            --remaining;
            // The limit is read afresh each time, as runIteration may change it. With 25 LBAs and
            // a limit of 10, a fast first iteration raises it to 20, and the other 15 run when
            // remaining reaches 0. An empty listing runs no iteration, so the engine never gets an
            // empty set.
            if (lbas.size() == g_MaxLBAs || remaining == 0) {
                runIteration(lbas, remaining);
                if (m_LockFailed) {
                    return;
                }
                lbas.clear();
            }
        }
    }

    void runIteration(const SstorLbaSet& lbas, uint32_t remaining) {
        // Only the first iteration announces its depth and drives, so this must come before
        // noteDriveCount sets m_FirstDriveCount. The engine is built before the lock is taken,
        // which keeps the setup out of the time that the host is held off.
        dbm::MirrorCheckData iteration(lbas, !m_FirstDriveCount);
        noteDriveCount(iteration);
        if (!readUnderLock(iteration)) {
            m_LockFailed = true;
            return;
        }
        reportFindings(iteration);

        // Covers gathering the batch, building the engine, waiting for the lock and printing
        // findings, besides the reads themselves.
        const uint32_t seconds = secondsSince(m_IterationStart);
        adaptIterationSize(seconds);
        _vkiPrintf("LBAS remaining %d, last iteration duration %d seconds.\n", int(remaining),
                   int(seconds));
        pauseIfTheLockIsWanted();
        // Restarted after the pauses, or up to a second and a half of sleep would count towards
        // the next iteration and make it look slow.
        m_IterationStart = currentTicks();
    }

    void noteDriveCount(const dbm::MirrorCheckData& iteration) {
        if (!m_FirstDriveCount) {
            m_FirstDriveCount = iteration.m_DriveList.size();
        } else if (iteration.m_DriveList.size() != m_FirstDriveCount) {
            m_DriveCountVaried = true;
            iteration.showDriveList();
        }
    }

    void reportFindings(const dbm::MirrorCheckData& iteration) {
        if (iteration.m_MismatchCount != 0) {
            iteration.showMismatchErrors();
            m_MismatchSeen = true;
            // A mismatch settles the result at once, and read errors of the same iteration are
            // then not shown. Read errors alone leave m_Result untouched, so that run can still
            // ask for a retry.
            m_Result = kError;
        } else if (iteration.m_ErrorCount != 0) {
            iteration.showIOErrors();
            m_ReadErrorSeen = true;
        }
    }

    void printSummary() const {
        if (m_MismatchSeen) {
            _vkiPrintf("A mismatch exists between drives in the database.\n");
        }
        if (m_DriveCountVaried) {
            _vkiPrintf(
                "\nThe number of drives tested varied between iterations. Two possibilities:\n"
                "1. One or more drives added. These were not included in the full test.\n"
                "2. One or more drives removed.\n"
                "As a result, the test may not have covered all drives in the system.\n"
                "Retry the operation.\n");
        }
        if (m_LockFailed) {
            _vkiPrintf("Failed to get the SSTOR lock, mirror consistency check can not complete.\n"
                       "The operation should be retried. \n");
        }
        if (m_ReadErrorSeen) {
            _vkiPrintf(
                "!!! An internal error occured during the checks and the status of the mirror\n"
                "!!! could not be determined.\n"
                "!!! If the following tests fail, then there is a problem with the database,\n"
                "!!! But, if the following tests all passes, then the status of the \n"
                "!!! is not known.  This test should be rerun.  If it fails again due to\n"
                "!!! an internal error, then contact support.\n");
        }
    }

    std::optional<size_t> m_FirstDriveCount;  // nothing before the first iteration
    uint32_t m_IterationStart = 0;
    int m_Result = kOk;
    bool m_MismatchSeen = false;
    bool m_ReadErrorSeen = false;
    bool m_LockFailed = false;
    bool m_DriveCountVaried = false;
};

// Throws instead of returning null, so call it only from a listing, where run catches the
// exception.
dbm::ROFileSystem& requireFileSystem() {
    dbm::ROFileSystem* fileSystem = dbm::RWFileSystem::getInstance();
    if (fileSystem == nullptr) {
        throw std::runtime_error("there is no file system");
    }
    return *fileSystem;
}

}  // namespace

#ifdef FSCHECK_SHARED_BLOCK_MAP

// The map holds the directory and record blocks only: the super block and the root go unchecked.
int checkMirrorConsistency(const DbmBlockMap& blockMap, bool retryAllowed) {
    const auto listLbas = [&] {
        _vkiPrintf("blockSet has %d elements\n", int(blockMap.size()));
        const dbm::SuperBlock& superBlock = dbm::requireSuperBlock(requireFileSystem());
        SstorLbaSet listing;
        for (const auto& [blockNum, pointer] : blockMap) {
            // The hint only speeds up the insertion; the set keeps its own order.
            listing.insert(listing.end(), dbm::lbaOfBlock(superBlock, blockNum));
        }
        return listing;
    };
    return MirrorCheck().run(listLbas, retryAllowed);
}

#else

int checkMirrorConsistency(bool retryAllowed) {
    const auto listLbas = [] {
        dbm::ROFileSystem& fileSystem = requireFileSystem();
        // Lives only while the blocks are listed. It is destroyed when the lambda returns, before
        // the first iteration asks for the SSTOR lock.
        txn::MasterTransaction transaction("MIRRORCHECK", txn::Transaction::kReadAccess);
        SstorLbaSet listing;
        fileSystem.getFileSysBlocks(&transaction, &listing);
        _vkiPrintf("sstorLBA set has %u elements\n", unsigned(listing.size()));
        return listing;
    };
    return MirrorCheck().run(listLbas, retryAllowed);
}

#endif
