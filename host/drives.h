// The drive manager, and the regions on a drive. Tasks only.
#pragma once

#include <cstdint>

#include "host/Application/Orbisk/utlSingletonMgmt.h"
#include "host/dev.h"

namespace ssm {

// The order of the virtual operations is part of the interface.
class DriveManagement {
public:
    virtual void reservedSlot() {}
    // False when no name is known.
    virtual bool findWWN(uint32_t devnum, dev::WWN& wwn) = 0;

protected:
    ~DriveManagement() = default;
};

}  // namespace ssm

template <>
ssm::DriveManagement* utl::SingletonMgmt<ssm::DriveManagement>::m_Instance;

namespace dsm {

class RegionInfo {
public:
    enum RegionId { kSstorRegion = 26 };

    RegionInfo(const dev::WWN& wwn, RegionId region);

    // In blocks.
    uint64_t m_Start;
    uint64_t m_Capacity;
};

}  // namespace dsm
