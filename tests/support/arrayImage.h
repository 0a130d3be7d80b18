// An array's drive files, read and damaged by hand. It knows the format on its own, and shares no
// code with the stand-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// Byte offsets.
namespace label {
enum Field { Devnum = 8, ArrayId = 12, Wwn = 16, Start = 24, Capacity = 32 };
}
namespace super {
enum Field {
    Name = 0,
    NumRoots = 12,
    BlocksPerRoot = 16,
    NumDirBlockPointers = 20,
    NumDirBlocks = 24,
    NumDirEntriesPerBlk = 32,
    NumRecBlocks = 36,
    BlocksPerRecord = 40,
    FSSize = 44,
    Crc = 52
};
}
namespace root {
enum Field { Crc = 0, Sequence = 4, Timestamp = 8, LastBlockNum = 15, ControllerID = 18 };
}
namespace meta {
enum Field {
    Version = 0,
    ControllerID = 8,
    RecordCount = 12,
    MaxRecord = 16,
    RootRecNum = 20,
    RecType = 24,
    Size = 28,
    ConversionInProcess = 52,
    IsFixedRecordSet = 56
};
}

// A byte in stable storage.
struct Place {
    uint32_t lba;
    uint32_t offset = 0;

    Place operator+(uint32_t bytes) const { return {lba, offset + bytes}; }
};

class ArrayImage {
public:
    explicit ArrayImage(std::filesystem::path folder) : m_Folder(std::move(folder)) {}

    std::filesystem::path drive(uint32_t number) const;
    // A digest of every byte of every drive file.
    size_t fingerprint() const;

    std::string bytes(Place place, size_t count, uint32_t drive = 0) const;
    uint32_t word(Place place) const;
    // On every drive, unless one is named.
    void setBytes(Place place, const std::string& bytes, std::optional<uint32_t> drive = {}) const;
    void setWord(Place place, uint32_t value, std::optional<uint32_t> drive = {}) const;
    void setLabel(uint32_t drive, label::Field field, uint64_t value) const;
    // The drive file ends just before that LBA.
    void truncate(uint32_t drive, uint32_t lba) const;

    // These setters make the CRC good again.
    uint32_t superField(super::Field field) const { return word({0, field}); }
    void setSuperField(uint32_t offset, uint32_t value) const;
    void setRootBytes(uint32_t offset, const std::string& bytes) const;
    void setRootEntry(uint32_t index, uint32_t blockNum) const;

    // Of the copy with the highest Sequence.
    Place rootImage() const;
    uint32_t rootEntry(uint32_t index) const;

    uint32_t lbaOf(uint32_t blockNum) const;
    Place directoryEntry(uint32_t recNum) const;
    uint32_t blockOf(uint32_t recNum) const { return word(directoryEntry(recNum)); }
    Place record(uint32_t recNum) const { return {lbaOf(blockOf(recNum))}; }

    // Record numbers: a type's root directory record, first directory record and first record.
    uint32_t rootRecordOf(uint32_t type) const { return word(record(type) + meta::RootRecNum); }
    uint32_t directoryRecordOf(uint32_t type) const { return word(record(rootRecordOf(type))); }
    uint32_t firstRecordOf(uint32_t type) const { return word(record(directoryRecordOf(type))); }

private:
    uint64_t positionOf(Place place, uint32_t drive) const;

    std::filesystem::path m_Folder;
};

std::string littleEndian(uint64_t value, size_t width = 4);
std::string bigEndian24(uint32_t value);
std::string readFile(const std::filesystem::path& path);
