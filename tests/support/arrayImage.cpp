/*
 * Reads and changes an array directly in its drive files, and works out where the super block,
 * root copies, directory blocks and records lie. Nothing is kept between calls, so each lookup
 * goes back to the files. Reads use drive 0 unless told otherwise, while block writes go to every
 * drive unless one is picked. The plain setters leave a CRC as it is, which lets a test make a bad
 * one; the super block and root setters are built on them and write a matching CRC last.
 */
#include "tests/support/arrayImage.h"

#include <boost/crc.hpp>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kRootHeader = 20;

std::string readAt(const fs::path& path, uint64_t position, size_t count) {
    std::ifstream file(path, std::ios::binary);
    // Makes a missing file or a short read throw, so a caller never gets fewer bytes than it asked
    // for.
    file.exceptions(std::ios::failbit);
    std::string bytes(count, 0);
    file.seekg(std::streamoff(position)).read(bytes.data(), std::streamsize(count));
    return bytes;
}

void writeAt(const fs::path& path, uint64_t position, const std::string& bytes) {
    // Opening with in as well as out keeps the rest of the file; out alone would empty it.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.exceptions(std::ios::failbit);
    file.seekp(std::streamoff(position)) << bytes << std::flush;
}

// Takes at most 8 bytes, lowest first on a little-endian host. The bytes not given stay 0.
uint64_t number(const std::string& bytes) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

uint32_t crcOf(const std::string& bytes) {
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

}  // namespace

std::string littleEndian(uint64_t value, size_t width) {
    return {reinterpret_cast<const char*>(&value), width};
}

std::string bigEndian24(uint32_t value) {
    return {char(value >> 16), char(value >> 8), char(value)};
}

std::string readFile(const fs::path& path) {
    return readAt(path, 0, size_t(fs::file_size(path)));
}

fs::path ArrayImage::drive(uint32_t number) const {
    return m_Folder / ("drive" + std::to_string(number) + ".img");
}

size_t ArrayImage::fingerprint() const {
    size_t digest = 0;
    for (uint32_t i = 0; fs::exists(drive(i)); ++i) {
        digest = digest * 31 + std::hash<std::string>()(readFile(drive(i)));
    }
    return digest;
}

uint64_t ArrayImage::positionOf(Place place, uint32_t which) const {
    const uint64_t start = number(readAt(drive(which), label::Start, 8));
    // Start comes from each drive's own label. With Start 0, LBA 7 and offset 48 this is (0 + 1 +
    // 7) * 512 + 48 = 4144.
    return (start + 1 + place.lba) * kBlock + place.offset;
}

std::string ArrayImage::bytes(Place place, size_t count, uint32_t which) const {
    return readAt(drive(which), positionOf(place, which), count);
}

uint32_t ArrayImage::word(Place place) const {
    return uint32_t(number(bytes(place, 4)));
}

void ArrayImage::setBytes(Place place, const std::string& data,
                          std::optional<uint32_t> only) const {
    for (uint32_t i = 0; fs::exists(drive(i)); ++i) {
        // With no drive picked, value_or(i) is i itself and every drive matches.
        if (only.value_or(i) == i) {
            writeAt(drive(i), positionOf(place, i), data);
        }
    }
}

void ArrayImage::setWord(Place place, uint32_t value, std::optional<uint32_t> only) const {
    setBytes(place, littleEndian(value), only);
}

void ArrayImage::setLabel(uint32_t which, label::Field field, uint64_t value) const {
    writeAt(drive(which), field, littleEndian(value, field < label::Wwn ? 4 : 8));
}

void ArrayImage::truncate(uint32_t which, uint32_t lba) const {
    fs::resize_file(drive(which), positionOf({lba}, which));
}

void ArrayImage::setSuperField(uint32_t offset, uint32_t value) const {
    setWord({0, offset}, value);
    setWord({0, super::Crc}, crcOf(bytes({0}, super::Crc)));
}

Place ArrayImage::rootImage() const {
    Place newest{1};
    for (uint32_t copy = 1; copy < superField(super::NumRoots); ++copy) {
        const Place place{1 + copy * superField(super::BlocksPerRoot)};
        // A tie keeps the earlier copy, and the CRC is not looked at.
        if (word(place + root::Sequence) > word(newest + root::Sequence)) {
            newest = place;
        }
    }
    return newest;
}

void ArrayImage::setRootBytes(uint32_t offset, const std::string& data) const {
    // Found once, before the write: the data may change Sequence, and a second search could then
    // put the CRC into another copy.
    const Place image = rootImage();
    setBytes(image + offset, data);
    setWord(image, crcOf(bytes(image + 4, kRootHeader - 4 + 3 * superField(super::NumDirBlocks))));
}

void ArrayImage::setRootEntry(uint32_t index, uint32_t blockNum) const {
    setRootBytes(kRootHeader + 3 * index, bigEndian24(blockNum));
}

uint32_t ArrayImage::rootEntry(uint32_t index) const {
    const std::string entry = bytes(rootImage() + kRootHeader + 3 * index, 3);
    // Entries are stored highest byte first, so the bytes are turned round for number().
    return uint32_t(number({entry.rbegin(), entry.rend()}));
}

uint32_t ArrayImage::lbaOf(uint32_t blockNum) const {
    return blockNum + superField(super::NumRoots) * superField(super::BlocksPerRoot) + 1;
}

Place ArrayImage::directoryEntry(uint32_t recNum) const {
    // A 512-byte directory block holds 64 entries of 8 bytes: record 70 is at offset 6 * 8 = 48 in
    // the block of root entry 1.
    return {lbaOf(rootEntry(recNum / 64)), recNum % 64 * 8};
}
