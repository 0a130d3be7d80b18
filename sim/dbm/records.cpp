// Transactions, and what is read under them: records, cursors and sub-records.

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/dbmLayout.h"
#include "sim/dbm/diskFormat.h"
#include "sim/dbm/fileSystem.h"
#include "sim/kernel/locks.h"
#include "sim/kernel/probe.h"

namespace probe = sim::probe;

namespace sim {
namespace {

constexpr int kNoSuchRecord = 2;
constexpr int kWrongType = 22;

// Finds records for one transaction. It keeps the root, and the directory block that it used
// last: neither changes under the Trans lock.
class RecordReader {
public:
    explicit RecordReader(dbm::ROFileSystem& fileSystem)
        : m_FileSystem(FileSystem::of(fileSystem)), m_Root(&fileSystem, false) {}

    dbm::RootDirectory& root() { return m_Root; }

    std::optional<DirectoryEntry> find(uint32_t recNum) {
        const uint32_t blockNum = m_Root.getDirBlk(recNum);
        // The empty case must be caught before loadDirectory: m_DirectoryBlock starts out as
        // kEmptyRootEntry, so the call would report a match on a directory that was never read.
        if (blockNum == dbm::kEmptyRootEntry || !loadDirectory(blockNum)) {
            return std::nullopt;
        }
        const DirectoryEntry entry =
            m_Directory[recNum % m_FileSystem.m_SuperBlock->NumDirEntriesPerBlk];
        return entry.blockNum != DirectoryEntry::kNoBlock ? std::optional(entry) : std::nullopt;
    }

    int read(uint32_t recNum, RecordType type, void* block) {
        const std::optional<DirectoryEntry> entry = find(recNum);
        if (!entry) {
            return kNoSuchRecord;
        }
        if (entry->type != uint32_t(type)) {
            return kWrongType;
        }
        return m_FileSystem.readBlock(entry->blockNum, block) ? 0 : kIoError;
    }

private:
    bool loadDirectory(uint32_t blockNum) {
        if (blockNum != m_DirectoryBlock) {
            const bool loaded = m_FileSystem.readBlock(blockNum, m_Directory.data());
            // A failed read may have touched the buffer, so the old block number no longer
            // describes it. Resetting the number forces a reload next time.
            m_DirectoryBlock = loaded ? blockNum : dbm::kEmptyRootEntry;
        }
        return blockNum == m_DirectoryBlock;
    }

    FileSystem& m_FileSystem;
    dbm::RootDirectory m_Root;
    uint32_t m_DirectoryBlock = dbm::kEmptyRootEntry;
    DirectoryEntries m_Directory;
};

// Reads a type's records by index, through the root index record and one directory index record.
// It borrows the transaction's RecordReader and must not outlive it.
class TypeRecords final : public dbm::SubRecord {
public:
    TypeRecords(RecordReader& reader, RecordType type) : m_Reader(reader), m_Type(type) {
        Block block;
        if (reader.read(uint32_t(type), type, block.data()) != 0) {
            throw std::runtime_error("record type " + std::to_string(type) + " has no meta data");
        }
        RecordMetaData metaData;
        std::memcpy(&metaData, block.data(), sizeof metaData);
        m_RecordCount = metaData.RecordCount;
        m_MaxRecord = metaData.MaxRecord;
        m_RootRecNum = metaData.RootRecNum;
    }

    int read(uint32_t index, void* block) {
        if (probe::failsOrThrows({probe::Service::ReadSubRecord, uint32_t(m_Type)})) {
            return kIoError;
        }
        // Index 300 takes entry 300 / 128 = 2 of the root and then entry 300 % 128 = 44 of that
        // directory. A gap at the first level is passed on to the second as kNoRecord.
        const uint32_t directory = follow(m_RootIndex, m_RootRecNum, index / kIndexEntries);
        const uint32_t recNum = follow(m_DirectoryIndex, directory, index % kIndexEntries);
        return m_Reader.read(recNum, m_Type, block);
    }

private:
    struct LoadedIndex {
        uint32_t recNum = kNoRecord;
        IndexRecord entries{};
    };

    // One entry of an index record, which stays loaded for the next call.
    uint32_t follow(LoadedIndex& index, uint32_t recNum, uint32_t entry) {
        // While nothing is loaded, kNoRecord matches here and the return below gives kNoRecord
        // again. Sequential reads reload a directory only when they cross into the next one.
        if (recNum != index.recNum) {
            const bool loaded = m_Reader.read(recNum, kIndexRecordType, index.entries.data()) == 0;
            index.recNum = loaded ? recNum : kNoRecord;
        }
        return index.recNum != kNoRecord && entry < kIndexEntries ? index.entries[entry]
                                                                  : kNoRecord;
    }

    RecordReader& m_Reader;
    RecordType m_Type;
    uint32_t m_RootRecNum = kNoRecord;
    LoadedIndex m_RootIndex;
    LoadedIndex m_DirectoryIndex;
};

}  // namespace
}  // namespace sim

namespace txn {

// What a transaction holds while it is open. The order of the members matters: the lock is taken
// first and released last, and subRecord, which refers to the reader, is destroyed before it.
struct Transaction::State {
    sim::RecordReader& readerFor(dbm::ROFileSystem& fileSystem) {
        // The first call fixes the file system for the whole transaction; later calls return the
        // same reader whatever they pass.
        return reader ? *reader : reader.emplace(fileSystem);
    }

    sim::HeldLock transLock{csm::kTransLock};
    std::optional<sim::RecordReader> reader;
    std::optional<sim::TypeRecords> subRecord;
};

Transaction::Transaction() : m_State(new State) {}

Transaction::~Transaction() = default;

MasterTransaction::MasterTransaction(const char* tag, TransAccess /*access*/) {
    // If this throws, the destructor does not run, so the transaction must not have been counted
    // as taken yet.
    probe::mayThrow({.service = probe::Service::OpenTransaction, .tag = tag});
    probe::taken(probe::Resource::Transaction);
}

MasterTransaction::~MasterTransaction() {
    probe::returned(probe::Resource::Transaction);
}

}  // namespace txn

namespace dbm {

// The meta data of type t is record number t.
class Cursor {
public:
    RecordType type;
};

RootDirectory* ROFileSystem::getRoot(txn::Transaction* transaction) {
    return &transaction->state().readerFor(*this).root();
}

Cursor* ROFileSystem::openCursor(txn::Transaction* transaction, RecordType type) {
    // Only the directory is consulted here, so a cursor can open although its meta data block
    // cannot be read; fetchCursor finds that out. A null result has not been counted as taken and
    // so must not be closed.
    if (probe::failsOrThrows({probe::Service::OpenCursor, uint32_t(type)}) ||
        !transaction->state().readerFor(*this).find(uint32_t(type))) {
        return nullptr;
    }
    auto* cursor = new Cursor{type};
    probe::taken(probe::Resource::Cursor);
    return cursor;
}

// The cursor has no position: each call reads the same one record. The record number is filled in
// only on success.
int ROFileSystem::fetchCursor(txn::Transaction* transaction, Cursor* cursor, Record* record) {
    const auto recNum = uint32_t(cursor->type);
    sim::RecordReader& reader = transaction->state().readerFor(*this);
    if (probe::failsOrThrows({probe::Service::FetchCursor, recNum}) ||
        reader.read(recNum, cursor->type, record->m_Buffer) != 0) {
        return -1;
    }
    record->m_RecNum = recNum;
    return 0;
}

void ROFileSystem::closeCursor(txn::Transaction* /*transaction*/, Cursor* cursor) noexcept {
    delete cursor;
    probe::returned(probe::Resource::Cursor);
}

// The caller sets m_RecNum and m_Type beforehand. The result is 0 on success, and otherwise tells
// a missing record (2), a wrong type (22) and an I/O error apart.
int ROFileSystem::readRecord(txn::Transaction* transaction, Record* record) {
    if (probe::failsOrThrows({probe::Service::ReadRecord, record->m_RecNum})) {
        return sim::kIoError;
    }
    sim::RecordReader& reader = transaction->state().readerFor(*this);
    return reader.read(record->m_RecNum, record->m_Type, record->m_Buffer);
}

uint32_t ROFileSystem::getRecordSize() const {
    const SuperBlock& superBlock = requireSuperBlock(*this);
    return superBlock.BlocksPerRecord * superBlock.BlockSize;
}

SubRecord* SubRecord::getInstance(RecordType type, txn::Transaction* transaction,
                                  ROFileSystem* fileSystem, int /*options*/) {
    probe::mayThrow({probe::Service::OpenSubRecord, uint32_t(type)});
    txn::Transaction::State& state = transaction->state();
    // emplace destroys the sub-record from an earlier call, so a transaction has one at a time and
    // the earlier pointer must not be used again.
    return &state.subRecord.emplace(state.readerFor(*fileSystem), type);
}

int SubRecord::readRecord(void* buffer, uint32_t index) {
    // Relies on the object having come from getInstance, which builds a TypeRecords.
    return static_cast<sim::TypeRecords*>(this)->read(index, buffer);
}

}  // namespace dbm
