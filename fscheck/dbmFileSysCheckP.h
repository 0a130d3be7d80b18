// The mirror engine: reads each LBA of one iteration from every drive, and compares the copies.
// docs/mirror-engine.md follows one LBA through it, and says why that is safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <list>
#include <type_traits>

#include "fscheck/release.h"
#include "host/iop.h"
#include "host/kernel.h"
#include "host/sstor.h"

namespace dbm {

inline constexpr const char* kEngineSource = "dbmFileSysCheckP";
inline constexpr uint32_t kMirrorBlockSize = 512;

// One drive: where its region lies, and what has gone wrong on it in this iteration.
class ProxyDBDrive {
public:
    using Capacity = std::conditional_t<fscheck::kRelease.wideCapacity, uint64_t, uint32_t>;

    // Throws when the drive has no world wide name.
    explicit ProxyDBDrive(uint32_t devnum);

    // Starts the child's read. From then on the child is the host's.
    void schedule(buf* child) noexcept;
    // Starts a request that is already addressed and owned.
    void ioSend(buf* b) noexcept;
    static void ioSend_CB(buf* b) noexcept;

    void ioComplete(buf* child) noexcept;
    static void ioComplete_CB(buf* child) noexcept;

    uint32_t m_Devnum;
    Capacity m_Capacity = 0;
    uint64_t m_Start = 0;  // the drive LBA of SSTOR LBA 0

    // Changed with interrupts locked. The LBAs are drive LBAs.
    bool m_IOErrorSeen = false;
    bool m_MismatchSeen = false;
    uint64_t m_FirstIOErrorLBA = 0;
    uint64_t m_FirstMismatchLBA = 0;
    uint32_t m_RefDevnum = 0;
    uint32_t m_NumMismatches = 0;
    uint32_t m_NumIOErrors = 0;
};

// How far the comparison of one LBA has come. It belongs to whoever has set m_InUse.
struct MemCompareData {
    void release() noexcept;

    buf* m_RefBuf = nullptr;
    uint32_t m_LastIndex = 0;  // in the chain: the reference, or the last child compared with it
    bool m_Done = false;
    std::atomic<bool> m_InUse = false;
    bool m_MismatchFound = false;
    bool m_IOErrorFound = false;
};

// One iteration. The check task constructs it, calls start and waitForCompletion, and only then
// reads or destroys it: every request in flight points into it.
class MirrorCheckData {
public:
    // Throws without LBAs, drives or a semaphore. `announce` prints the depth and the drives.
    MirrorCheckData(const SstorLbaSet& lbas, bool announce);
    ~MirrorCheckData();
    MirrorCheckData(const MirrorCheckData&) = delete;
    MirrorCheckData& operator=(const MirrorCheckData&) = delete;

    void start() noexcept;
    // Nothing is in flight when it returns, nor when it throws what a launch has met.
    void waitForCompletion();

    void showMismatchErrors() const;
    void showIOErrors() const;
    void showDriveList() const;

    SEM_ID m_Sem = nullptr;
    // The window. Only the launcher touches it: see checkLBAs.
    uint32_t m_InflightLBACount = 0;
    uint32_t m_MaxInflightLBAs = 0;
    SstorLbaSet m_LBASet;
    SstorLbaSet::const_iterator m_NextLBA;
    // In LBAs.
    std::atomic<uint32_t> m_MismatchCount = 0;
    std::atomic<uint32_t> m_ErrorCount = 0;
    std::atomic<uint32_t> m_CompletedCount = 0;
    std::list<ProxyDBDrive> m_DriveList;
    std::list<MemCompareData> m_CompareDataList;

private:
    void buildMemCompareDataList();
    void buildSstorDriveListProxy();
    uint32_t chooseDepth(bool announce) const;

    // From here on, any context: nothing blocks, and no exception leaves.
    void checkLBAs(bool first) noexcept;
    bool processNextLBA() const noexcept;
    uint32_t getNextLBA() noexcept;
    bool isProcessingComplete() const noexcept;
    void ioDone() noexcept;
    void abandonIteration() noexcept;

    bool canValidateProceed(uint32_t lba) const noexcept;
    void validateDataBlock(uint32_t lba) noexcept;
    buf* buildParent(uint32_t lba) noexcept;
    buf* buildChild(buf* parent) noexcept;
    void mirrorValidateComplete(buf* parent) noexcept;
    static void mirrorValidateComplete_CB(buf* parent) noexcept;

    MemCompareData* getMemCompareData() noexcept;
    void compareReadBuffers(buf* parent) noexcept;
    bool examineCopy(MemCompareData& state, buf* child, uint32_t position) noexcept;
    void finishComparison(MemCompareData& state, const buf* parent) noexcept;
    void reportMissingState(const buf* parent) noexcept;
    void setMismatchError(uint32_t devnum, uint64_t lba, uint32_t refDevnum) noexcept;
    void setIOError(uint32_t devnum, uint64_t lba) noexcept;
    ProxyDBDrive* findDrive(uint32_t devnum) noexcept;

    // Calls of checkLBAs that the launcher has yet to finish, its own included.
    std::atomic<uint32_t> m_PendingCalls = 0;
    std::exception_ptr m_LaunchFailure;
};

}  // namespace dbm
