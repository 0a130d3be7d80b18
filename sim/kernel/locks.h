// The host's locks. Each has one holder at a time, and is not recursive.
#pragma once

#include "host/csm.h"

namespace sim {

// Holds a lock for the stand-in's own services.
class HeldLock {
public:
    explicit HeldLock(int lockId);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_LockId;
};

// The module's way to the same locks; the host's instance while it lives.
class LockManager : public csm::LockManagement {
public:
    LockManager();
    ~LockManager() override;

    int acquireLock(int lockId, int instance, int wait) override;
    int releaseLock(int lockId, int instance) noexcept override;
    bool queryLock(int lockId) override;
};

}  // namespace sim
