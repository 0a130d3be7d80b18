// The mirror engine's comparison of an LBA's copies, and its reports. The chain lists the reads
// latest first, so the reference is the good read that finished last. It is no more likely to be
// right than any other copy.

#include <algorithm>
#include <cstring>

#include "fscheck/dbmFileSysCheck.h"
#include "fscheck/dbmFileSysCheckP.h"
#include "fscheck/support.h"

using namespace fscheck;

namespace dbm {
namespace {

// The type of %llx, which uint64_t is not on every target.
unsigned long long wide(uint64_t value) {
    return value;
}

bool hasError(const buf* request) {
    return (request->b_flags & kBufError) != 0;
}

bool hasSoundVector(const buf* child) {
    return asserted(child->b_iovp != nullptr, "child->b_iovp", kEngineSource, __LINE__) &&
           asserted(child->b_iovp->iov_bcount == child->b_bcount,
                    "child->b_iovp->iov_bcount == child->b_bcount", kEngineSource, __LINE__);
}

}  // namespace

// Puts the entry back into its initial state. getMemCompareData clears nothing when it hands an
// entry out, so anything left here would reach the next LBA: an old m_RefBuf, for example, would
// make its first copies be skipped.
void MemCompareData::release() noexcept {
    m_RefBuf = nullptr;
    m_LastIndex = 0;
    m_Done = false;
    m_MismatchFound = false;
    m_IOErrorFound = false;
    m_InUse = false;  // last: it is another LBA's from here on
}

// For the launcher, which alone takes entries.
MemCompareData* MirrorCheckData::getMemCompareData() noexcept {
    for (MemCompareData& state : m_CompareDataList) {
        if (!state.m_InUse) {
            state.m_InUse = true;
            return &state;
        }
    }
    // chooseDepth keeps the window no larger than the pool, so entries suffice as long as each is
    // released before its LBA leaves the window.
    _vkiCmnErr(kErrorLevelInternal, "ERROR. Couldn't get a MemCompareData object\n");
    return nullptr;
}

// Makes at most g_MaxCompareCount comparisons, and goes on from there when it is called again.
void MirrorCheckData::compareReadBuffers(buf* parent) noexcept {
    auto* state = static_cast<MemCompareData*>(parent->b_private);
    // Without an entry there is nowhere to keep the progress, so the LBA is written off as an
    // error instead of being compared.
    if (state == nullptr) {
        reportMissingState(parent);
        _vkiCmnErr(kErrorLevelInternal, "Internal tool error. (compareReadBuffers) b_private %x\n",
                   0U);
        return;
    }

    // Positions count from 0 along the chain. With four good copies and g_MaxCompareCount at 1,
    // the first call takes position 0 as the reference and compares position 1; the next calls
    // start at 2, then 3, then 4, and the last of these finds nothing new and finishes.
    const uint32_t firstNew = state->m_RefBuf != nullptr ? state->m_LastIndex + 1 : 0;
    // The shell can assign 0, which the decrement below would wrap to 4294967295, lifting the
    // limit altogether.
    uint32_t allowance = std::max(g_MaxCompareCount.load(), 1U);
    uint32_t position = 0;
    for (buf* child = parent->b_chainNext; child != nullptr; child = child->b_chainNext) {
        // The position test must come first: examining an earlier child again would count its
        // errors twice. Only a comparison uses up the allowance, not a failed read or the choice
        // of the reference.
        if (position >= firstNew && examineCopy(*state, child, position) && --allowance == 0) {
            // m_Done stays false here, even if this was the last child. It takes one more call to
            // reach finishComparison.
            return;
        }
        ++position;
    }
    finishComparison(*state, parent);
}

// Whether it took a comparison.
bool MirrorCheckData::examineCopy(MemCompareData& state, buf* child, uint32_t position) noexcept {
    // A copy that failed to read is charged to its drive and can never become the reference.
    if (!hasSoundVector(child) || hasError(child)) {
        setIOError(child->b_devnum, child->b_lba);
        state.m_IOErrorFound = true;
        return false;
    }
    // Failed children do not move the index. That loses nothing, because compareReadBuffers breaks
    // off only straight after a comparison, when this is the last position visited.
    state.m_LastIndex = position;
    if (state.m_RefBuf == nullptr) {
        state.m_RefBuf = child;
        return false;
    }
    const buf* reference = state.m_RefBuf;
    // Every copy is held against the same reference. If the chain holds X, Y, Y, the drive with X
    // is the reference and both others are charged with a mismatch, though the LBA counts once in
    // m_MismatchCount.
    if (std::memcmp(child->b_iovp->iov_data, reference->b_iovp->iov_data, kMirrorBlockSize) != 0) {
        setMismatchError(child->b_devnum, child->b_lba, reference->b_devnum);
        state.m_MismatchFound = true;
    }
    return true;
}

void MirrorCheckData::finishComparison(MemCompareData& state, const buf* parent) noexcept {
    // The parent can carry an error that no child has accounted for. It is logged here, as there
    // is no drive to charge it to.
    if (hasError(parent) && !state.m_IOErrorFound) {
        _vkiCmnErr(kErrorLevelInternal, "MirrorCheckData: I/O Error %d reading LBA %011llx\n",
                   parent->b_errcode, wide(parent->b_lba));
        state.m_IOErrorFound = true;
    }
    if (state.m_MismatchFound) {
        ++m_MismatchCount;
    }
    // Only an LBA without a single readable copy counts as an error. One failed read beside a good
    // one shows in its drive's m_NumIOErrors alone.
    if (state.m_RefBuf == nullptr) {
        ++m_ErrorCount;
    }
    state.m_Done = true;
}

void MirrorCheckData::reportMissingState(const buf* parent) noexcept {
    _vkiCmnErr(kErrorLevelInternal,
               "MirrorCheckData.  mcp is 0. Mirror compare of LBA %011llx skipped\n",
               wide(parent->b_lba));
    // Counted so that the driver learns of an LBA that was never compared.
    ++m_ErrorCount;
}

// Gives null for a drive that is not in this iteration's list, and the two setters below then
// record nothing.
ProxyDBDrive* MirrorCheckData::findDrive(uint32_t devnum) noexcept {
    const auto found = std::find_if(m_DriveList.begin(), m_DriveList.end(),
                                    [=](const auto& drive) { return drive.m_Devnum == devnum; });
    return found != m_DriveList.end() ? &*found : nullptr;
}

void MirrorCheckData::setMismatchError(uint32_t devnum, uint64_t lba, uint32_t refDevnum) noexcept {
    if (ProxyDBDrive* drive = findDrive(devnum)) {
        const InterruptLock lock;
        // The first mismatch is the first one found, which need not be the lowest LBA, since reads
        // can complete in any order. The reference drive is kept for that one only.
        if (!drive->m_MismatchSeen) {
            drive->m_FirstMismatchLBA = lba;
            drive->m_MismatchSeen = true;
            drive->m_RefDevnum = refDevnum;
        }
        ++drive->m_NumMismatches;
    }
}

void MirrorCheckData::setIOError(uint32_t devnum, uint64_t lba) noexcept {
    if (ProxyDBDrive* drive = findDrive(devnum)) {
        const InterruptLock lock;
        if (!drive->m_IOErrorSeen) {
            drive->m_FirstIOErrorLBA = lba;
            drive->m_IOErrorSeen = true;
        }
        ++drive->m_NumIOErrors;
    }
}

void MirrorCheckData::showMismatchErrors() const {
    if (m_MismatchCount == 0) {
        return;
    }
    _vkiPrintf("Mirror Check: Drives with Mismatch errors:\n");
    for (const ProxyDBDrive& drive : m_DriveList) {
        if (drive.m_MismatchSeen) {
            _vkiPrintf(
                "    Drive 0x%x (ref drive 0x%x) at LBA %011llx SSTOR LBA %011llx #Mismatch %d\n",
                drive.m_Devnum, drive.m_RefDevnum, wide(drive.m_FirstMismatchLBA),
                wide(drive.m_FirstMismatchLBA - drive.m_Start), int(drive.m_NumMismatches));
        }
    }
    _vkiPrintf("\n");
}

void MirrorCheckData::showIOErrors() const {
    if (m_ErrorCount == 0) {
        return;
    }
    _vkiPrintf("Mirror Check: Drives with IO errors:\n");
    for (const ProxyDBDrive& drive : m_DriveList) {
        if (drive.m_IOErrorSeen) {
            _vkiPrintf("    Drive 0x%x at LBA %011llx SSTOR LBA %011llx #Error %d\n",
                       drive.m_Devnum, wide(drive.m_FirstIOErrorLBA),
                       wide(drive.m_FirstIOErrorLBA - drive.m_Start), int(drive.m_NumIOErrors));
        }
    }
    _vkiPrintf("\n");
}

void MirrorCheckData::showDriveList() const {
    _vkiPrintf("Mirror Check Drive List (Size %d):\n", int(m_DriveList.size()));
    for (const ProxyDBDrive& drive : m_DriveList) {
        // Outside a template both branches are compiled, whichever is chosen, so the casts have to
        // suit either type of m_Capacity.
        if constexpr (kRelease.wideCapacity) {
            _vkiPrintf("    Devnum: x%x, cap: %011llx, start: %011llx\n", drive.m_Devnum,
                       wide(drive.m_Capacity), wide(drive.m_Start));
        } else {
            _vkiPrintf("    Devnum: x%x, cap: %08lx, start: %011llx\n", drive.m_Devnum,
                       static_cast<unsigned long>(drive.m_Capacity), wide(drive.m_Start));
        }
    }
    _vkiPrintf("\n");
}

}  // namespace dbm
