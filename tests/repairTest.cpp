// Root repair, root corruption and the cache commands.

#include <thread>

#include "tests/support/mirrorTest.h"

namespace {

// The value an unused root entry has: all 24 bits set. A repaired entry must read back as this.
constexpr uint32_t kEmpty = 0xFFFFFF;
const std::string kCorrected = "Corrected Root Directory written to disk\n";
const std::string kNothingDone = "No problems fixed in Root Directory, nothing done.\n";
const std::string kTryForce =
    "Some pointers in the Root may still be bad.  Try running 'dbmRepairRoot 1' to correct the "
    "problem\n";

// Adds to MirrorTest a repair called from a task of a chosen name and a log of the lock calls. The
// tests damage the drive files through image, then compare a command's text, its result and the
// files.
class RootRepair : public MirrorTest {
protected:
    uint32_t sequence() const { return image.word(image.rootImage() + root::Sequence); }

    // dbmRepairRoot from a task that is not the shell.
    int repairInTask(const char* name = "tshell") {
        controller();
        int result = 0;
        std::thread([&] {
            // The command goes by the name of the calling task when it decides whether to use the
            // background, so this thread must become a task of that name before the call.
            sim::Task task(name);
            task.adoptThisThread();
            result = callDirectly("dbmRepairRoot");
        }).join();
        // An empty line runs no command but hands over the text printed by the direct call, which
        // bypassed the shell.
        shown = shell("");
        return result;
    }

    // A refused acquisition is logged too: when lock 5 is refused the log reads +3+5-3, with no
    // -5.
    void recordLocks() {
        watch(Service::AcquireLock, [&](const Call& call) { locks += text("+%u", call.number); });
        watch(Service::ReleaseLock, [&](const Call& call) { locks += text("-%u", call.number); });
    }

    std::string locks;
};

// Corruption and repair each write the root once, which takes Sequence from 1 to 3. Each
// shutDown() makes the next command start from the drive files, so both writes must have reached
// them.
TEST_F(RootRepair, TheWholeRoundLastsAcrossRestarts) {
    format({.drives = 2, .records = 100});
    EXPECT_EQ(valueOf("dbmCorruptRoot 2000, 0xFF00FF"), 0);
    EXPECT_EQ(shown, "Root Directory corruption written to disk at index: 2000\n");
    shutDown();
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, HasSubstr("in RootDirectory at index:2000"));
    EXPECT_THAT(shell("dbmRepairRoot"),
                testing::MatchesRegex("Running dbmRepairRoot in background task [0-9]+\n"
                                      "value = 0 = 0x0\n"
                                      "Fixing Bad Root pointer 16711935 at index 2000\n" +
                                      kCorrected));
    shutDown();
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    EXPECT_EQ(sequence(), 3U);
}

TEST_F(RootRepair, KeepsTheNewestRootWhenTheFirstDriveHasLostIt) {
    for (const root::Field field : {root::Sequence, root::LastBlockNum}) {
        format();
        shell("dbmCorruptRoot 9, 0xFFFF02");
        shutDown();
        // Must be found before the damage: rootImage() reads drive 0, and with Sequence set to 0
        // there it could settle on another copy.
        const Place newest = image.rootImage();
        // Changes drive 0 only and leaves the CRC as it was, so the copy there no longer matches
        // it while the other drives keep a good one.
        image.setWord(newest + field, 0, 0);

        EXPECT_EQ(check(), FSC_FAILED);
        // Forced, because 0xFFFF02 (16776962) is not among the patterns fixed without it. Finding
        // it at all shows that the newest root was read from another drive.
        EXPECT_EQ(valueOf("doRootRepair 1"), 0);
        EXPECT_THAT(shown, HasSubstr("Fixing Bad Root pointer 16776962"));
        EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    }
}

TEST_F(RootRepair, LeavesAnUnknownPatternUntilForced) {
    // 650 is the largest pointer in range. Of the rest, 651 and 0xFFFF02 are left alone without
    // force, and the other four are replaced.
    const uint32_t pointers[] = {650, 0xFF00FF, 651, 0xFFFF00, 0xFFFF01, 0xFF01FF, 0xFFFF02};
    for (uint32_t i = 0; i < std::size(pointers); ++i) {
        image.setRootEntry(3 + i, pointers[i]);
    }
    const std::string left651 =
        "Out of Range Root pointer 651 at index 5, was found but not fixed\n";
    const std::string leftLast =
        "Out of Range Root pointer 16776962 at index 9, was found but not fixed\n";
    EXPECT_THAT(shell("dbmRepairRoot"),
                EndsWith("0x0\nFixing Bad Root pointer 16711935 at index 4\n" + left651 +
                         "Fixing Bad Root pointer 16776960 at index 6\n"
                         "Fixing Bad Root pointer 16776961 at index 7\n"
                         "Fixing Bad Root pointer 16712191 at index 8\n" +
                         leftLast + kCorrected + kTryForce));
    // An argument of 2 does not force: the two leftovers are reported again and stay.
    EXPECT_THAT(shell("dbmRepairRoot 2"),
                EndsWith("0x0\n" + left651 + leftLast + kNothingDone + kTryForce));
    EXPECT_THAT(shell("dbmRepairRoot 1"), EndsWith("16776962 at index 9\n" + kCorrected));
    for (uint32_t index = 3; index < 10; ++index) {
        EXPECT_EQ(image.rootEntry(index), index == 3 ? 650 : kEmpty);
    }
    EXPECT_THAT(shell("dbmRepairRoot 1"), EndsWith("0x0\n" + kNothingDone));
    // Four runs after a format take Sequence from 1 to 5, although two of them had nothing to fix.
    EXPECT_EQ(sequence(), 5U) << "the root is written back every time";
}

TEST_F(RootRepair, RepairsWhatIsOnTheDrivesAndNotWhatIsCached) {
    EXPECT_EQ(check(), FSC_PASSED);  // fills the cache
    // Changes the files behind the running controller, so the cache still holds the good root. A
    // repair that read the cache would find nothing to fix.
    image.setRootEntry(9, 0xFFFF00);
    EXPECT_THAT(shell("dbmRepairRoot"), EndsWith(kCorrected));
}

TEST_F(RootRepair, TakesLocksThreeAndFiveAndWritesNothingWithoutThem) {
    recordLocks();
    // Locks are released in the reverse order of taking. A corruption refused for its pattern (1
    // is in range) ends before the first lock, and doRootRepair takes none itself.
    const std::pair<const char*, const char*> cases[] = {
        {"dbmRepairRoot", "+3+5-5-3"}, {"dbmRepairRoot 0, 2", "+3+5-5-3"},
        {"dbmRepairRoot 0, 1", ""},    {"doRootRepair", ""},
        {"dbmCorruptRoot 9, 1", ""},   {"dbmCorruptRoot 9, 651", "+3+5-5-3"}};
    for (const auto& [line, expected] : cases) {
        shell(line);
        EXPECT_EQ(std::exchange(locks, ""), expected) << line;
    }

    const size_t before = image.fingerprint();
    // A command refused lock 5 gives back lock 3, and one refused lock 3 never asks for 5. With 3
    // refused last, it does not matter whether the refusal of 5 still stands.
    for (const auto& [refused, expected] : {std::pair{5U, "+3+5-3"}, {3U, "+3"}}) {
        inject(Service::AcquireLock, Outcome::Fail, refused);
        EXPECT_EQ(repairInTask(), -1);
        EXPECT_THAT(shown, StartsWith("Error: "));
        EXPECT_EQ(std::exchange(locks, ""), expected);
        EXPECT_EQ(valueOf("dbmCorruptRoot 8, 651"), -1);
        EXPECT_THAT(shown, StartsWith("Error: "));
        EXPECT_EQ(std::exchange(locks, ""), expected);
    }
    EXPECT_EQ(image.fingerprint(), before);
}

TEST_F(RootRepair, LeavesOnlyAShellTaskForTheBackground) {
    // Neither name counts as a shell, so the repair runs in the calling task and prints no line
    // about a background task. tShellRemote does count, and there a failed spawn is reported and
    // the repair is not run in the foreground instead.
    for (const char* name : {"t", "tshell0"}) {
        EXPECT_EQ(repairInTask(name), 0);
        EXPECT_EQ(shown, kNothingDone);
    }
    inject(Service::SpawnTask, Outcome::Fail);
    EXPECT_EQ(repairInTask("tShellRemote"), -1);
    EXPECT_EQ(shown, "Error: Could not spawn background task\n");
}

TEST_F(RootRepair, BothCommandsReportAFailureAndChangeNothing) {
    const struct {
        std::function<void()> arrange;
        const char* repair;
        const char* corruption;  // null: it is not affected
    } cases[] = {
        {[] { dbm::RWFileSystem::m_Instance = nullptr; }, "No fileSystem yet", "No RW fileSystem"},
        {[] { utl::SingletonMgmt<csm::LockManagement>::m_Instance = nullptr; }, "No csm lock mgmt",
         "No csm lock mgmt"},
        {[&] { controller().fileSystem.m_SuperBlock = nullptr; }, "No SuperBLock found",
         "Could not read the SuperBlock"},
        {[] { sstor::NativeStableStorage::m_Instance = nullptr; },
         "sstor::NativeStableStorage does not exist", nullptr},
        {[&] { inject(Service::OpenRoot, Outcome::Throw); }, "Caught injected fault",
         "Caught injected fault"},
        {[&] { inject(Service::WriteDrive, Outcome::Fail); }, "5 returned on root update",
         "5 returned on root update"},
    };
    const size_t before = image.fingerprint();
    for (const auto& [arrange, repair, corruption] : cases) {
        // A fresh controller for each row undoes the pointers nulled by the row before. It has to
        // exist before arrange(), which breaks parts of it.
        shutDown();
        controller();
        arrange();
        EXPECT_EQ(repairInTask(), -1);
        EXPECT_EQ(shown, text("Error: %s\n", repair));
        if (corruption != nullptr) {
            EXPECT_EQ(valueOf("dbmCorruptRoot 9, 651"), -1);
            EXPECT_EQ(shown, text("Error: %s\n", corruption));
        }
    }
    EXPECT_EQ(image.fingerprint(), before);
}

// After 0xFFFFFFFF the next Sequence would wrap to 0, and the old root would go on being the
// newest. With a single root copy, a write would have to overwrite the one good root.
TEST_F(RootRepair, FailsWhereAWriteCouldNotTakeEffectOrWouldDoHarm) {
    const std::function<void()> cases[] = {
        [&] { image.setRootBytes(root::Sequence, littleEndian(0xFFFFFFFF)); },
        [&] {
            format({.drives = 1, .records = 0, .geometry = {1, 2, 200, 100}});
        },  // one copy
    };
    for (const auto& arrange : cases) {
        format();
        arrange();
        const size_t before = image.fingerprint();
        EXPECT_EQ(valueOf("doRootRepair"), -1);
        EXPECT_EQ(image.fingerprint(), before);
    }

    // Growing the short first drive would make it answer with a super block of zeros.
    format();
    image.truncate(0, 0);
    EXPECT_EQ(valueOf("doRootRepair"), -1);
    shutDown();
    EXPECT_EQ(check(), FSC_PASSED);
}

TEST_F(RootRepair, CorruptionRefusesWhatTheRepairWouldNotFind) {
    const std::string stored = "which is not detected as corruption\n";
    // Entries hold 24 bits, so a pattern is judged by what would be stored: 0x1000005 becomes 5,
    // which is in range, and -1 becomes 0xFFFFFF, the empty entry. The index 0x4000009 is 67108873
    // and must not be taken for 9.
    const std::pair<const char*, std::string> cases[] = {
        {"9, 650",
         "corruption pattern 0x28a is within the bounds of the FS and willnot be detected as "
         "corruption.  Use a value greater than 0x28a\n"},
        {"9, 0x1000005", "corruption pattern 0x1000005 would be stored as 0x5, " + stored},
        {"9, 0xFFFFFF", "corruption pattern 0xffffff would be stored as 0xffffff, " + stored},
        {"9, -1", "corruption pattern 0xffffffff would be stored as 0xffffff, " + stored},
        {"10, 651", "index 10 is too large, max value: 9\n"},
        {"0x4000009, 651", "index 67108873 is too large, max value: 9\n"},
        {"1, 651", "index 1 is not null\n"},
    };
    const size_t before = image.fingerprint();
    for (const auto& [arguments, error] : cases) {
        EXPECT_EQ(valueOf(text("dbmCorruptRoot %s", arguments)), -1);
        EXPECT_EQ(shown, "Error: " + error);
    }
    // Lifts the limit taken from the super block above 10, so that the second bound, the root's
    // own 10 entries, has to stop the index.
    controller().fileSystem.m_SuperBlock->NumRecBlocks = 1000;
    EXPECT_EQ(valueOf("dbmCorruptRoot 10, 0xFFFF00"), -1);
    EXPECT_EQ(shown, "Error: index 10 is too large, the Root Directory has 10 entries\n");
    controller().fileSystem.m_SuperBlock->NumDirEntriesPerBlk = 0;
    EXPECT_EQ(valueOf("dbmCorruptRoot 9, 0xFFFF00"), -1);
    EXPECT_EQ(image.fingerprint(), before);

    shutDown();
    // Accepted although it is wider than an entry, because its low 24 bits, 0xFFFF00, still count
    // as corruption.
    EXPECT_EQ(valueOf("dbmCorruptRoot 9, 0x7FFFF00"), 0);
    EXPECT_EQ(image.rootEntry(9), 0xFFFF00U);
}

using CacheCommands = ControllerTest;

TEST_F(CacheCommands, DecideWhetherASecondCheckReachesTheDrives) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"dbmDisableDatabaseCache", "0", true},
        {"dbmEnableDatabaseCache", "112", false},
        {"dbmResizeDatabaseCache 10", "10", true},
        {"dbmResizeDatabaseCache -1", "4294967295", false},
    };
    int reads = 0;
    watch(Service::ReadDrive, [&](const Call&) { ++reads; });
    for (const auto& [line, blocks, reachesDrives] : cases) {
        EXPECT_EQ(valueOf(line), 0);
        EXPECT_EQ(shown, text("SSTOR cache was successfully resized to %s blocks\n", blocks));
        check();
        // The check above fills the cache, so only the reads of the next one count. A cache of 0
        // or 10 blocks cannot hold all that a check reads.
        reads = 0;
        EXPECT_EQ(check(), FSC_PASSED);
        EXPECT_EQ(reads != 0, reachesDrives) << line;
    }

    sstor::NativeStableStorage::m_Instance = nullptr;
    EXPECT_EQ(valueOf("dbmEnableDatabaseCache"), -1);
    EXPECT_EQ(shown, "Cannot resize cache, no Native StableStorage instance exists\n");
}

TEST_F(CacheCommands, AreSafeWhileACheckRuns) {
    format({.drives = 1, .records = 2000});
    controller().shell.runLine("fileSysCheck");
    // Gives the check's task a chance to run before the first resize. The loop then goes through
    // the sizes 0 to 19 until the check ends.
    sim::giveWay();
    for (int size = 0; callDirectly("getFileSysCheckResult", 1) == FSC_IN_PROGRESS; ++size) {
        callDirectly("dbmResizeDatabaseCache", size % 20);
    }
    EXPECT_EQ(callDirectly("getFileSysCheckResult", 1), FSC_PASSED);
}

}  // namespace
