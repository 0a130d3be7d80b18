// How the six releases behave differently. What they export and import is in `boundary`.

#include <algorithm>

#include "host/drives.h"
#include "host/kernel.h"
#include "host/vki.h"
#include "tests/support/mirrorTest.h"

namespace {

// Puts each of six releases through the same scenarios and pins down where their behaviour
// differs. The test parameter becomes the fixture's release, and is selects the expectation for a
// group of releases. A scenario changes the image or the running controller's state, runs a check
// or a shell command, and compares the result, the output and the error log.
class Releases : public MirrorTest, public testing::WithParamInterface<const char*> {
protected:
    // Set in the constructor, so the release is known before a test body can start the controller.
    Releases() { release = GetParam(); }

    // Compares whole names: "1.6" does not include "1.6-wide", which has to be listed separately.
    bool is(std::initializer_list<std::string> releases) const {
        return std::count(releases.begin(), releases.end(), release) != 0;
    }
};

TEST_P(Releases, PassesASoundArrayUnderItsOwnVersionAndDriveList) {
    image.setLabel(0, label::Devnum, 0x20000);
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    // The first three characters are the version shown, so "1.6-wide" reports itself as 1.6.
    EXPECT_THAT(shown, StartsWith("Starting Database File System Check...Version: " +
                                  release.substr(0, 3) + "\n"));
    EXPECT_THAT(shown, HasSubstr(is({"3.2"}) ? "...\n\nblockSet has 82 elements\nMirror"
                                             : "...\n\nsstorLBA set has 85 elements\nMirror"));
    // Drive 0 now has the highest device number. Releases 0.3 and 3.2 still list it first, while
    // the others begin with the lower 0x10001.
    const std::string first = is({"0.3", "3.2"}) ? "x20000" : "x10001";
    const std::string capacity = is({"1.6-wide", "3.2"}) ? "000000002bc" : "000002bc";
    EXPECT_THAT(shown, HasSubstr("(Size 3):\n    Devnum: " + first + ", cap: " + capacity + ", "));
}

TEST_P(Releases, FindsAMismatchInTheBlocksThatItCovers) {
    const uint32_t last = image.directoryEntry(127).lba;
    spoil(last, 0);
    EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
    EXPECT_THAT(shown, HasSubstr(mismatchLine(0, 2, last, 1)));

    // Removes the first mismatch, so that the result depends on blocks 0 and 4 alone. Release 3.2
    // does not compare these and passes.
    format();
    spoil(0, 1);
    spoil(4, 1);
    int listings = 0;
    // The conversion to a string compares the tag's text and not its address. The two mismatches
    // together must lead to a single such transaction.
    watch(Service::OpenTransaction,
          [&](const Call& call) { listings += std::string(call.tag) == "MIRRORCHECK"; });
    EXPECT_EQ(checkWithMirrors(), is({"3.2"}) ? FSC_PASSED : FSC_FAILED);
    EXPECT_EQ(listings, is({"3.2"}) ? 0 : 1);
}

TEST_P(Releases, TreatsAHugeCapacityInItsOwnWay) {
    const uint32_t last = image.directoryEntry(127).lba;
    // The low 32 bits equal the last LBA, 93 or 0x5d. The wide releases print the full 0x10000005d
    // and the others only 0x5d, yet all of them abort: an LBA equal to the capacity already lies
    // beyond the end, as LBAs count from 0.
    image.setLabel(2, label::Capacity, 0x100000000 + last);
    EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
    const std::string log = errors();
    const bool wide = is({"1.6-wide", "3.2"});
    EXPECT_EQ(countOf(log, "sstorRegionCapacity") == 0, wide);
    EXPECT_THAT(shown, HasSubstr(wide ? "cap: 0010000005d," : "cap: 0000005d,"));
    EXPECT_THAT(
        log, EndsWith(wide          ? "aborted: LBA 93 is larger than Capacity 93\n"
                      : is({"0.3"}) ? "aborted: LBA 0000005dis larger than Capacity 0000005d\n"
                                    : "aborted: LBA 0000005d is larger than Capacity 0000005d\n"));
}

TEST_P(Releases, NeedsTheDriveManagerUnlessItKeepsItsOwnMap) {
    controller();
    utl::SingletonMgmt<ssm::DriveManagement>::m_Instance = nullptr;
    EXPECT_EQ(checkWithMirrors(), is({"3.2"}) ? FSC_PASSED : FSC_FAILED);
    EXPECT_EQ(countOf(shown, "(ProxyDBDrive: no WWN for devnum 0x10000)"), countOf(errors(), "\n"));

    // Ends the controller whose drive manager was taken away, so the next check starts anew and
    // meets the changed label. This time 3.2 fails as well.
    shutDown();
    image.setLabel(1, label::Wwn, 0);
    EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
}

TEST_P(Releases, AsksInItsOwnWayWhetherTheDatabaseIsUp) {
    controller();
    // The flag and the pointer are changed one at a time to tell the releases apart. Only 0.3 and
    // 3.2 heed the flag; a null pointer fails them all, but only those two log an assertion for
    // it.
    dbm::RWFileSystem::m_Initialized = false;
    EXPECT_EQ(check(), is({"0.3", "3.2"}) ? FSC_FAILED : FSC_PASSED);
    if (is({"0.3"})) {
        EXPECT_THAT(shell("dbmCorruptRoot 9, 651; dbmRepairRoot"),
                    AllOf(HasSubstr("No RW fileSystem"), HasSubstr("No fileSystem yet")));
    }

    dbm::RWFileSystem::m_Initialized = true;
    dbm::RWFileSystem::m_Instance = nullptr;
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_EQ(countOf(errors(), "m_Instance != 0"), is({"0.3", "3.2"}) ? 1U : 0U);
}

TEST_P(Releases, GivesItsOwnUsage) {
    // In 1.7 the commands carry a suffix, which must also appear in the usage text. The variable
    // g_MaxDepth keeps its plain name.
    const std::string suffix = is({"1.7"}) ? "_Vexmar" : "";
    valueOf("fileSysCheck" + suffix + " help");
    if (is({"1.5"})) {
        EXPECT_EQ(shown, "\nUsage: fileSysCheck\n\n");
    } else {
        EXPECT_THAT(shown, AllOf(StartsWith("\nUsage: fileSysCheck" + suffix + "\n\nDescription"),
                                 HasSubstr("    fileSysCheck" + suffix + " will return"),
                                 HasSubstr("    getFileSysCheckResult" + suffix + "(). The")));
    }
    EXPECT_EQ(valueOf("dbmFSCheckSetMaxIODepth" + suffix + " 9; g_MaxDepth"), 9);
}

TEST_P(Releases, HasItsOwnClockAndMayNotRequestAPanic) {
    bcmConfig.allowPanic = 1;
    image.setWord(image.record(3) + meta::Version, 2);
    // Each transaction moves the clock by 2^32 + 60 ticks. Release 3.2 shows 1 second for one step
    // and 2 for two, so only the low 32 bits count, at 60 ticks a second; in full, one step would
    // be over 71 million seconds. The other releases do not follow this clock and show 0.
    watch(Service::OpenTransaction, [](const Call&) { vxAbsTicks += 0x100000000 + 60; });
    EXPECT_EQ(check(1), FSC_FAILED);
    EXPECT_THAT(
        shown,
        EndsWith(is({"3.2"}) ? "(1 seconds)\nFile System Check Done:    Failed (2 seconds)\n"
                             : "(0 seconds)\nFile System Check Done:    Failed (0 seconds)\n"));
    // The panic is both allowed and asked for here, and 3.2 still does not request it.
    EXPECT_EQ(countOf(errors(), "panic requested"), is({"3.2"}) ? 0U : 1U);
}

TEST_P(Releases, ExaminesType37OrNot) {
    image.setWord(image.record(37) + meta::Version, 2);
    EXPECT_EQ(check(), is({"3.2"}) ? FSC_PASSED : FSC_FAILED);
}

TEST_P(Releases, ShowsItsOwnLbaInADuplicateReport) {
    // Record 120, x78 in the report, now claims block 1 as well. A duplicate is reported but does
    // not fail the check.
    image.setWord(image.directoryEntry(120), 1);
    EXPECT_EQ(check(), FSC_PASSED);
    EXPECT_THAT(shown, HasSubstr(is({"0.3", "3.2"}) ? "BlockNum:x1, SstorLba:x64, RecNum:x78"
                                                    : "BlockNum:x1, SstorLba:x8, RecNum:x78"));

    controller().fileSystem.dbAccess = nullptr;
    EXPECT_EQ(check(), is({"0.3", "3.2"}) ? FSC_PASSED : FSC_FAILED);
    EXPECT_THAT(errors(), EndsWith(is({"0.3", "3.2"}) ? "" : is({"1.7"}) ? "1025\n" : "1018\n"));
}

TEST_P(Releases, PrintsAndRepairsInItsOwnWords) {
    // 651 is 0x28b, the value that fsPrint shows below as 00028b.
    image.setRootEntry(9, 651);
    if (!is({"1.7", "3.2"})) {
        // Asked before any fsPrint, while g_SuperBlock is still unset, which gives the assertion
        // and -1.
        EXPECT_EQ(valueOf("getDbmZeroBlockOffset"), -1);
        EXPECT_EQ(errors(), text("ASSERT: g_SuperBlock, file dbmFSPrint, line %d\n",
                                 is({"0.3"}) ? 837 : 772));
        EXPECT_THAT(shell("fsPrint 1"),
                    AllOf(HasSubstr("\nCONFIGDB:0001 - Valid\n"), HasSubstr("\nffffff 00028b \n")));
    }
    if (!is({"1.5", "3.2"})) {
        EXPECT_THAT(shell("dbmRepairRoot"),
                    HasSubstr(is({"0.3"}) ? "Out of range Root" : "Out of Range Root"));
    }
}

// A release added here also needs a look at each is list above, since one that is not listed gets
// the other expectation.
INSTANTIATE_TEST_SUITE_P(Each, Releases,
                         testing::Values("0.3", "1.5", "1.6", "1.6-wide", "1.7", "3.2"));

}  // namespace
