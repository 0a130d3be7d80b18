// The kernel: tasks, binary semaphores, the tick counter and interrupt level.
//
// Throughout host/, a routine that is not noexcept may throw, and not only std::exception.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr uint32_t kTicksPerSecond = 60;

struct Semaphore;
using SEM_ID = Semaphore*;
inline constexpr int SEM_Q_FIFO = 0;
inline constexpr int SEM_EMPTY = 0;
inline constexpr int WAIT_FOREVER = -1;

extern "C" {

int taskIdSelf() noexcept;
// Null for an id that names no task.
const char* taskName(int taskId) noexcept;

// Null when no semaphore could be created.
SEM_ID semBCreate(int options, int initialState) noexcept;
// Tasks only. A semaphore may be deleted as soon as its last take has returned.
int semTake(SEM_ID semaphore, int timeout) noexcept;
int semGive(SEM_ID semaphore) noexcept;
int semDelete(SEM_ID semaphore) noexcept;

extern std::atomic<uint32_t> vxTicks;
extern std::atomic<uint64_t> vxAbsTicks;

// Above 0 at interrupt level. Each core has its own.
[[gnu::tls_model("initial-exec")]] extern __thread int intCnt;

// Excludes every other such section, on all cores. It does not nest, and makes no host call.
int intLock() noexcept;
void intUnlock(int key) noexcept;

void bfill(char* buffer, int count, int value) noexcept;

}  // extern "C"
