// The yardstick for the mirror check: reads the blocks in use from every drive, 512 bytes a call,
// and compares them. Prints the wall time and the processor time of the loop alone, in
// microseconds.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "sim/dbm/fileSystem.h"

namespace {

// Pairs the descriptor of one drive's file with the block at which that drive's copy begins, so
// one LBA finds the same block on every drive whatever its start.
struct Copy {
    int file;
    uint64_t firstBlock;
};

// Walks the file system under a read transaction and copies the LBAs found into a vector, which
// outlives the file system and the transaction.
std::vector<uint32_t> blocksInUse(sim::Storage& storage) {
    sim::FileSystem fileSystem(storage);
    txn::MasterTransaction transaction("BENCH", txn::Transaction::kReadAccess);
    SstorLbaSet lbas;
    fileSystem.getFileSysBlocks(&transaction, &lbas);
    return {lbas.begin(), lbas.end()};
}

void read(const Copy& copy, uint32_t lba, sim::Block& block) {
    // firstBlock is 64 bits wide, so the sum and the byte offset are too: block 0x1000000 times
    // 512 gives 8 GiB, which 32 bits could not hold.
    const auto offset = off_t((copy.firstBlock + lba) * sim::kBlockSize);
    // A short read fails like an error return does, so a comparison never sees bytes left over
    // from the block before.
    if (pread(copy.file, block.data(), block.size(), offset) != sim::kBlockSize) {
        throw std::runtime_error("a read failed");
    }
}

void timeLoop(const std::filesystem::path& folder) {
    sim::Storage storage(folder);
    std::vector<Copy> copies;
    for (uint32_t i = 0; i < storage.drives().size(); ++i) {
        copies.push_back(
            {open(sim::drivePath(folder, i).c_str(), O_RDONLY), storage.drives()[i]->driveLba(0)});
    }
    // Collected before either clock is started, so the walk for the list is not part of the times.
    const std::vector<uint32_t> lbas = blocksInUse(storage);

    const auto start = std::chrono::steady_clock::now();
    const std::clock_t processorStart = std::clock();
    sim::Block reference;
    sim::Block other;
    for (const uint32_t lba : lbas) {
        // The first drive's block is what all the others are compared with. With a single drive
        // the inner loop has nothing to do and only the reads are timed.
        read(copies.front(), lba, reference);
        for (size_t i = 1; i < copies.size(); ++i) {
            read(copies[i], lba, other);
            if (other != reference) {
                throw std::runtime_error("the copies differ");
            }
        }
    }
    const std::chrono::duration<double, std::micro> wall = std::chrono::steady_clock::now() - start;
    // Wall time comes first, then processor time, whose clock ticks are scaled to microseconds.
    std::printf("%.0f %.0f\n", wall.count(),
                double(std::clock() - processorStart) * 1e6 / CLOCKS_PER_SEC);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        timeLoop(argc > 1 ? argv[1] : ".");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plain-mirror-loop: %s\n", error.what());
        return 1;
    }
}
