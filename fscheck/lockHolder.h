#pragma once

#include "host/csm.h"

namespace fscheck {

// Asks for one of the host's locks, and releases it on every way out if it was obtained.
class LockHolder {
public:
    explicit LockHolder(int lockId) : m_LockId(lockId) {
        csm::LockManagement* manager = Manager::getInstance();
        m_Held = manager != nullptr && manager->acquireLock(m_LockId, m_LockInstance, kWait) != -1;
    }

    ~LockHolder() {
        if (csm::LockManagement* manager = m_Held ? Manager::getInstance() : nullptr) {
            manager->releaseLock(m_LockId, m_LockInstance);
        }
    }

    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return m_Held; }

    using Manager = utl::SingletonMgmt<csm::LockManagement>;

private:
    static constexpr int kWait = 1;

    int m_LockId;
    int m_LockInstance = 0;
    bool m_Held = false;
};

}  // namespace fscheck
