// The views of the root directory and of directory blocks.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/dbmLayout.h"
#include "sim/dbm/diskFormat.h"
#include "sim/dbm/fileSystem.h"
#include "sim/kernel/probe.h"

namespace probe = sim::probe;
using sim::FileSystem;
using sim::kBlockSize;

namespace dbm {
namespace {

// Loads directory data from storage into private images and answers from those. A root view takes
// the newest copy whose CRC holds; walks, lookups and updates then touch only its image, until
// writeCurrent raises Sequence and writes the image to the copy which that number selects. A
// directory block view is read once, when it is made, and lists the records of one type or of all.
constexpr int kNoSafeCopy = 28;

struct RootCopy {
    size_t drive;
    uint32_t lba;
    RootHeader header;
};

// On every drive, the first drive's first among equals. Otherwise damage on that one drive would
// bring an older root back: a check would pass it, and a repair write it over the newest.
std::vector<RootCopy> copiesNewestFirst(sim::Storage& storage, const SuperBlock& superBlock) {
    std::vector<RootCopy> copies;
    for (size_t drive = 0; drive < storage.drives().size(); ++drive) {
        for (uint32_t number = 0; number < superBlock.NumRoots; ++number) {
            // A copy's number, passed as a Sequence, gives that copy's place: with NumRoots 2 and
            // BlocksPerRoot 3, LBAs 1 and 4.
            RootCopy copy{drive, rootCopyLba(superBlock, number), {}};
            // One block is enough for the header; a copy whose first block cannot be read is left
            // out.
            if (sim::Block block; storage.readFrom(drive, copy.lba, block.data())) {
                std::memcpy(&copy.header, block.data(), sizeof copy.header);
                copies.push_back(copy);
            }
        }
    }
    std::stable_sort(copies.begin(), copies.end(), [](const RootCopy& a, const RootCopy& b) {
        return a.header.Sequence > b.header.Sequence;
    });
    return copies;
}

// The image needs room for rootImageBlocks(entryCount) blocks. A failure may leave it partly
// filled; the next copy tried overwrites it from the start.
bool readImage(sim::Storage& storage, const RootCopy& copy, uint32_t entryCount, uint8_t* image) {
    for (uint32_t i = 0; i < sim::rootImageBlocks(entryCount); ++i) {
        if (!storage.readFrom(copy.drive, copy.lba + i, image + size_t(i) * kBlockSize)) {
            return false;
        }
    }
    return copy.header.CRC == sim::rootImageCrc(image, entryCount);
}

// Returns the first LBA of the copy that it read.
uint32_t readCurrentImage(sim::Storage& storage, const SuperBlock& superBlock, uint8_t* image) {
    // A damaged copy only moves the search on to the next, perhaps one with the same Sequence on
    // another drive.
    for (const RootCopy& copy : copiesNewestFirst(storage, superBlock)) {
        if (readImage(storage, copy, superBlock.NumDirBlocks, image)) {
            return copy.lba;
        }
    }
    throw std::runtime_error("no root directory copy has a good CRC");
}

uint32_t entryCovering(const ROFileSystem& fileSystem, uint32_t recNum) {
    return recNum / requireSuperBlock(fileSystem).NumDirEntriesPerBlk;
}

}  // namespace

RootDirectory::RootDirectory(ROFileSystem* fileSystem, bool /*create*/) : m_FileSystem(fileSystem) {
    const SuperBlock* superBlock = fileSystem->m_SuperBlock;
    const size_t blocks = superBlock != nullptr ? superBlock->BlocksPerRoot : 1;
    // Without a super block, one zeroed block keeps header() readable, and m_EntryCount stays 0.
    m_Image.reset(new uint8_t[blocks * kBlockSize]());
    if (superBlock != nullptr) {
        m_FirstLba =
            readCurrentImage(FileSystem::of(*fileSystem).storage(), *superBlock, m_Image.get());
        m_EntryCount = superBlock->NumDirBlocks;
    }
    probe::mayThrow({probe::Service::OpenRoot});
    // Counted last: a constructor that throws gets no destructor call, so an earlier count would
    // never be returned.
    probe::taken(probe::Resource::View);
}

RootDirectory::~RootDirectory() {
    probe::returned(probe::Resource::View);
}

// At the end, the three outputs keep their values. With 100 entries per block, a hit on entry 3
// gives recNum 300 and index 4.
int RootDirectory::getNextDirBlk(int* index, uint32_t* recNum, uint32_t* blockNum) const {
    probe::mayThrow({probe::Service::WalkRoot});
    for (auto entry = uint32_t(*index); entry < m_EntryCount; ++entry) {
        if (entries()[entry].value() != kEmptyRootEntry) {
            *index = int(entry + 1);
            *recNum = entry * requireSuperBlock(*m_FileSystem).NumDirEntriesPerBlk;
            *blockNum = entries()[entry].value();
            return 0;
        }
    }
    return -1;
}

uint32_t RootDirectory::getDirBlk(uint32_t recNum) const {
    const uint32_t entry = entryCovering(*m_FileSystem, recNum);
    // An entry past the table reads as empty here, while updateDirBlk throws for it.
    return entry < m_EntryCount ? entries()[entry].value() : kEmptyRootEntry;
}

void RootDirectory::updateDirBlk(uint32_t recNum, uint32_t blockNum) {
    const uint32_t entry = entryCovering(*m_FileSystem, recNum);
    if (entry >= m_EntryCount) {
        throw std::out_of_range("the root directory has no entry " + std::to_string(entry));
    }
    const_cast<Uint24*>(entries())[entry] = sim::toUint24(blockNum);
}

void RootDirectory::deleteDirBlk(uint32_t recNum) {
    updateDirBlk(recNum, kEmptyRootEntry);
}

// Refuses a write that could not take effect, since Sequence would wrap, and one that would tear
// the root in force if it were cut short.
int RootDirectory::writeCurrent() {
    const SuperBlock& superBlock = requireSuperBlock(*m_FileSystem);
    auto& root = const_cast<RootHeader&>(header());
    // With NumRoots 2, BlocksPerRoot 3 and Sequence 7, the image moves from LBA 4 to LBA 1, and
    // the old root stays whole.
    const uint32_t lba = rootCopyLba(superBlock, root.Sequence + 1);
    // With a single root copy the target is the root in force, which is accepted only for an image
    // of one block.
    if (root.Sequence == UINT32_MAX ||
        (lba == m_FirstLba && sim::rootImageBlocks(m_EntryCount) > 1)) {
        return kNoSafeCopy;
    }
    ++root.Sequence;
    root.CRC = sim::rootImageCrc(m_Image.get(), m_EntryCount);
    const std::span copy(m_Image.get(), size_t(superBlock.BlocksPerRoot) * kBlockSize);
    if (!FileSystem::of(*m_FileSystem).storage().write(lba, copy)) {
        // Taking the number back lets a retry aim at the same copy; the CRC is computed afresh
        // then.
        --root.Sequence;
        return sim::kIoError;
    }
    m_FirstLba = lba;
    return 0;
}

DirectoryBlock::DirectoryBlock(ROFileSystem* fileSystem, uint32_t recNum, uint32_t blockNum)
    : m_FirstRecNum(recNum),
      m_EntryCount(requireSuperBlock(*fileSystem).NumDirEntriesPerBlk),
      m_Image(new uint8_t[kBlockSize]) {
    probe::mayThrow({probe::Service::OpenDirectory, blockNum});
    if (!FileSystem::of(*fileSystem).readBlock(blockNum, m_Image.get())) {
        throw std::runtime_error("directory block " + std::to_string(blockNum) + " cannot be read");
    }
    probe::taken(probe::Resource::View);
}

DirectoryBlock::~DirectoryBlock() {
    probe::returned(probe::Resource::View);
}

int DirectoryBlock::getAddrByType(RecordType type, std::list<CursorRecord>& records) const {
    probe::mayThrow({probe::Service::ListRecords});
    const auto* entries = reinterpret_cast<const sim::DirectoryEntry*>(m_Image.get());
    for (uint32_t i = 0; i < m_EntryCount; ++i) {
        // Slot i stands for record m_FirstRecNum + i: slot 5 of a block that starts at 200 yields
        // 205.
        if (entries[i].blockNum != sim::DirectoryEntry::kNoBlock &&
            (type == kAllRecordTypes || entries[i].type == uint32_t(type))) {
            records.push_back({m_FirstRecNum + i, entries[i].blockNum});
        }
    }
    return 0;
}

}  // namespace dbm
