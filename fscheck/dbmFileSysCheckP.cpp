// The mirror engine's record, and its window of LBAs in flight.

#include "fscheck/dbmFileSysCheckP.h"

#include <algorithm>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "fscheck/dbmFileSysCheck.h"
#include "fscheck/support.h"

using namespace fscheck;

namespace dbm {
namespace {

// An LBA in flight holds one parent request, and one read for each drive.
constexpr uint32_t kMaxRequests = 6750;
constexpr uint32_t kMaxReads = 1500;

using AllocationFailure = utl::DescriptiveException<std::bad_alloc>;

std::vector<uint32_t> listDrives() {
    std::vector<uint32_t> drives;
    if constexpr (kRelease.drivesInHostOrder) {
        sstor::StableStorage::sstorGetDrives(drives);
    } else if (sstor::StableStorage* storage = sstor::NativeStableStorage::m_Instance) {
        std::set<uint32_t> ascending;
        storage->getDrives(ascending, 1);
        drives.assign(ascending.begin(), ascending.end());
    }
    return drives;
}

}  // namespace

MirrorCheckData::MirrorCheckData(const SstorLbaSet& lbas, bool announce)
    : m_LBASet(lbas), m_NextLBA(m_LBASet.begin()) {
    if (m_LBASet.empty()) {
        throw AllocationFailure("dbm::MirrorCheckData, LBA set is empty");
    }
    buildMemCompareDataList();
    buildSstorDriveListProxy();
    if (m_DriveList.empty()) {
        throw AllocationFailure("dbm::MirrorCheckData, No SSTOR Drives found");
    }
    m_Sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    if (m_Sem == nullptr) {
        throw std::bad_alloc();
    }
    m_MaxInflightLBAs = chooseDepth(announce);
    if (announce) {
        _vkiPrintf("Mirror validation will be performed using %d concurrent LBA checks\n",
                   int(m_MaxInflightLBAs));
        showDriveList();
    }
}

MirrorCheckData::~MirrorCheckData() {
    semDelete(m_Sem);
}

// The shell can assign g_MaxDepth anything: 0 counts as 1, and no depth could use billions.
void MirrorCheckData::buildMemCompareDataList() {
    m_CompareDataList.clear();
    do {
        m_CompareDataList.emplace_back();
    } while (m_CompareDataList.size() < std::min(g_MaxDepth.load(), kMaxRequests));
}

void MirrorCheckData::buildSstorDriveListProxy() {
    m_DriveList.clear();
    for (const uint32_t devnum : listDrives()) {
        m_DriveList.emplace_back(devnum);
    }
}

// The pool stands for g_MaxDepth, which may have changed since it was built.
uint32_t MirrorCheckData::chooseDepth(bool announce) const {
    const auto drives = uint32_t(m_DriveList.size());
    uint32_t depth = std::min({std::max(kMaxRequests / (drives + 1), 1U), uint32_t(m_LBASet.size()),
                               uint32_t(m_CompareDataList.size())});
    if (drives * depth > kMaxReads) {
        depth = std::max(kMaxReads / (drives + 1), 1U);
        if (announce) {
            _vkiPrintf("Detected Large Config. FSCheck IO Depth is %d\n", int(depth));
        }
    }
    return depth;
}

void MirrorCheckData::start() noexcept {
    checkLBAs(true);
}

void MirrorCheckData::waitForCompletion() {
    semTake(m_Sem, WAIT_FOREVER);
    if (m_LaunchFailure) {
        std::rethrow_exception(m_LaunchFailure);
    }
}

// Called by start, and once for each LBA that ends: from any context, on any core, and from inside
// its own loop. The call that finds no other pending becomes the launcher, and works for all that
// arrive until it leaves; those only add to the count. So launches ascend, calls never nest, and
// the iteration cannot end under a launcher, since nobody else can retire an LBA.
//
// A caller may not touch the record after its last change to the count, unless it has seen the
// iteration complete: then nobody else is left, and the check task waits for the semaphore.
void MirrorCheckData::checkLBAs(bool first) noexcept {
    if (m_PendingCalls++ != 0) {
        return;
    }
    bool complete = false;
    do {
        if (!std::exchange(first, false)) {
            ioDone();
        }
        while (processNextLBA()) {
            validateDataBlock(getNextLBA());
        }
        complete = isProcessingComplete();
    } while (--m_PendingCalls != 0);

    if (complete) {
        semGive(m_Sem);
    }
}

bool MirrorCheckData::processNextLBA() const noexcept {
    return m_NextLBA != m_LBASet.end() && m_InflightLBACount < m_MaxInflightLBAs;
}

uint32_t MirrorCheckData::getNextLBA() noexcept {
    ++m_InflightLBACount;
    return *m_NextLBA++;
}

bool MirrorCheckData::isProcessingComplete() const noexcept {
    return m_NextLBA == m_LBASet.end() && m_InflightLBACount == 0;
}

void MirrorCheckData::ioDone() noexcept {
    if (asserted(m_InflightLBACount != 0, "m_InflightLBACount", kEngineSource, __LINE__)) {
        --m_InflightLBACount;
    }
}

// For the launcher, inside a handler. The exception may not unwind a completion, nor the check
// task while reads are in flight. So nothing more is launched, and it waits until those have ended.
void MirrorCheckData::abandonIteration() noexcept {
    if (!m_LaunchFailure) {
        m_LaunchFailure = std::current_exception();
    }
    m_NextLBA = m_LBASet.end();
}

}  // namespace dbm
