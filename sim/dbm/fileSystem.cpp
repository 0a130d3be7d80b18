/*
 * Brings the file system up on a storage: it loads the super block, publishes the object as the
 * host's instance, and later turns block numbers into storage reads.
 */
#include "sim/dbm/fileSystem.h"

#include "host/dbmLayout.h"
#include "sim/dbm/diskFormat.h"

dbm::RWFileSystem* dbm::RWFileSystem::m_Instance = nullptr;
bool dbm::RWFileSystem::m_Initialized = false;

namespace sim {

FileSystem::FileSystem(Storage& storage) : m_Storage(storage) {
    if (Block block; storage.read(dbm::kSuperBlockLba, block.data())) {
        m_ParsedSuperBlock = decodeSuperBlock(block);
    }
    m_Device = &storage;
    if (m_ParsedSuperBlock) {
        m_SuperBlock = &*m_ParsedSuperBlock;
        m_BlockAccess = {.hostWord = 0, .factor = 1, .offset = dbm::lbaOfBlock(*m_SuperBlock, 0)};
        dbAccess = &m_BlockAccess;
    }
    m_Instance = this;
    m_Initialized = true;
}

FileSystem::~FileSystem() {
    m_Initialized = false;
    m_Instance = nullptr;
}

bool FileSystem::readBlock(uint32_t blockNum, void* block) const {
    const uint32_t lba = dbm::lbaOfBlock(dbm::requireSuperBlock(*this), blockNum);
    // An address that overflowed 32 bits comes out below the block number, and is refused rather
    // than read from the wrong place.
    const bool wrapped = lba < blockNum;
    return !wrapped && m_Storage.read(lba, block);
}

}  // namespace sim
