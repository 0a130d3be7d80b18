// Drive files. Block 0 of each is its label; SSTOR LBA x is its block start + 1 + x.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "host/sstor.h"

namespace sim {

static_assert(std::endian::native == std::endian::little, "blocks are read as they lie on disk");

inline constexpr uint32_t kBlockSize = 512;
using Block = std::array<uint8_t, kBlockSize>;

inline constexpr int kIoError = 5;

struct DriveLabel {
    std::array<char, 8> magic = {'S', 'I', 'M', 'D', 'R', 'I', 'V', 'E'};
    uint32_t devnum = 0;
    uint32_t arrayId = 0;
    dev::WWN wwn;  // all zero: none is known
    uint64_t start = 0;
    uint64_t capacity = 0;
};
static_assert(sizeof(DriveLabel) == 40);

// An open drive file, locked against every other controller. Any thread may read and write.
class Drive : public sstor::StableStorageDrive {
public:
    // Both throw an error that is fit to be shown to the user.
    explicit Drive(const std::filesystem::path& path);
    Drive(const std::filesystem::path& path, const DriveLabel& label);  // a new, sparse file

    dev::WWN getWWN() override { return m_Label.wwn; }
    const DriveLabel& label() const { return m_Label; }
    uint64_t driveLba(uint32_t sstorLba) const { return m_Label.start + 1 + sstorLba; }

    // By drive LBA; false on an I/O error. The file never grows: a hole reads as a good block.
    bool read(uint64_t lba, void* block) const;
    bool write(uint64_t lba, std::span<const uint8_t> blocks) const;
    bool flush() const;

    // A drive that has left the array answers nothing.
    std::atomic<bool> present = true;

private:
    struct File {
        ~File();
        int descriptor;
    };

    void lock(const std::filesystem::path& path) const;
    bool reaches(uint64_t driveLba) const;

    File m_File;
    DriveLabel m_Label;
};

using Drives = std::vector<std::unique_ptr<Drive>>;

std::filesystem::path drivePath(const std::filesystem::path& folder, uint32_t number);

// The folder's drive files, in the order of their numbers.
std::vector<std::filesystem::path> findDriveFiles(const std::filesystem::path& folder);

}  // namespace sim
