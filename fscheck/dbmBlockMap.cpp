/*
 * Prints where a block's pointer was found by following the parent block numbers through the map,
 * one line a step, until an entry lies in the root. A duplicate is reported as two such chains,
 * first the new pointer's and then that of the entry already in the map. Each line also gives the
 * block's LBA, worked out in one of two ways that the release settings choose at compile time.
 */
#include "fscheck/dbmBlockMap.h"

#include "host/vki.h"

namespace {

uint32_t reportedLba(uint32_t blockNum) {
    if constexpr (fscheck::kRelease.fixedReportOffset) {
        // The fixed offset needs no file system object: block 0x10 is reported as LBA 0x73.
        constexpr uint32_t kUsualZeroBlockLba = 99;
        return blockNum + kUsualZeroBlockLba;
    } else {
        return getLBAFromBlockNum(blockNum);
    }
}

}  // namespace

// A loop: a chain can be as long as the root directory, far too deep for the task's stack.
void DbmBlockData::print(uint32_t blockNum, const DbmBlockMap& map) const {
    // The chain starts at this object, which need not be in the map; only its parents are looked
    // up there.
    const DbmBlockData* data = this;
    while (data->ParentBlockNum != kInRoot) {
        _vkiPrintf("            BlockNum:x%x, SstorLba:x%x, RecNum:x%x, at index:%u in parent...\n",
                   blockNum, reportedLba(blockNum), data->RecNum, data->IndexInParent);
        blockNum = data->ParentBlockNum;
        const auto parent = map.find(blockNum);
        // Without the parent's entry there is no next step, so the chain ends here with an error
        // and no root line.
        if (parent == map.end()) {
            _vkiPrintf("ERROR: Could not resolve parent at BlockNum:%u\n", blockNum);
            return;
        }
        data = &parent->second;
    }
    _vkiPrintf("            BlockNum:x%x, SstorLba:x%x, RecNum:x%x, at index:%u in Root\n",
               blockNum, reportedLba(blockNum), data->RecNum, data->IndexInParent);
}

void printDuplicateBlockPointers(uint32_t blockNum, DbmBlockData newData, const DbmBlockMap& map,
                                 const DbmBlockMap::value_type& existing) {
    _vkiPrintf("    Duplicate Block Pointers found in FileSystem:\n");
    _vkiPrintf("    new:\n");
    newData.print(blockNum, map);
    _vkiPrintf("    existing:\n");
    existing.second.print(existing.first, map);
    _vkiPrintf("\n");
}
