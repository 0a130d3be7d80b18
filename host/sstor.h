// Stable storage: a region on every drive, mirrored, and addressed by SSTOR LBA.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "host/Application/Orbisk/utlDlList.h"
#include "host/dev.h"

using SstorLbaSet = std::set<uint32_t>;

namespace sstor {

inline constexpr uint32_t kMaxBlockSize = 512;

// getWWN is the third virtual operation; the destructor fills two slots.
class StableStorageDrive : public utl::DlLink<StableStorageDrive> {
public:
    virtual ~StableStorageDrive() = default;
    virtual dev::WWN getWWN() = 0;

    uint32_t devnum = 0;
};

class StableStorage {
public:
    // 0 when the blocks are in the buffer, else an error code.
    int doReadIO(void* buffer, uint32_t lba, uint32_t count, bool useCache);
    void purgeCache();

    // Adds the drives' device numbers to the set.
    void getDrives(std::set<uint32_t>& drives, uint32_t selection);
    // Appends the native stable storage's device numbers, in the order of its drive list.
    static void sstorGetDrives(std::vector<uint32_t>& drives);

    uint32_t m_BlockSize = 0;  // in bytes, at most kMaxBlockSize
    utl::DlList<StableStorageDrive> m_Drives;

protected:
    ~StableStorage() = default;
};

class NativeStableStorage : public StableStorage {
public:
    // Safe while the cache is in use.
    int resizeCache(uint32_t blocks);

    static NativeStableStorage* m_Instance;

protected:
    ~NativeStableStorage() = default;
};

}  // namespace sstor

// The drives that sstorGetDrives listed last, by device number. Only a module that carries that
// routine with HOSTQ_DRIVE_MAP has it.
extern std::map<uint32_t, dev::WWN> g_DriveMap;
