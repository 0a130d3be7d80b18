// The mirror engine's I/O: the drive proxies, and one LBA from its launch to its release. An LBA
// is one parent request with a child for each drive.

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "fscheck/dbmFileSysCheckP.h"
#include "fscheck/support.h"
#include "host/drives.h"

using namespace fscheck;

namespace dbm {
namespace {

// Reads one LBA from each drive and has the copies compared. validateDataBlock sets the parent's
// b_outstanding to the number of drives, and each finished read or failed setup takes one off
// under the interrupt lock. Whoever brings it to 0 schedules the parent; if no read was started,
// the launcher finishes the parent itself. mirrorValidateComplete has the buffers compared, comes
// back until that is done, then frees everything and calls checkLBAs(false). The count and the
// chain of read children are shared with the drives' completion callbacks.
psm::PoolServiceManager& pool() {
    return *psm::PoolInstance::m_SingletonMgrBaseInstance;
}

std::optional<dev::WWN> findWorldWideName(uint32_t devnum) {
    if constexpr (kRelease.namesFromDriveMap) {
        const auto found = g_DriveMap.find(devnum);
        return found != g_DriveMap.end() ? std::optional(found->second) : std::nullopt;
    } else {
        dev::WWN wwn;
        auto* manager = utl::SingletonMgmt<ssm::DriveManagement>::getInstance();
        return manager != nullptr && manager->findWWN(devnum, wwn) ? std::optional(wwn)
                                                                   : std::nullopt;
    }
}

[[noreturn]] void throwNoWorldWideName(uint32_t devnum) {
    constexpr const char* kFormat = "ProxyDBDrive: no WWN for devnum 0x%x";
    std::array<char, 100> text;
    bfill(text.data(), text.size(), 0);
    if constexpr (kRelease.boundedFormatting) {
        std::snprintf(text.data(), text.size(), kFormat, devnum);
    } else {
        // The text needs at most 43 bytes (34 fixed characters, 8 hex digits and the terminator),
        // so it fits without a bound.
        std::sprintf(text.data(), kFormat, devnum);
    }
    throw utl::DescriptiveException<std::bad_alloc>(text.data());
}

void reportBeyondCapacity(uint32_t lba, uint32_t capacity) {
    if constexpr (kRelease.wideCapacity) {
        _vkiCmnErr(
            kErrorLevelInternal,
            "MirrorCheckData::validateDataBlock aborted: LBA %d is larger than Capacity %d\n",
            int(lba), int(capacity));
    } else {
        _vkiCmnErr(
            kErrorLevelInternal,
            kRelease.earlyWording
                ? "MirrorCheckData::validateDataBlock aborted: LBA %08lxis larger than Capacity %08lx\n"
                : "MirrorCheckData::validateDataBlock aborted: LBA %08lx is larger than Capacity %08lx\n",
            static_cast<unsigned long>(lba), static_cast<unsigned long>(capacity));
    }
}

// The lock makes the read and the increment one step, so two callers do not get the same number.
uint32_t nextSequenceNumber() {
    const InterruptLock lock;
    return _sxSequenceVar++;
}

// Accounts for one child, which joins the chain if it was read. True for the one caller that must
// now finish the parent. For any other, the parent may be gone as soon as this returns.
bool accountForChild(buf* parent, buf* completed) {
    const InterruptLock lock;
    // A read child goes in directly behind the parent, so the chain runs from the last to finish
    // to the first: after A and then B it is parent, B, A.
    if (completed != nullptr) {
        completed->b_chainNext = parent->b_chainNext;
        completed->b_chainPrev = parent;
        if (parent->b_chainNext != nullptr) {
            parent->b_chainNext->b_chainPrev = completed;
        }
        parent->b_chainNext = completed;
    }
    // Counting down under the same lock as the chaining lets just one caller see 0, and by then
    // every read child is in the chain.
    return --parent->b_outstanding == 0;
}

void freeChild(buf* parent, buf* child) {
    --parent->b_childCount;
    iopFreeBuf(child);
}

void finishUnreadParent(buf* parent) {
    _vkiCmnErr(kErrorLevelInternal,
               "MirrorCheckData::validateDataBlock failed with memory error\n");
    if (parent->b_doneRoutine != nullptr) {
        parent->b_doneRoutine(parent);
    } else {
        iopIODone(parent);
    }
}

// Frees the children in the chain with their data, then the parent. A child that could not be set
// up is not in the chain; buildChild has already freed it.
void releaseRequests(buf* parent) {
    for (buf* next = parent->b_chainNext; next != nullptr;) {
        buf* child = next;
        // The link must be read before the child that holds it is freed.
        next = child->b_chainNext;
        if (child->b_iovp != nullptr) {
            pool().rawFree(child->b_iovp->iov_data);
        }
        freeChild(parent, child);
    }
    parent->b_private = nullptr;
    iopFreeBuf(parent);
}

bool mustLeaveThisContext() {
    // At interrupt level the answer depends on whether that task ID is -1; in a task, on whether
    // the caller is that task.
    const int schedule2Task = iop::IoScheduleManager::m_Sched2TaskId;
    return intCnt > 0 ? schedule2Task == -1 : taskIdSelf() == schedule2Task;
}

}  // namespace

ProxyDBDrive::ProxyDBDrive(uint32_t devnum) : m_Devnum(devnum) {
    const std::optional<dev::WWN> wwn = findWorldWideName(devnum);
    if (!wwn) {
        throwNoWorldWideName(devnum);
    }
    const auto region = std::make_unique<dsm::RegionInfo>(*wwn, dsm::RegionInfo::kSstorRegion);
    if constexpr (!kRelease.wideCapacity) {
        asserted(region->m_Capacity <= 0xffffffff, "sstorRegionCapacity <= 0xffffffff",
                 kEngineSource, __LINE__);
    }
    m_Capacity = Capacity(region->m_Capacity);
    // LBA 0 is the block after the region's start: with a start of 1000 it is read from 1001.
    m_Start = region->m_Start + 1;
}

void ProxyDBDrive::schedule(buf* child) noexcept {
    if (!asserted(child != nullptr, "b", kEngineSource, __LINE__)) {
        return;
    }
    child->b_flags |= kBufStartedChild;
    child->b_devnum = m_Devnum;
    // The offset is added in place, so a child may pass through here only once. The owner must be
    // set before the send, because the callbacks find their drive through it.
    child->b_lba += m_Start;
    child->b_owner = this;
    ioSend(child);
}

void ProxyDBDrive::ioSend(buf* b) noexcept {
    // Set before the strategy routine is called, since the read may complete before that call
    // returns.
    b->b_doneRoutine = ioComplete_CB;
    strategyFor(b->b_devnum)(b);
}

void ProxyDBDrive::ioSend_CB(buf* b) noexcept {
    static_cast<ProxyDBDrive*>(b->b_owner)->ioSend(b);
}

void ProxyDBDrive::ioComplete(buf* child) noexcept {
    buf* parent = child->b_parent;
    child->b_doneRoutine = nullptr;
    // The outcome of the read is not looked at here: a child that failed joins the chain too.
    // Unless this returns true, neither request may be touched afterwards.
    if (accountForChild(parent, child)) {
        iopSchedule(parent, parent, kScheduleChildrenDone);
    }
}

void ProxyDBDrive::ioComplete_CB(buf* child) noexcept {
    static_cast<ProxyDBDrive*>(child->b_owner)->ioComplete(child);
}

bool MirrorCheckData::canValidateProceed(uint32_t lba) const noexcept {
    if (m_DriveList.empty()) {
        _vkiCmnErr(kErrorLevelInternal,
                   "MirrorCheckData::validateDataBlock aborted: No drives available");
        return false;
    }
    // Only the last drive's capacity is compared. With a capacity of 100 the last LBA accepted is
    // 99. The empty list must be ruled out first, as back() needs an element.
    const auto capacity = uint32_t(m_DriveList.back().m_Capacity);
    if (lba >= capacity) {
        reportBeyondCapacity(lba, capacity);
        return false;
    }
    return true;
}

// For the launcher. Whatever happens, checkLBAs(false) is called exactly once for this LBA. The
// parent awaits every drive from the start, so it stays until the last drive has been dealt with,
// and not a moment longer.
void MirrorCheckData::validateDataBlock(uint32_t lba) noexcept {
    buf* parent = canValidateProceed(lba) ? buildParent(lba) : nullptr;
    if (parent == nullptr) {
        // Without a parent no completion will follow, so the error is counted and the LBA reported
        // here.
        ++m_ErrorCount;
        checkLBAs(false);
        return;
    }

    bool anyStarted = false;
    for (ProxyDBDrive& drive : m_DriveList) {
        if (buf* child = buildChild(parent)) {
            anyStarted = true;
            drive.schedule(child);
            continue;
        }
        // The error must be recorded before the drive is taken off the count, because after that
        // another context may finish and free the parent.
        parent->b_flags |= kBufError;
        parent->b_errcode = kBufErrorNoMemory;
        // True when the last drive cannot be set up and all started reads are already back. With
        // two drives, the first read takes the count from 2 to 1 and this failure takes it to 0,
        // so no callback is left to schedule the parent.
        if (accountForChild(parent, nullptr) && anyStarted) {
            iopSchedule(parent, parent, kScheduleSetupFailed);
        }
    }
    // Tests the local flag, not the parent, which may be gone if a read was started. If none was,
    // nobody else has finished it.
    if (!anyStarted) {
        finishUnreadParent(parent);
    }
}

buf* MirrorCheckData::buildParent(uint32_t lba) noexcept {
    buf* parent = nullptr;
    try {
        parent = iopGetParentBuf(1);
    } catch (...) {
        abandonIteration();
        return nullptr;
    }
    parent->b_chainNext = nullptr;
    parent->b_chainPrev = nullptr;
    parent->b_flags = kBufNewParent;
    parent->b_seqno = nextSequenceNumber();
    parent->b_lba = lba;
    parent->b_offset = 0;
    parent->b_doneRoutine = mirrorValidateComplete_CB;
    parent->b_owner = this;
    parent->b_blockCount = 1;
    parent->b_bcount = kMirrorBlockSize;
    // The full count must stand before the first child is sent; counting up per child would let a
    // fast read reach 0 while other drives are still to come.
    parent->b_outstanding = m_DriveList.size();
    parent->b_private = getMemCompareData();
    return parent;
}

// A child with its data buffer, or null.
buf* MirrorCheckData::buildChild(buf* parent) noexcept {
    // Declared outside the try block so that the child can still be freed when the data allocation
    // throws.
    buf* child = nullptr;
    try {
        child = iopGetChildBufs(parent, 1);
        if (void* data = pool().rawMalloc(parent->b_bcount)) {
            child->b_iov = {.iov_flags = 0, .iov_bcount = parent->b_bcount, .iov_data = data};
            child->b_iovp = &child->b_iov;
            child->b_bcount = parent->b_bcount;
            return child;
        }
    } catch (...) {
        abandonIteration();
    }
    if (child != nullptr) {
        freeChild(parent, child);
    }
    return nullptr;
}

void MirrorCheckData::mirrorValidateComplete(buf* parent) noexcept {
    if (mustLeaveThisContext()) {
        iopSchedule(parent, parent, kScheduleAgain);
        return;
    }

    if (auto* state = static_cast<MemCompareData*>(parent->b_private)) {
        if (!state->m_Done) {
            compareReadBuffers(parent);
        }
        // The comparison may need more than one pass. Until it is done the state and buffers stay,
        // and nothing is counted, so a repeated entry does no harm to the totals.
        if (!state->m_Done) {
            iopSchedule(parent, parent, kScheduleAgain);
            return;
        }
        ++m_CompletedCount;
        state->release();
    } else {
        reportMissingState(parent);
        _vkiCmnErr(kErrorLevelInternal, "Internal tool error. b_private %x\n", 0U);
    }

    releaseRequests(parent);
    checkLBAs(false);
}

void MirrorCheckData::mirrorValidateComplete_CB(buf* parent) noexcept {
    static_cast<MirrorCheckData*>(parent->b_owner)->mirrorValidateComplete(parent);
}

}  // namespace dbm
