// The firmware's operating-system layer and its configuration.
#pragma once

#include <cstdint>

// A function of up to ten ints.
using TaskEntry = void (*)();

inline constexpr int kErrorLevelInternal = 3;
inline constexpr int kErrorLevelPanic = 4;

struct BcmConfig {
    uint8_t allowPanic;  // non-zero: a failed check may request a panic
};

extern "C" {

[[gnu::format(printf, 1, 2)]] int _vkiPrintf(const char* format, ...) noexcept;

// Any context. Returns also after a panic request.
[[gnu::format(printf, 2, 3)]] void _vkiCmnErr(int level, const char* format, ...) noexcept;

// The new task's id, or 0 when none was started. The task may end before this returns.
int _vkiTaskSpawn(const char* name, int priority, int options, int stackSize, TaskEntry entry,
                  int arg1, int arg2, int arg3, int arg4, int arg5, int arg6, int arg7, int arg8,
                  int arg9, int arg10) noexcept;

// In the shell's task, Ctrl-C ends this wait with an exception, as it does a wait for a lock.
void _vkiDelay(int milliseconds);

extern BcmConfig bcmConfig;

}  // extern "C"
