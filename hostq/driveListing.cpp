// The stable-storage drives, in the order of the host's list: neither sorted nor made unique.

#include "host/sstor.h"

#ifdef HOSTQ_DRIVE_MAP
std::map<uint32_t, dev::WWN> g_DriveMap;
#endif

namespace sstor {

void StableStorage::sstorGetDrives(std::vector<uint32_t>& drives) {
#ifdef HOSTQ_DRIVE_MAP
    g_DriveMap.clear();
#endif
    const StableStorage* storage = NativeStableStorage::m_Instance;
    if (storage == nullptr) {
        return;
    }
    for (auto* drive = storage->m_Drives.m_First; drive != nullptr; drive = drive->m_Next) {
        drives.push_back(drive->devnum);
#ifdef HOSTQ_DRIVE_MAP
        g_DriveMap.insert_or_assign(drive->devnum, drive->getWWN());
#endif
    }
}

}  // namespace sstor
