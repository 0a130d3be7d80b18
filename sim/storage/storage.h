#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <unordered_map>

#include "host/sstor.h"
#include "sim/storage/blockCache.h"
#include "sim/storage/drive.h"

namespace sim {

// Stable storage, mirrored over an array's drive files; the host's instance while it lives.
class Storage final : public sstor::NativeStableStorage {
public:
    // Throws an error that is fit to be shown to the user.
    explicit Storage(const std::filesystem::path& folder);
    ~Storage();

    static Storage& of(sstor::StableStorage& device) { return static_cast<Storage&>(device); }

    // One block, from the first drive that answers. False when none does.
    bool read(uint32_t lba, void* block);
    bool readUncached(uint32_t lba, void* block) const;
    // One drive's own copy of a block.
    bool readFrom(size_t drive, uint32_t lba, void* block);

    // Under the SSTOR lock. False unless every drive has taken and flushed all the blocks.
    bool write(uint32_t lba, std::span<const uint8_t> blocks);

    const Drives& drives() const { return m_AllDrives; }
    // Null when no drive of the array has that number.
    Drive* findDrive(uint32_t devnum) const;

    // A drive leaves the array or returns. Nobody may be walking the drive list meanwhile.
    void setPresent(size_t drive, bool present);

private:
    friend class sstor::StableStorage;
    friend class sstor::NativeStableStorage;

    template <class Read>
    bool throughCache(uint64_t key, void* block, const Read& readDrives);
    void linkDriveList();

    Drives m_AllDrives;
    std::unordered_map<uint32_t, Drive*> m_ByDevnum;
    std::mutex m_CacheLock;
    BlockCache m_Cache;
};

}  // namespace sim
