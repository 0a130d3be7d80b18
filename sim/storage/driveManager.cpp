/*
 * Answers the host's questions about drives from their labels: a name for a drive number, then a
 * region for that name. The host constructs a RegionInfo without passing a manager, so the drives
 * are also reachable through a global pointer. Both pointers are set while a DriveManager lives,
 * and the storage must outlive it.
 */
#include "sim/storage/driveManager.h"

#include <algorithm>
#include <stdexcept>

#include "sim/kernel/probe.h"

template <>
ssm::DriveManagement* utl::SingletonMgmt<ssm::DriveManagement>::m_Instance = nullptr;

namespace sim {
namespace {

const Drives* g_Drives;

const DriveLabel& labelOf(const dev::WWN& wwn) {
    const auto found = std::find_if(g_Drives->begin(), g_Drives->end(),
                                    [&](const auto& drive) { return drive->label().wwn == wwn; });
    // A default name stands for none known; without this test it would match the first drive that
    // lacks one.
    if (wwn == dev::WWN() || found == g_Drives->end()) {
        throw std::runtime_error("no region: the drive's world wide name is not known");
    }
    return (*found)->label();
}

}  // namespace

DriveManager::DriveManager(const Storage& storage) : m_Storage(storage) {
    g_Drives = &storage.drives();
    utl::SingletonMgmt<ssm::DriveManagement>::m_Instance = this;
}

DriveManager::~DriveManager() {
    utl::SingletonMgmt<ssm::DriveManagement>::m_Instance = nullptr;
    g_Drives = nullptr;
}

bool DriveManager::findWWN(uint32_t devnum, dev::WWN& wwn) {
    const Drive* drive = m_Storage.findDrive(devnum);
    if (probe::failsOrThrows({probe::Service::FindWwn, devnum}) || drive == nullptr) {
        return false;
    }
    // Written even when the answer is false because the drive has no name.
    wwn = drive->label().wwn;
    return wwn != dev::WWN();
}

}  // namespace sim

// The region number is ignored: each region covers the whole capacity in the drive's label.
dsm::RegionInfo::RegionInfo(const dev::WWN& wwn, RegionId /*region*/) {
    sim::probe::mayThrow({sim::probe::Service::OpenRegion});
    const sim::DriveLabel& label = sim::labelOf(wwn);
    m_Start = label.start;
    m_Capacity = label.capacity;
}
