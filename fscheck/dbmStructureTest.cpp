// The Filesystem Structure Test. It follows every pointer from the root directory down to the
// records. One beyond the file system's size fails the test; a second pointer to a block is
// reported, and passes. It collects the block map: where the pointer to each block was found.

#include "fscheck/dbmFileSysCheck.h"
#include "fscheck/support.h"
#include "host/dbmLayout.h"

using namespace fscheck;

namespace {

// Files each pointer it meets in the caller's map, under the number of the block it points to.
// runStructureTest clears the map and opens the transaction and the root; the two visit overloads
// then handle one level each, and claim does the filing. A bad pointer sets m_Result to kError,
// but the walk goes on to the next one. The map is borrowed and keeps what was filed even when the
// test fails. The superblock must be present before construction, since FSSize is read through it.
class StructureWalk {
public:
    StructureWalk(dbm::ROFileSystem& fileSystem, DbmBlockMap& map)
        : m_FileSystem(fileSystem), m_FSSize(fileSystem.m_SuperBlock->FSSize), m_Map(map) {}

    int walk(const dbm::RootDirectory& root) {
        for (dbm::RootWalk entries(root); const auto entry = entries.next();) {
            visit(*entry);
        }
        return m_Result;
    }

private:
    void visit(const dbm::RootEntry& entry) {
        // A pointer equal to FSSize still passes. One beyond it is neither filed nor followed, so
        // the records below it are not visited.
        if (entry.blockNum > m_FSSize) {
            _vkiPrintf(
                "    Directory Block pointer:x%x is greater than FS size:x%x, in RootDirectory at index:%d",
                entry.blockNum, m_FSSize, entry.index);
            m_Result = kError;
            return;
        }
        // Filed before the directory is opened, so the entry stays in the map if that throws.
        claim(entry.blockNum, {entry.recNum, DbmBlockData::kInRoot, uint32_t(entry.index)});
        const dbm::DirectoryBlock directory(&m_FileSystem, entry.recNum, entry.blockNum);
        for (const dbm::CursorRecord& record : dbm::recordsOf(directory)) {
            visit(entry, record);
        }
    }

    void visit(const dbm::RootEntry& entry, const dbm::CursorRecord& record) {
        // The position within this directory: if its first record is 512, record 515 has index 3.
        const uint32_t index = record.recNum - entry.recNum;
        if (record.blockNum > m_FSSize) {
            _vkiPrintf(
                "    Record Block pointer:x%x is greater than FS size:x%x,for record number:x%x at index:%d, in Directory BlockNum:x%x\n",
                record.blockNum, m_FSSize, record.recNum, int(index), entry.blockNum);
            m_Result = kError;
            return;
        }
        claim(record.blockNum, {record.recNum, entry.blockNum, index});
    }

    void claim(uint32_t blockNum, const DbmBlockData& pointer) {
        // try_emplace leaves an existing entry alone, so the map keeps the first pointer found and
        // later ones are only reported.
        const auto [existing, isFirst] = m_Map.try_emplace(blockNum, pointer);
        if (isFirst) {
            return;
        }
        printDuplicateBlockPointers(blockNum, pointer, m_Map, *existing);
        if (!kRelease.fixedReportOffset && m_FileSystem.dbAccess == nullptr) {
            m_Result = kError;  // the report has run into the assertion, and shows no true LBA
        }
    }

    dbm::ROFileSystem& m_FileSystem;
    uint32_t m_FSSize;
    DbmBlockMap& m_Map;
    int m_Result = kOk;
};

int runStructureTest(DbmBlockMap& map) {
    _vkiPrintf("Filesystem Structure Test\n");
    // Cleared before anything can fail, so an early return does not leave the caller with old
    // entries.
    map.clear();
    const uint32_t startTicks = currentTicks();
    dbm::ROFileSystem* fileSystem = dbm::RWFileSystem::getInstance();
    if (fileSystem == nullptr) {
        showResult(kError, startTicks);
        return kError;
    }

    const txn::MasterTransaction transaction("FSCHECK", txn::Transaction::kReadAccess);
    // Starts as failed, so an exception during the walk needs no assignment of its own.
    int result = kError;
    try {
        const dbm::RootDirectory root(fileSystem, false);
        if (fileSystem->m_SuperBlock == nullptr) {
            _vkiPrintf("    No Superblock. Aborting test.");
            return kError;
        }
        result = StructureWalk(*fileSystem, map).walk(root);
    } catch (const std::exception& error) {
        _vkiPrintf("Exception: %s\n", error.what());
    }
    showResult(result, startTicks);
    return result;
}

}  // namespace

#ifdef FSCHECK_SHARED_BLOCK_MAP
int checkFileSystemStructures(DbmBlockMap& blockMap) {
    return runStructureTest(blockMap);
}
#else
int checkFileSystemStructures() {
    // Here the map lives only for this call; only the messages and the result remain.
    DbmBlockMap blockMap;
    return runStructureTest(blockMap);
}
#endif
