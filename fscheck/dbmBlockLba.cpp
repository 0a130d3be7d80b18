// A block's SSTOR LBA as the host's block-access object has it, for the duplicate reports.

#include "fscheck/dbmBlockMap.h"
#include "fscheck/support.h"

using namespace fscheck;

uint32_t getLBAFromBlockNum(uint32_t blockNum) {
    constexpr uint32_t kUnknownLba = 0xFFFFFFFF;

    const dbm::ROFileSystem* fileSystem = dbm::RWFileSystem::getInstance();
    if (fileSystem == nullptr) {
        return kUnknownLba;
    }
    const dbm::BlockAccess* dbAccess = fileSystem->dbAccess;
    if (!asserted(dbAccess != nullptr, "dbAccess", "dbmFileSysCheck",
                  kRelease.dbAccessAssertionLine)) {
        return kUnknownLba;
    }
    return blockNum * dbAccess->factor + dbAccess->offset;
}
