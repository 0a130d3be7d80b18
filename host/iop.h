// The I/O layer and its buffer pool. Everything here may be called at interrupt level.
#pragma once

#include <array>
#include <cstdint>

#include "host/Application/Orbisk/utlSingletonMgmt.h"

struct buf;
using BufRoutine = void (*)(buf*) noexcept;

inline constexpr uint32_t kBufError = 0x4;
inline constexpr uint32_t kBufNewParent = 0x40000001;
inline constexpr uint32_t kBufStartedChild = 0x1000000;

inline constexpr uint16_t kBufErrorNoMemory = 8;

struct IoVector {
    uint32_t iov_flags;
    uint32_t iov_bcount;
    void* iov_data;
};

// An I/O request: a parent, or one of its children.
struct buf {
    uint32_t b_flags;
    uint32_t b_seqno;
    buf* b_chainNext;  // in a parent, the head of its completed children
    buf* b_chainPrev;
    uint64_t b_lba;
    uint64_t b_offset;
    uint64_t b_outstanding;  // in a parent, the children still awaited
    uint32_t b_bcount;
    uint32_t b_blockCount;
    uint16_t b_childCount;
    uint16_t b_errcode;
    BufRoutine b_doneRoutine;
    IoVector* b_iovp;
    IoVector b_iov;
    buf* b_parent;
    void* b_private;
    void* b_owner;
    uint32_t b_devnum;
};

// Why a parent is handed to iopSchedule.
inline constexpr int kScheduleAgain = 1;
inline constexpr int kScheduleChildrenDone = 2;
inline constexpr int kScheduleSetupFailed = 7;

extern "C" {

// Never null. A child has its parent's b_lba, and raises its b_childCount.
buf* iopGetParentBuf(int count);
buf* iopGetChildBufs(buf* parent, int count);
void iopFreeBuf(buf* request) noexcept;

// Calls the parent's b_doneRoutine later: never inside this call, but perhaps before it returns.
void iopSchedule(buf* request, buf* parent, int code) noexcept;
// Completes a parent that has no b_doneRoutine.
void iopIODone(buf* parent) noexcept;

// By the top four bits of the device number. Each starts a read, and later calls the request's
// b_doneRoutine, with kBufError set if it failed. Children of one parent complete one at a time.
extern const std::array<BufRoutine, 16> iopStratSw;

// Numbers the requests; changed with interrupts locked.
extern uint32_t _sxSequenceVar;

}  // extern "C"

inline BufRoutine strategyFor(uint32_t devnum) {
    return iopStratSw[devnum >> 28];
}

namespace iop {

class IoScheduleManager {
public:
    static int m_Sched2TaskId;  // -1 while there is no such task
};

}  // namespace iop

namespace psm {

class PoolServiceManager {
public:
    // Null when no buffer is free.
    void* rawMalloc(uint32_t size);
    void rawFree(void* buffer) noexcept;

protected:
    ~PoolServiceManager() = default;
};

using PoolInstance = utl::SingletonMgrBase<PoolServiceManager, utl::NoAssert>;

}  // namespace psm

template <>
psm::PoolServiceManager* psm::PoolInstance::m_SingletonMgrBaseInstance;
