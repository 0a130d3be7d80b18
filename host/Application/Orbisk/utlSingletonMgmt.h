// Access to the host's singletons. The instance pointers are defined by the host alone.
#pragma once

#include "host/utl.h"

namespace utl {

template <class T>
class SingletonMgmt {
public:
    // Reports a missing instance, and then still returns null.
    static T* getInstance() {
        constexpr int kAssertionLine = 52;
        if (m_Instance == nullptr) {
            utlAssertTFL("m_Instance != 0", "utlSingletonMgmt", kAssertionLine);
        }
        return m_Instance;
    }

    static T* m_Instance;
};

struct NoAssert;

template <class T, class Policy>
class SingletonMgrBase {
public:
    static T* m_SingletonMgrBaseInstance;
};

}  // namespace utl
