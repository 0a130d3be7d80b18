// The one seam through which tests reach into the stand-in. Services announce their calls here; a
// test's hook watches them, acts in their context, or makes them go wrong. Without a hook every
// call proceeds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct buf;

namespace sim::probe {

// Beside each, what Call::number or Call::lba holds.
enum class Service {
    SpawnTask,
    TaskSpawned,  // the task exists, and its spawn has not returned yet
    CreateSemaphore,
    Delay,        // milliseconds
    AcquireLock,  // lock id
    ReleaseLock,  // lock id
    QueryLock,    // lock id
    Print,        // Call::tag is the format
    HexDump,
    ReadUncached,  // SSTOR LBA
    ReadDrive,     // device number, SSTOR LBA
    WriteDrive,    // device number, SSTOR LBA
    PurgeCache,
    ListDrives,
    FindWwn,  // device number
    OpenRegion,
    GetParentRequest,
    GetChildRequest,  // SSTOR LBA; Call::request is the parent
    ParentFreed,      // children still attached, SSTOR LBA
    AllocateBuffer,
    ScheduleParent,   // scheduling code, SSTOR LBA
    OpenTransaction,  // Call::tag
    OpenRoot,
    WalkRoot,
    OpenDirectory,  // DBM block
    ListRecords,
    OpenCursor,     // record type
    FetchCursor,    // record type
    ReadRecord,     // record number
    OpenSubRecord,  // record type
    ReadSubRecord,  // record type
};

struct Call {
    Service service;
    uint32_t number = 0;
    uint64_t lba = 0;
    const char* tag = "";
    buf* request = nullptr;
    bool canFail = true;
};

// A service that lacks the chosen way of going wrong takes the one that it has.
enum class Outcome { Proceed, Fail, Throw, ThrowForeign };

// What Outcome::ThrowForeign throws; Outcome::Throw gives a std::runtime_error, "injected fault".
struct ForeignException {};

// Runs on whichever thread makes the call. Set it only while nothing is running.
using Hook = std::function<Outcome(const Call&)>;
void setHook(Hook hook);

void notice(Call call) noexcept;
bool fails(const Call& call) noexcept;
void mayThrow(const Call& call);
bool failsOrThrows(const Call& call);

enum class Resource { Lock, Transaction, Semaphore, Request, Buffer, View, Cursor };

void taken(Resource resource) noexcept;
void returned(Resource resource) noexcept;

// Such as "1 lock 4 buffer "; empty when everything is back.
std::string stillHeld();

}  // namespace sim::probe
