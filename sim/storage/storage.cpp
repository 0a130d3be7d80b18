/*
 * Keeps the same blocks on several drive files, with a cache in front of them. Opening a folder
 * loads its drive files, rejects drives that cannot share an array, and links the present ones
 * into the list that getDrives walks. A cached read is answered by the cache or by the first drive
 * that succeeds; a write clears the cache and goes to each present drive. m_CacheLock is held
 * through both, and the sstor methods at the end reach the same object through Storage::of.
 */
#include "sim/storage/storage.h"

#include <algorithm>
#include <stdexcept>

#include "sim/kernel/locks.h"
#include "sim/kernel/probe.h"
#include "sim/kernel/tasks.h"

namespace sim {
namespace {

constexpr uint32_t kInitialCacheBlocks = 112;

// A block at a time, as a real drive takes them: power can fail between any two.
bool writeTo(const Drive& drive, uint32_t lba, std::span<const uint8_t> blocks) {
    // Stops at the first block that fails, with the earlier ones already written. The length must
    // be a multiple of kBlockSize, as first() needs a whole block.
    for (; !blocks.empty(); blocks = blocks.subspan(kBlockSize), ++lba) {
        if (!drive.write(drive.driveLba(lba), blocks.first(kBlockSize))) {
            return false;
        }
    }
    return drive.flush();
}

// Why two drives cannot be in one array; null when they can. A repair would spread a foreign root
// to every drive, and the mirror check tells drives apart by their numbers and names.
const char* conflictBetween(const DriveLabel& a, const DriveLabel& b) {
    if (a.arrayId != b.arrayId) {
        return "belong to different arrays";
    }
    if (a.devnum == b.devnum) {
        return "have the same device number";
    }
    return a.wwn == b.wwn && a.wwn != dev::WWN() ? "have the same world wide name" : nullptr;
}

}  // namespace

Storage::Storage(const std::filesystem::path& folder) : m_Cache(kInitialCacheBlocks) {
    const std::vector<std::filesystem::path> paths = findDriveFiles(folder);
    for (const std::filesystem::path& path : paths) {
        auto drive = std::make_unique<Drive>(path);
        for (size_t i = 0; i < m_AllDrives.size(); ++i) {
            if (const char* conflict = conflictBetween(m_AllDrives[i]->label(), drive->label())) {
                throw std::runtime_error(paths[i].string() + " and " + path.string() + " " +
                                         conflict);
            }
        }
        m_ByDevnum[drive->devnum] = drive.get();
        m_AllDrives.push_back(std::move(drive));
    }
    if (m_AllDrives.empty()) {
        throw std::runtime_error(folder.string() + " holds no drive files");
    }
    m_BlockSize = kBlockSize;
    linkDriveList();
    // Set last: a constructor that throws runs no destructor, so nothing would clear the pointer
    // again.
    m_Instance = this;
}

Storage::~Storage() {
    m_Instance = nullptr;
}

template <class Read>
bool Storage::throughCache(uint64_t key, void* block, const Read& readDrives) {
    // Held across the drive read as well. Otherwise a write could clear the cache between the read
    // and the store, and the old block would then be cached.
    const std::lock_guard lock(m_CacheLock);
    if (m_Cache.fetch(key, block)) {
        return true;
    }
    if (!readDrives()) {
        return false;
    }
    m_Cache.store(key, block);
    return true;
}

bool Storage::read(uint32_t lba, void* block) {
    return throughCache(lba, block, [&] { return readUncached(lba, block); });
}

bool Storage::readFrom(size_t drive, uint32_t lba, void* block) {
    const Drive& source = *m_AllDrives[drive];
    // The upper half is the drive's index plus one, since a zero there marks the mirrored reads:
    // block 5 has key 5 in read(), and 0x100000005 for drive 0.
    const uint64_t key = uint64_t(drive + 1) << 32 | lba;
    return throughCache(key, block, [&] { return source.read(source.driveLba(lba), block); });
}

bool Storage::readUncached(uint32_t lba, void* block) const {
    return std::any_of(m_AllDrives.begin(), m_AllDrives.end(),
                       [=](const auto& drive) { return drive->read(drive->driveLba(lba), block); });
}

bool Storage::write(uint32_t lba, std::span<const uint8_t> blocks) {
    const HeldLock sstorLock(csm::kSstorLock);
    const std::lock_guard lock(m_CacheLock);
    // Dropped even if the write then fails, as some drives may have taken blocks by that time. The
    // lock keeps readers from filling the cache again until the last drive is done.
    m_Cache.clear();
    // With no drive in the list the loop writes nothing, which must not count as success.
    bool written = m_Drives.m_First != nullptr;
    for (const auto& drive : m_AllDrives) {
        if (drive->present && !writeTo(*drive, lba, blocks)) {
            written = false;
        }
    }
    return written;
}

Drive* Storage::findDrive(uint32_t devnum) const {
    const auto found = m_ByDevnum.find(devnum);
    return found != m_ByDevnum.end() ? found->second : nullptr;
}

void Storage::setPresent(size_t drive, bool present) {
    m_AllDrives.at(drive)->present = present;
    linkDriveList();
}

void Storage::linkDriveList() {
    // Rebuilt from nothing in the order of m_AllDrives, so a drive that returns gets its old place
    // back.
    m_Drives = {};
    for (const auto& drive : m_AllDrives) {
        if (drive->present) {
            drive->m_Prev = m_Drives.m_Last;
            drive->m_Next = nullptr;
            (drive->m_Prev != nullptr ? drive->m_Prev->m_Next : m_Drives.m_First) = drive.get();
            m_Drives.m_Last = drive.get();
        }
    }
}

}  // namespace sim

namespace sstor {

using sim::Storage;
using sim::probe::Service;

NativeStableStorage* NativeStableStorage::m_Instance = nullptr;

int StableStorage::doReadIO(void* buffer, uint32_t lba, uint32_t count, bool useCache) {
    sim::throwIfInterrupted();
    // Asked once per call, not per block, and before the buffer is touched.
    if (sim::probe::failsOrThrows({Service::ReadUncached, 0, lba})) {
        return sim::kIoError;
    }
    Storage& storage = Storage::of(*this);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* block = static_cast<uint8_t*>(buffer) + size_t(i) * sim::kBlockSize;
        // On a failure the blocks before this one are already in the buffer.
        if (!(useCache ? storage.read(lba + i, block) : storage.readUncached(lba + i, block))) {
            return sim::kIoError;
        }
    }
    return 0;
}

void StableStorage::purgeCache() {
    sim::probe::mayThrow({Service::PurgeCache});
    Storage& storage = Storage::of(*this);
    const std::lock_guard lock(storage.m_CacheLock);
    storage.m_Cache.clear();
}

void StableStorage::getDrives(std::set<uint32_t>& drives, uint32_t /*selection*/) {
    sim::probe::mayThrow({Service::ListDrives});
    for (const auto* drive = m_Drives.m_First; drive != nullptr; drive = drive->m_Next) {
        drives.insert(drive->devnum);
    }
}

int NativeStableStorage::resizeCache(uint32_t blocks) {
    Storage& storage = Storage::of(*this);
    const std::lock_guard lock(storage.m_CacheLock);
    storage.m_Cache.resize(blocks);
    return 0;
}

}  // namespace sstor
