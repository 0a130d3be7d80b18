// Where the pointer to each block was found, and the report on a block that has two.
#pragma once

#include <cstdint>
#include <map>

#include "fscheck/release.h"
#include "host/shell.h"

class DbmBlockData;

// By DBM block number. An entry's parent is entered before it and no entry is ever replaced, so
// every chain of parents ends at the root.
using DbmBlockMap = std::map<uint32_t, DbmBlockData>;

class DbmBlockData {
public:
    static constexpr uint32_t kInRoot = 0xFFFFFFFF;

    DbmBlockData() = default;
    DbmBlockData(uint32_t recNum, uint32_t parentBlockNum, uint32_t indexInParent)
        : RecNum(recNum), ParentBlockNum(parentBlockNum), IndexInParent(indexInParent) {}

    // Prints this pointer to blockNum, and then its parents up to the root.
    void print(uint32_t blockNum, const DbmBlockMap& map) const;

    uint32_t RecNum = 0xFFFFFFFF;
    uint32_t ParentBlockNum = kInRoot;  // the directory block that holds the pointer
    uint32_t IndexInParent = 0;
};

extern "C" {

NOT_FOR_SHELL void printDuplicateBlockPointers(uint32_t blockNum, DbmBlockData newData,
                                               const DbmBlockMap& map,
                                               const DbmBlockMap::value_type& existing);

// 0xFFFFFFFF, after an assertion, when the file system or its block-access object is missing.
uint32_t getLBAFromBlockNum(uint32_t blockNum);

}  // extern "C"
