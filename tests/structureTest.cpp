// The Filesystem Structure Test.

#include "tests/support/controllerTest.h"

namespace {

using StructureTest = ControllerTest;

// Printed as x291 in the reports. It is the last pointer that passes; 658 (x292) is the first that
// fails.
constexpr uint32_t kFSSize = 657;
const std::string kHeader = "Filesystem Structure Test\n";
const std::string kFailed =
    "    Failed (0 seconds)\nFile System Check Done:    Failed (0 seconds)\n";

// The 7 is what lbaOf() adds under the default format, so this helper does not fit a test that
// changes the block access object.
std::string line(uint32_t block, uint32_t recNum, uint32_t index, const char* where) {
    return text("            BlockNum:x%x, SstorLba:x%x, RecNum:x%x, at index:%u in %s\n", block,
                block + 7, recNum, index, where);
}

std::string report(const std::string& found, const std::string& existing) {
    return "    Duplicate Block Pointers found in FileSystem:\n    new:\n" + found +
           "    existing:\n" + existing + "\n";
}

TEST_F(StructureTest, ReportsEveryPointerBeyondTheSizeAndSkipsTheOtherTests) {
    const uint32_t directory = image.rootEntry(1);
    // Record 70 lies in the directory block of root entry 70 / 64 = 1, at index 70 % 64 = 6. The
    // report prints 70 as x46.
    image.setWord(image.directoryEntry(70), kFSSize + 1);
    image.setRootEntry(4, kFSSize + 1);
    image.setRootEntry(9, 0xFF00FF);
    EXPECT_EQ(check(), FSC_FAILED);
    // The messages run straight from the header to the result line, so a duplicate report between
    // them would fail the test.
    EXPECT_THAT(
        shown,
        EndsWith(kHeader +
                 text("    Record Block pointer:x292 is greater than FS size:x291,for record "
                      "number:x46 at index:6, in Directory BlockNum:x%x\n",
                      directory) +
                 "    Directory Block pointer:x292 is greater than FS size:x291, in RootDirectory "
                 "at index:4"
                 "    Directory Block pointer:xff00ff is greater than FS size:x291, in "
                 "RootDirectory at index:9" +
                 kFailed));
}

TEST_F(StructureTest, PassesAPointerEqualToTheSize) {
    image.setWord(image.directoryEntry(120), kFSSize);
    EXPECT_EQ(check(), FSC_PASSED);

    format();
    // The directory pointer set below leads to a block that gets read, so it is filled with 0xFF
    // to hold no records.
    image.setBytes({image.lbaOf(kFSSize)}, std::string(512, '\xFF'));
    image.setRootEntry(5, kFSSize);
    EXPECT_EQ(check(), FSC_PASSED);
}

TEST_F(StructureTest, ReportsDuplicatesWithBothChainsAndPasses) {
    const uint32_t first = image.rootEntry(0);
    const uint32_t second = image.rootEntry(1);
    const uint32_t shared = image.blockOf(5);
    // Records 120 and 121 are entries 56 and 57 of the second directory block. One repeats the
    // block of record 5, the other points at the first directory block itself, so its existing
    // chain is just the root line.
    image.setWord(image.directoryEntry(120), shared);
    image.setWord(image.directoryEntry(121), first);

    EXPECT_EQ(check(), FSC_PASSED);
    const std::string firstInRoot = line(first, 0, 0, "Root");
    const std::string secondInRoot = line(second, 64, 1, "Root");
    EXPECT_THAT(shown,
                HasSubstr(kHeader +
                          report(line(shared, 120, 56, "parent...") + secondInRoot,
                                 line(shared, 5, 5, "parent...") + firstInRoot) +
                          report(line(first, 121, 57, "parent...") + secondInRoot, firstInRoot) +
                          "    Passed"));
}

TEST_F(StructureTest, ReadsASharedDirectoryBlockAgain) {
    const uint32_t directory = image.rootEntry(0);
    const uint32_t record = image.blockOf(1);
    // Root entry 3 starts at record 3 * 64 = 192, so the block of record 1 turns up again as
    // record 193. Both chains end in root entry 0, the first pointer to that directory block.
    image.setRootEntry(3, directory);

    EXPECT_EQ(check(), FSC_PASSED);
    const std::string inRoot = line(directory, 0, 0, "Root");
    EXPECT_THAT(shown, HasSubstr(kHeader + report(line(directory, 192, 3, "Root"), inRoot) +
                                 report(line(record, 193, 1, "parent...") + inRoot,
                                        line(record, 1, 1, "parent...") + inRoot)));
}

// Each directory block lists the next as its only record, so each root entry is a duplicate whose
// existing pointer has one parent more than the last.
TEST_F(StructureTest, PrintsAChainOfParentsTooDeepForRecursion) {
    constexpr uint32_t kLinks = 700;
    constexpr uint32_t kFirstBlock = 1000;
    format({.drives = 1, .records = 0});
    std::string entries;
    std::string blocks;
    for (uint32_t i = 0; i < kLinks; ++i) {
        entries += bigEndian24(kFirstBlock + i);
        // One pointer and 508 bytes of 0xFF make a 512-byte directory block with a single record.
        blocks += littleEndian(kFirstBlock + i + 1) + std::string(508, '\xFF');
    }
    // Starts at entry 2, behind the 20-byte header and two 3-byte entries. The first record of
    // that entry is 2 * 64 = 0x80.
    image.setRootBytes(20 + 3 * 2, entries);
    image.setBytes({image.lbaOf(kFirstBlock)}, blocks);

    EXPECT_EQ(check(), FSC_PASSED);
    const std::string lastChain = shown.substr(shown.rfind("existing:"));
    // The last chain runs from block 1699 down to 1001, which is 699 lines with a parent, and ends
    // with block 1000 in the root.
    EXPECT_EQ(countOf(lastChain, "in parent...\n"), kLinks - 1);
    EXPECT_EQ(countOf(lastChain, "RecNum:x80, at index:2 in Root\n"), 1U);
}

TEST_F(StructureTest, AbortsWithoutASuperBlock) {
    // The first damage is caught by the CRC. The others come with a good CRC, so the value itself
    // must be refused: 400 entries would need 20 + 3 * 400 = 1220 bytes.
    const std::function<void()> damages[] = {
        [&] {
            image.setWord({0, super::FSSize}, 1000);
        },  // under the old CRC
        [&] { image.setSuperField(super::NumRoots, 0); },
        [&] { image.setSuperField(super::NumDirBlocks, 400); },  // too many for a root copy
    };
    for (const auto& damage : damages) {
        format();
        damage();
        EXPECT_EQ(check(), FSC_FAILED);
        EXPECT_THAT(shown, EndsWith(kHeader + "    No Superblock. Aborting test."
                                              "File System Check Done:    Failed (0 seconds)\n"));
    }
}

TEST_F(StructureTest, EndsAtAnUnreadableRootOrDirectoryBlock) {
    image.setWord(image.rootImage() + root::Timestamp, 1);
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown,
                EndsWith(kHeader + "Exception: no root directory copy has a good CRC\n" + kFailed));

    format({.drives = 1, .records = 4, .geometry = kSmall});
    const uint32_t directory = image.rootEntry(1);
    // This bad pointer must not be reported, because the exception at entry 1 ends the test first.
    image.setRootEntry(9, 0xFF00FF);
    // The file now ends where the directory block begins, and there is no second drive to read it
    // from.
    image.truncate(0, image.lbaOf(directory));
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, EndsWith(kHeader +
                                text("Exception: directory block %u cannot be read\n", directory) +
                                kFailed));
}

TEST_F(StructureTest, ReadsFromTheFirstDriveThatAnswers) {
    // Has to come before the truncation, since directoryEntry() finds its place by reading drive
    // 0. Only drive 2 gets the bad pointer, so it shows up once drives 0 and 1 are both cut off.
    image.setWord(image.directoryEntry(1), kFSSize + 1, 2);
    image.truncate(0, 0);
    EXPECT_EQ(check(), FSC_PASSED);

    shutDown();
    image.truncate(1, 0);
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, HasSubstr("Record Block pointer:x292"));
}

TEST_F(StructureTest, TakesLbasFromTheBlockAccessObjectAndFailsWithoutIt) {
    // Makes a duplicate, so that the check has an LBA to print.
    image.setWord(image.directoryEntry(120), image.blockOf(5));
    *controller().fileSystem.dbAccess = {.hostWord = 9, .factor = 3, .offset = 100};
    // 5 * 3 + 100 = 115: the result comes from the object's factor and offset and not from the
    // super block.
    EXPECT_EQ(valueOf("getLBAFromBlockNum 5"), 115);

    controller().fileSystem.dbAccess = nullptr;
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(errors(), StartsWith("ASSERT: dbAccess, file dbmFileSysCheck, line 1018\n"));

    dbm::RWFileSystem::m_Instance = nullptr;
    for (const char* command : {"getLBAFromBlockNum", "checkFileSystemStructures"}) {
        EXPECT_EQ(valueOf(command), -1);
        EXPECT_THAT(errors(), StartsWith("ASSERT: m_Instance != 0, file dbmRWFileSystem"));
    }
}

}  // namespace
