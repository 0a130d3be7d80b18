// The DBM file system: its super block, root directory and directory blocks.
#pragma once

#include <array>
#include <boost/smart_ptr/scoped_array.hpp>
#include <cstdint>
#include <list>

#include "host/Application/Orbisk/dbmRecord.h"
#include "host/sstor.h"
#include "host/txn.h"
#include "host/utl.h"

namespace dbm {

class SuperBlock {
public:
    void show() const;

    uint32_t m_Validity;            // 0 when valid
    std::array<char, 8> m_Name;     // need not be terminated
    std::array<char, 4> m_Version;  // likewise
    uint32_t NumRoots;
    uint32_t BlocksPerRoot;
    uint32_t NumDirBlockPointers;
    uint32_t NumDirBlocks;
    uint32_t DirEntrySize;
    uint32_t NumDirEntriesPerBlk;
    uint32_t NumRecBlocks;
    uint32_t BlocksPerRecord;
    uint32_t FSSize;
    uint32_t BlockSize;
};

// SSTOR LBA = DBM block * factor + offset.
struct BlockAccess {
    uint32_t hostWord;
    uint32_t factor;
    uint32_t offset;
};

// An unsigned big-endian number of 24 bits.
struct Uint24 {
    uint32_t value() const { return bytes[0] * 65536U + bytes[1] * 256U + bytes[2]; }

    std::array<uint8_t, 3> bytes;
};

inline constexpr uint32_t kEmptyRootEntry = 0xFFFFFF;

// How a root directory image begins. NumDirBlocks entries follow, one Uint24 each.
struct RootHeader {
    uint32_t CRC;
    uint32_t Sequence;
    uint32_t Timestamp;
    Uint24 LastRecNum;
    Uint24 LastBlockNum;  // the next block to be allocated
    int16_t ControllerID;
};
static_assert(sizeof(RootHeader) == 20 && sizeof(Uint24) == 3);

// A private view of the current root directory. Changes stay in it until writeCurrent.
class RootDirectory {
public:
    // Without a super block the view has no entries.
    RootDirectory(ROFileSystem* fileSystem, bool create);
    ~RootDirectory();

    // Finds the first entry in use from *index on and leaves *index one past it; -1 at the end.
    int getNextDirBlk(int* index, uint32_t* recNum, uint32_t* blockNum) const;

    // These take an entry by a record number that it covers.
    uint32_t getDirBlk(uint32_t recNum) const;
    void updateDirBlk(uint32_t recNum, uint32_t blockNum);
    void deleteDirBlk(uint32_t recNum);

    // 0 when the root is on every drive, else an error code.
    int writeCurrent();

    void show() const;

    const RootHeader& header() const { return *reinterpret_cast<RootHeader*>(m_Image.get()); }
    const Uint24* entries() const {
        return reinterpret_cast<Uint24*>(m_Image.get() + sizeof(RootHeader));
    }

private:
    ROFileSystem* m_FileSystem;
    boost::scoped_array<uint8_t> m_Image;
    uint32_t m_EntryCount = 0;
    uint32_t m_FirstLba = 0;
};

// A view of the directory block that serves the records from recNum on.
class DirectoryBlock {
public:
    DirectoryBlock(ROFileSystem* fileSystem, uint32_t recNum, uint32_t blockNum);
    ~DirectoryBlock();

    // Appends the address of each record of that type.
    int getAddrByType(RecordType type, std::list<CursorRecord>& records) const;

private:
    uint32_t m_FirstRecNum;
    uint32_t m_EntryCount;
    boost::scoped_array<uint8_t> m_Image;
};

class ROFileSystem {
public:
    // Owned by the host, and good until the transaction ends.
    RootDirectory* getRoot(txn::Transaction* transaction);

    // Adds the SSTOR LBA of every block in use to the set.
    void getFileSysBlocks(txn::Transaction* transaction, SstorLbaSet* blocks);

    // A cursor over a type's meta data; null when there is none.
    Cursor* openCursor(txn::Transaction* transaction, RecordType type);
    // -1 when there is nothing to fetch.
    int fetchCursor(txn::Transaction* transaction, Cursor* cursor, Record* record);
    void closeCursor(txn::Transaction* transaction, Cursor* cursor) noexcept;

    // 0 when the record is in its buffer, else an error code.
    int readRecord(txn::Transaction* transaction, Record* record);
    uint32_t getRecordSize() const;

    // Each of these can be missing.
    sstor::StableStorage* m_Device = nullptr;
    BlockAccess* dbAccess = nullptr;
    SuperBlock* m_SuperBlock = nullptr;
};

class RWFileSystem : public ROFileSystem {
public:
    // Reports a missing instance, and then still returns null.
    static RWFileSystem* getInstance() {
        if (m_Instance == nullptr) {
            utlAssertTFL("m_Instance != 0", "dbmRWFileSystem", __LINE__);
        }
        return m_Instance;
    }

    static RWFileSystem* m_Instance;
    static bool m_Initialized;
};

}  // namespace dbm
