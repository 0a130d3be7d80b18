/*
 * Opens, creates and finds drive files, and reads and writes their blocks. Either constructor
 * opens the file, locks it and only then touches its content, so a drive in use elsewhere is left
 * alone. The label gives the drive its number and the block where its data begins. Reads and
 * writes use positions of their own instead of a shared one, and report failure as false, whereas
 * opening throws.
 */
#include "sim/storage/drive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "sim/kernel/probe.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// Beyond this a block's offset would not fit a file position.
constexpr uint64_t kDriveLbaLimit = uint64_t(1) << 53;

off_t offsetOf(uint64_t driveLba) {
    return off_t(driveLba * kBlockSize);
}

// Must be called while errno is still that of the failed call.
[[noreturn]] void throwSystemError(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// An array can have more drives than a process may have files by default. O_NONBLOCK is for a pipe
// under a drive's name.
int openFile(const fs::path& path, int flags) {
    // Raises the soft limit to the hard one; later calls find them equal. A failure here is
    // ignored, as open reports it if files run out.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
}

// A write-protected drive can still be checked.
int openExisting(const fs::path& path) {
    const int descriptor = openFile(path, O_RDWR);
    return descriptor >= 0 ? descriptor : openFile(path, O_RDONLY);
}

}  // namespace

// A separate type, because a Drive constructor that throws does not run ~Drive but does destroy
// its members. The file is closed and its lock released then too.
Drive::File::~File() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

Drive::Drive(const fs::path& path) : m_File{openExisting(path)} {
    lock(path);
    Block block{};
    // A file shorter than one block is refused even if its first bytes look like a label.
    const bool complete = pread(m_File.descriptor, block.data(), kBlockSize, 0) == kBlockSize;
    std::memcpy(static_cast<void*>(&m_Label), block.data(), sizeof m_Label);
    if (!complete || m_Label.magic != DriveLabel().magic) {
        throw std::runtime_error(path.string() + " is not a drive: it has no label");
    }
    devnum = m_Label.devnum;
}

Drive::Drive(const fs::path& path, const DriveLabel& label)
    : m_File{openFile(path, O_RDWR | O_CREAT | O_EXCL)}, m_Label(label) {
    lock(path);
    devnum = m_Label.devnum;
    // The size is the blocks up to the first data block plus the capacity: with start 0 and
    // capacity 100 it is 101 blocks, or 51712 bytes. Past the label the file is a hole that reads
    // as zeros.
    if (ftruncate(m_File.descriptor, offsetOf(driveLba(0) + label.capacity)) != 0 ||
        pwrite(m_File.descriptor, &label, sizeof label, 0) != sizeof label) {
        const int error = errno;
        // O_EXCL ensures that the file removed is the one made here; if it had existed, lock would
        // have thrown already. unlink may change errno, hence the copy.
        unlink(path.c_str());
        errno = error;
        throwSystemError("cannot write", path);
    }
}

// Also checks that the file was opened at all, so it has to come first in both constructors.
void Drive::lock(const fs::path& path) const {
    if (m_File.descriptor < 0) {
        throwSystemError("cannot open", path);
    }
    if (flock(m_File.descriptor, LOCK_EX | LOCK_NB) != 0) {
        throw std::runtime_error("the array is already open: " + path.string() + " is in use");
    }
}

bool Drive::reaches(uint64_t driveLba) const {
    // Data begins one block after the start, so the start block itself is out of reach; with start
    // 0 that is the label. The upper limit is checked before offsetOf multiplies.
    return present && m_Label.start < driveLba && driveLba < kDriveLbaLimit;
}

bool Drive::read(uint64_t lba, void* block) const {
    return !probe::fails({probe::Service::ReadDrive, devnum, lba - driveLba(0)}) && reaches(lba) &&
           pread(m_File.descriptor, block, kBlockSize, offsetOf(lba)) == kBlockSize;
}

bool Drive::write(uint64_t lba, std::span<const uint8_t> blocks) const {
    const auto size = ssize_t(blocks.size());
    struct stat status {};
    // pwrite would extend the file, so a write that passes its end is refused whole. In a file of
    // 101 blocks, one block at 100 fits and two do not. A read needs no such check, as it comes
    // back short there.
    return !probe::fails({probe::Service::WriteDrive, devnum, lba - driveLba(0)}) && reaches(lba) &&
           fstat(m_File.descriptor, &status) == 0 && offsetOf(lba) + size <= status.st_size &&
           pwrite(m_File.descriptor, blocks.data(), blocks.size(), offsetOf(lba)) == size;
}

bool Drive::flush() const {
    return fdatasync(m_File.descriptor) == 0;
}

fs::path drivePath(const fs::path& folder, uint32_t number) {
    return folder / ("drive" + std::to_string(number) + ".img");
}

std::vector<fs::path> findDriveFiles(const fs::path& folder) {
    std::error_code error;
    const fs::directory_iterator entries(folder, error);
    if (error) {
        throw std::system_error(error, "cannot open the folder " + folder.string());
    }
    std::map<uint32_t, fs::path> numbered;
    for (const fs::path& path : entries) {
        const std::string name = path.filename();
        const size_t digits = std::min(name.find_first_of("0123456789"), name.size());
        uint32_t number = 0;
        std::from_chars(name.data() + digits, name.data() + name.size(), number);
        // Rebuilding the name from the number accepts just the exact form: drive07.img gives 7,
        // and drive7.img differs from it. A name without a number is compared with drive0.img. The
        // map sorts by number, so drive10.img comes after drive2.img.
        if (name == drivePath({}, number)) {
            numbered[number] = path;
        }
    }
    std::vector<fs::path> paths;
    paths.reserve(numbered.size());
    for (const auto& [number, path] : numbered) {
        paths.push_back(path);
    }
    return paths;
}

}  // namespace sim
