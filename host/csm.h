// The lock manager. Tasks only.
#pragma once

#include "host/Application/Orbisk/utlSingletonMgmt.h"

namespace csm {

// Whoever needs several takes them in this order.
inline constexpr int kTransLock = 3;
inline constexpr int kRootLock = 5;
inline constexpr int kSstorLock = 4;

// The order of the virtual operations is part of the interface; the destructor fills two slots.
class LockManagement {
public:
    virtual ~LockManagement() = default;
    // -1 when the lock was not obtained.
    virtual int acquireLock(int lockId, int instance, int wait) = 0;
    virtual int releaseLock(int lockId, int instance) noexcept = 0;
    virtual void reservedSlot() {}
    // Whether somebody else wants the lock.
    virtual bool queryLock(int lockId) = 0;
};

}  // namespace csm

template <>
csm::LockManagement* utl::SingletonMgmt<csm::LockManagement>::m_Instance;
