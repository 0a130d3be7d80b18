// Small things that every job of the module needs from the host.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>

#include "fscheck/release.h"
#include "host/Application/Orbisk/dbmRWFileSystem.h"
#include "host/kernel.h"
#include "host/utl.h"
#include "host/vki.h"

namespace fscheck {

inline constexpr int kOk = 0;
inline constexpr int kError = -1;

inline uint32_t currentTicks() {
    if constexpr (kRelease.absoluteTicks) {
        return uint32_t(vxAbsTicks);
    } else {
        return vxTicks;
    }
}

// Right across a wrap of the counter, too.
inline uint32_t secondsSince(uint32_t startTicks) {
    return (currentTicks() - startTicks) / kTicksPerSecond;
}

inline bool fileSystemIsUp() {
    if constexpr (kRelease.testsInitializedFlag) {
        return dbm::RWFileSystem::m_Initialized;
    } else {
        return dbm::RWFileSystem::m_Instance != nullptr;
    }
}

// The task's id, or 0 when none was started.
template <class... Ints>
int spawnTask(const char* name, int (*entry)(Ints...), int arg1, int arg2 = 0) {
    constexpr int kPriority = 160;
    constexpr int kOptions = 0;
    constexpr int kStackSize = 32768;
    return _vkiTaskSpawn(name, kPriority, kOptions, kStackSize, reinterpret_cast<TaskEntry>(entry),
                         arg1, arg2, 0, 0, 0, 0, 0, 0, 0, 0);
}

inline bool taskNameBeginsWith(const char* prefix) {
    const char* name = taskName(taskIdSelf());
    return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// The host's assertions report and return, so the caller must still act on the answer.
inline bool asserted(bool holds, const char* expression, const char* file, int line) {
    if (!holds) {
        utlAssertTFL(expression, file, line);
    }
    return holds;
}

// Inside a handler, and good until it ends: the text of whatever it has caught.
inline const char* caughtText() noexcept {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

// A short section that no other task, core or interrupt can enter. It makes no host call.
class InterruptLock {
public:
    InterruptLock() : m_Key(intLock()) {}
    ~InterruptLock() { intUnlock(m_Key); }
    InterruptLock(const InterruptLock&) = delete;
    InterruptLock& operator=(const InterruptLock&) = delete;

private:
    int m_Key;
};

}  // namespace fscheck
