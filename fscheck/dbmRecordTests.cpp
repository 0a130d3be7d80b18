// The Meta Data Test and the Read Test. The first examines each record type's meta data and the
// record numbers in its two levels of directory records. When that has passed, the second reads
// every record of every type whose indexes have no gaps. Neither collects anything.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "fscheck/dbmFileSysCheck.h"
#include "fscheck/support.h"
#include "host/dbmLayout.h"

using namespace fscheck;

namespace {

// Looks for damage in the meta data, directories and records, and prints what it finds.
// checkSubRecStructures drives both tests. MetaDataTest keeps one read transaction and three
// buffers for all types, and takes each type through fetch, checkFields and checkRootDirectory,
// which calls checkDirectory for each usable entry. Findings go through fails(), which marks the
// run as failed but lets it continue, so one run can report many. readAllRecords opens a
// transaction for each type and relies on the record size check that the first test has made.
constexpr uint32_t kType37Size = kRelease.skipsUnsizedTypes ? 0 : 512;

// clang-format off
constexpr std::array<uint32_t, kLastRecordType + 1> ExpectedRecordSizes = {
    /*  0 */ 0,   254, 0,   40,  76,  108, 96,  84,          52,  8,
    /* 10 */ 36,  512, 512, 8,   24,  36,  512, 88,          232, 32,
    /* 20 */ 32,  512, 512, 512, 508, 512, 252, 512,         512, 216,
    /* 30 */ 512, 40,  100, 24,  512, 256, 512, kType37Size, 92,  0,
    /* 40 */ 0,   28,  508, 256, 512, 0,   112, 112,         112, 100,
    /* 50 */ 100, 112, 72,  48,  108, 16,  8,   4,           28,  168,
    /* 60 */ 76,  501, 19,  36,  4,   88,  0,   0,           0,   0,
    /* 70 */ 512, 84,  24,  96,  512, 512, 0,   264};
// clang-format on

constexpr std::array MetaCheckSkipTypes = {2, 39, 40, 45, 66, 67, 68, 69, 70, 76, 77};

// 600 bytes make 150 words. Words rather than bytes let a directory record be read as a list of
// record numbers.
constexpr uint32_t kRecordBufferSize = 600;
using RecordBuffer = std::array<uint32_t, kRecordBufferSize / sizeof(uint32_t)>;

// The skip list holds in every release, even for types 70 and 77, which have an expected size.
// Where unsized types are skipped, type 37 drops out too because its size is then 0; elsewhere it
// is examined and must be 512.
bool isExamined(RecordType type) {
    if (kRelease.skipsUnsizedTypes && ExpectedRecordSizes[size_t(type)] == 0) {
        return false;
    }
    return std::count(MetaCheckSkipTypes.begin(), MetaCheckSkipTypes.end(), type) == 0;
}

class MetaDataTest {
public:
    explicit MetaDataTest(dbm::ROFileSystem& fileSystem)
        : m_FileSystem(fileSystem), m_Transaction("METACHECK", txn::Transaction::kReadAccess) {}

    int run() {
        // Must come before the first read: the host fills these buffers with whole records, and
        // the directory loops take their entry count from this size. A size of 512 gives 128
        // entries, and the buffer has room for 150.
        if (const uint32_t size = m_FileSystem.getRecordSize(); size > kRecordBufferSize) {
            _vkiPrintf("    Corruption detected. Record size %u is larger than %u bytes\n", size,
                       kRecordBufferSize);
            return kError;
        }
        for (RecordType type = kFirstRecordType; type <= kLastRecordType; ++type) {
            // The order matters: a skipped type is not even opened, and metaData holds something
            // only after fetch returns true.
            if (RecordMetaData metaData; isExamined(type) && fetch(type, metaData)) {
                checkFields(type, metaData);
                checkRootDirectory(type, metaData.RootRecNum);
            }
        }
        return m_Result;
    }

private:
    bool fetch(RecordType type, RecordMetaData& metaData) {
        const auto close = [this](dbm::Cursor* open) {
            m_FileSystem.closeCursor(&m_Transaction, open);
        };
        // The deleter closes the cursor on every way out, also when the fetch throws. It is not
        // called for a null cursor.
        std::unique_ptr<dbm::Cursor, decltype(close)> cursor(
            m_FileSystem.openCursor(&m_Transaction, type), close);
        if (fails(cursor == nullptr)) {
            _vkiPrintf("    Corruption detected. RecordType: %d has no Cursor\n", type);
            return false;
        }
        dbm::Record request(type, m_MetaBuffer.data());
        const int fetched = m_FileSystem.fetchCursor(&m_Transaction, cursor.get(), &request);
        // Closes the cursor as soon as the fetch is over; the result is already in m_MetaBuffer,
        // which does not depend on it.
        cursor.reset();
        if (fails(fetched == -1)) {
            _vkiPrintf("    Corruption detected. RecordType: %d has no MetaData\n", type);
            return false;
        }
        std::memcpy(&metaData, m_MetaBuffer.data(), sizeof metaData);
        return true;
    }

    // Each check stands alone, so one damaged record can give several messages. The flag fields
    // must be 0 or 1. RecordCount may be lower than MaxRecord + 1, which means gaps: with a
    // MaxRecord of 9, 7 records pass and 11 fail.
    void checkFields(RecordType type, const RecordMetaData& meta) {
        if (fails(meta.Version > 1)) {
            _vkiPrintf("    Corruption detected. RecordType: %d Field: Version %d\n", type,
                       int(meta.Version));
        }
        if (fails(meta.ControllerID > 1)) {
            _vkiPrintf("    Corruption detected. RecordType: %d Field: ControllerID %d\n", type,
                       int(meta.ControllerID));
        }
        // The sum wraps to 0 for an empty type.
        if (fails(meta.RecordCount > meta.MaxRecord + 1)) {
            _vkiPrintf("    Corruption detected. RecordType: %d RecordCount: %d Max Record: %d\n",
                       type, int(meta.RecordCount), int(meta.MaxRecord));
        }
        if (const uint32_t size = ExpectedRecordSizes[size_t(type)]; fails(meta.Size != size)) {
            _vkiPrintf("    Corruption detected. RecordType: %d Field: Size %d != %d\n", type,
                       int(meta.Size), int(size));
        }
        if (fails(meta.ConversionInProcess > 1)) {
            _vkiPrintf("    Corruption detected. RecordType: %d Field: ConversionInProcess %d\n",
                       type, int(meta.ConversionInProcess));
        }
        if (fails(meta.RecType != uint32_t(type))) {
            _vkiPrintf("    Corruption detected. Recordtypes don't match: %d and %d\n", type,
                       int(meta.RecType));
        }
        if (fails(meta.m_IsFixedRecordSet > 1)) {
            _vkiPrintf("    Corruption detected. Recordtype: %d Field: m_IsFixedRecordSet %d\n",
                       type, int(meta.m_IsFixedRecordSet));
        }
    }

    void checkRootDirectory(RecordType type, uint32_t rootRecNum) {
        // A type without a root directory has nothing to follow, and that is no error.
        if (rootRecNum == kNoRecord) {
            return;
        }
        if (fails(!read(rootRecNum, m_RootBuffer))) {
            _vkiPrintf(
                "    Corruption detected. Could not open record's (%d) root block. Record number: %d\n",
                type, int(rootRecNum));
            return;
        }
        const size_t entryCount = m_FileSystem.getRecordSize() / sizeof(uint32_t);
        // Record numbers run from 0 to one below this bound.
        const uint32_t bound = dbm::requireSuperBlock(m_FileSystem).NumRecBlocks;
        for (const uint32_t entry : std::span(m_RootBuffer).first(entryCount)) {
            // Empty entries may stand anywhere in the directory, so the loop passes over them
            // instead of stopping.
            if (entry == kNoRecord) {
                continue;
            }
            // Only a number within the bound is followed; a bad one is reported and its directory
            // is not read.
            if (fails(entry >= bound)) {
                _vkiPrintf(
                    "    Corruption detected. Record %d root directory has invalid Record Number: %d\n",
                    type, int(entry));
            } else {
                checkDirectory(entry, entryCount, bound);
            }
        }
    }

    // Checks the second level. Its entries are only compared with the bound; the records they name
    // are left to the Read Test. It needs a buffer of its own because the caller is still going
    // through m_RootBuffer.
    void checkDirectory(uint32_t recNum, size_t entryCount, uint32_t bound) {
        if (fails(!read(recNum, m_DirectoryBuffer))) {
            _vkiPrintf(
                "    Corruption detected. Could not open directory entry. Record number: %d\n",
                int(recNum));
            return;
        }
        for (const uint32_t entry : std::span(m_DirectoryBuffer).first(entryCount)) {
            if (fails(entry != kNoRecord && entry >= bound)) {
                _vkiPrintf(
                    "    Corruption detected. Record directory has invalid Record Number: %d\n",
                    int(entry));
            }
        }
    }

    bool read(uint32_t recNum, RecordBuffer& buffer) {
        dbm::Record request(recNum, kIndexRecordType, buffer.data());
        return m_FileSystem.readRecord(&m_Transaction, &request) == 0;
    }

    // Fails the test when the finding holds, and passes the answer on.
    bool fails(bool finding) {
        // The result is only ever set to kError, so a later good check cannot hide an earlier
        // finding.
        if (finding) {
            m_Result = kError;
        }
        return finding;
    }

    dbm::ROFileSystem& m_FileSystem;
    txn::MasterTransaction m_Transaction;
    RecordBuffer m_MetaBuffer{};
    RecordBuffer m_RootBuffer{};
    RecordBuffer m_DirectoryBuffer{};
    int m_Result = kOk;
};

// An exception from the host ends the whole test as failed, and the remaining types are not
// examined.
int testMetaData(dbm::ROFileSystem& fileSystem) {
    try {
        return MetaDataTest(fileSystem).run();
    } catch (const std::exception& error) {
        _vkiPrintf("    Exception: %s", error.what());
        return kError;
    }
}

// Null for a type that the host will not open: most often one that this firmware does not store.
dbm::SubRecord* openType(RecordType type, txn::Transaction& transaction,
                         dbm::ROFileSystem& fileSystem) {
    try {
        return dbm::SubRecord::getInstance(type, &transaction, &fileSystem, 0);
    } catch (...) {
        return nullptr;
    }
}

int readAllRecords(RecordType type, dbm::ROFileSystem& fileSystem) {
    txn::MasterTransaction transaction("READCHECK", txn::Transaction::kReadAccess);
    dbm::SubRecord* records = openType(type, transaction, fileSystem);
    // The count of 0 needs its own test. If m_MaxRecord + 1 wraps to 0 for an empty type, the
    // comparison alone would let it through, and the loop would run up to a huge m_MaxRecord.
    // Otherwise a type is read only when full: with an m_MaxRecord of 9 it needs 10 records.
    if (records == nullptr || records->m_RecordCount == 0 ||
        records->m_RecordCount != records->m_MaxRecord + 1) {
        return kOk;
    }

    // Reused for every record. Only the return code counts; the contents are not examined.
    RecordBuffer buffer;
    int result = kOk;
    for (uint32_t index = 0; index <= records->m_MaxRecord; ++index) {
        const int code = records->readRecord(buffer.data(), index);
        if (code == 0) {
            continue;
        }
        _vkiPrintf("    Could not read Record Number %d of Type %d (%d)", int(index), type, code);
        result = kError;
        // Damaged meta data can claim billions of records. No type has more than the file system.
        if (index >= dbm::requireSuperBlock(fileSystem).NumRecBlocks) {
            break;
        }
    }
    return result;
}

int runReadTest(dbm::ROFileSystem& fileSystem) {
    _vkiPrintf("Read Test\n");
    const uint32_t startTicks = currentTicks();
    int result = kOk;
    for (RecordType type = kFirstRecordType; type <= kLastRecordType; ++type) {
        // A failure in one type stays in the result, and the remaining types are still read.
        result |= readAllRecords(type, fileSystem);
    }
    showResult(result, startTicks);
    return result;
}

}  // namespace

int checkSubRecStructures() {
    _vkiPrintf("Meta Data Test\n");
    dbm::ROFileSystem* fileSystem = dbm::RWFileSystem::getInstance();
    const uint32_t startTicks = currentTicks();
    if (fileSystem == nullptr) {
        _vkiPrintf("    No filesystem\n");
        _vkiPrintf("    Failed\n");
        return kError;
    }
    const int result = testMetaData(*fileSystem);
    showResult(result, startTicks);
    // The Read Test runs only after a pass, because it uses the fixed buffer without checking the
    // record size again.
    return result == kOk ? runReadTest(*fileSystem) : kError;
}
