// Records, their addresses and their meta data.
#pragma once

#include <array>
#include <cstdint>

#include "host/txn.h"
#include "host/utl.h"

using RecordType = int;
inline constexpr RecordType kFirstRecordType = 1;
inline constexpr RecordType kLastRecordType = 77;
inline constexpr RecordType kIndexRecordType = 2;  // an array of record numbers
inline constexpr RecordType kAllRecordTypes = 0xFFF;

inline constexpr uint32_t kNoRecord = 0xFFFFFFFF;

// How the meta data record of a type begins.
struct RecordMetaData {
    uint32_t Version;
    uint32_t hostWord;
    uint32_t ControllerID;
    uint32_t RecordCount;
    uint32_t MaxRecord;   // the highest record index
    uint32_t RootRecNum;  // the type's root directory record, or kNoRecord
    uint32_t RecType;
    uint32_t Size;
    std::array<uint32_t, 5> hostWords;
    uint32_t ConversionInProcess;
    uint32_t m_IsFixedRecordSet;
};
static_assert(sizeof(RecordMetaData) == 60);

namespace dbm {

class Cursor;
class ROFileSystem;

struct CursorRecord {
    uint32_t recNum;
    uint32_t blockNum;
};

// A request for one record. The buffer holds at least the file system's record size.
struct Record {
    Record(uint32_t recNum, RecordType type, void* bufAddr)
        : m_RecNum(recNum), m_Type(type), m_Buffer(bufAddr) {
        if (bufAddr == nullptr) {
            utlAssertTFL("bufAddr != 0", "dbmRecord", __LINE__);
        }
    }
    // For a fetch, where the cursor decides which record it is.
    Record(RecordType type, void* bufAddr) : Record(kNoRecord, type, bufAddr) {}

    uint32_t m_RecNum;
    RecordType m_Type;
    void* m_Buffer;
};

// The records of one type, by index.
class SubRecord {
public:
    // Never null. Owned by the host, and good until the transaction ends or asks for another.
    static SubRecord* getInstance(RecordType type, txn::Transaction* transaction,
                                  ROFileSystem* fileSystem, int options);

    // 0 when the record is in the buffer, else an error code.
    int readRecord(void* buffer, uint32_t index);

    uint32_t m_RecordCount = 0;
    uint32_t m_MaxRecord = 0;

protected:
    ~SubRecord() = default;
};

}  // namespace dbm
