// The mirror check as its user sees it: iterations, findings, the summary and the retry.

#include <set>

#include "host/drives.h"
#include "host/kernel.h"
#include "sim/kernel/clock.h"
#include "tests/support/mirrorTest.h"

namespace {

using MirrorDriver = MirrorTest;

// Printed at the start of each attempt, so the number of times it turns up tells whether the check
// was retried.
const std::string kOpening = "Checking Mirror Consistency...\n\n";
const std::string kRetrying = "\nMirror Consistency Check did not check full mirror! Retrying.\n";
// What follows a mirror check that has failed for good: the later tests still run and pass, yet
// the overall result is Failed. The times in it are 0 seconds, so it fits only tests in which the
// clock stands still.
const std::string kFailedOnward =
    "\nMirror Consistency checks complete:     Failed (0 seconds)\n"
    "Warning: Subsequent tests may fail due to an inconsistent N-way mirror.\n"
    "Meta Data Test\n    Passed (0 seconds)\nRead Test\n    Passed (0 seconds)\n"
    "File System Check Done:    Failed (0 seconds)\n";
// Neither a pass nor a mismatch: for some LBA no drive gave a readable copy. It leads to one
// retry, and fails the check if it comes again.
const std::string kUndetermined =
    "!!! An internal error occured during the checks and the status of the mirror\n"
    "!!! could not be determined.\n"
    "!!! If the following tests fail, then there is a problem with the database,\n"
    "!!! But, if the following tests all passes, then the status of the \n"
    "!!! is not known.  This test should be rerun.  If it fails again due to\n"
    "!!! an internal error, then contact support.\n";

// The first iteration takes 32 of the 85 LBAs and leaves 53. It is quick, so the size doubles to
// 64 and the second iteration finishes the rest. That one is quick too, so 128 is left in
// g_MaxLBAs for the next check to start with.
TEST_F(MirrorDriver, PassesMatchingDrivesInGrowingIterations) {
    const size_t before = image.fingerprint();
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    EXPECT_THAT(shown,
                HasSubstr("Structure Test\n    Passed (0 seconds)\n" + kOpening +
                          "sstorLBA set has 85 elements\n"
                          "Mirror validation will be performed using 16 concurrent LBA checks\n"
                          "Mirror Check Drive List (Size 3):\n"
                          "    Devnum: x10000, cap: 000002bc, start: 00000000041\n"
                          "    Devnum: x10001, cap: 000002bc, start: 00000000049\n"
                          "    Devnum: x10002, cap: 000002bc, start: 00000000051\n"
                          "\n"
                          "Iteration time < 4 seconds. Iteration size increased to 64.\n"
                          "LBAS remaining 53, last iteration duration 0 seconds.\n"
                          "Iteration time < 4 seconds. Iteration size increased to 128.\n"
                          "LBAS remaining 0, last iteration duration 0 seconds.\n"
                          "\nMirror Consistency checks complete:     Passed (0 seconds)\n"
                          "Meta Data Test\n"));
    EXPECT_EQ(valueOf("g_MaxLBAs"), 128);
    // The check may read the drives but must leave their bytes as they were.
    EXPECT_EQ(image.fingerprint(), before);
}

TEST_F(MirrorDriver, RunsOnlyWhenEnabledWithOneAndAfterAPassedStructureTest) {
    // The setting is not a plain on/off flag: 2 is nonzero and still leaves the mirror part out.
    shell("dbmEnableConsistencyCheck = 2");
    EXPECT_EQ(check(), FSC_PASSED);
    EXPECT_THAT(shown, Not(HasSubstr(kOpening)));

    shutDown();
    // The bad root entry fails the structure test, so the mirror part is skipped although it is
    // enabled this time.
    image.setRootEntry(9, 0xFF00FF);
    EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
    EXPECT_THAT(shown, Not(HasSubstr(kOpening)));
}

TEST_F(MirrorDriver, ComparesEveryKindOfBlockInUseAndNoOther) {
    // Drive 1 alone is spoiled at each LBA. Blocks in use must fail the check, while stale root
    // copies, a freed block and the first block past the end may differ between drives without
    // harm.
    const std::pair<uint32_t, int> cases[] = {
        {0, FSC_FAILED},                              // the super block
        {4, FSC_FAILED},                              // the end of the current root copy
        {image.record(75).lba, FSC_FAILED},           // a record
        {image.directoryEntry(127).lba, FSC_FAILED},  // the last block in use
        {2, FSC_PASSED},                              // other root copies
        {5, FSC_PASSED},                              //
        {7, FSC_PASSED},                              // a block that was once in use
        {image.directoryEntry(127).lba + 1, FSC_PASSED}};
    for (const auto& [lba, result] : cases) {
        SCOPED_TRACE(lba);
        // Starts from matching drives again. Otherwise the LBA spoiled in the pass before would
        // still be reported, and the cases that expect a pass would fail.
        format();
        spoil(lba, 1);
        EXPECT_EQ(checkWithMirrors(), result);
        if (result == FSC_FAILED) {
            EXPECT_THAT(shown, HasSubstr("Mirror Check: Drives with Mismatch errors:\n" +
                                         mismatchLine(1, 2, lba, 1) + "\n"));
            // A mismatch is a definite result, so it is not retried: the opening appears once and
            // the remaining tests follow directly.
            EXPECT_THAT(shown, EndsWith("A mismatch exists between drives in the database.\n" +
                                        kFailedOnward));
            EXPECT_EQ(countOf(shown, kOpening), 1U);
        }
    }
}

TEST_F(MirrorDriver, NamesTheFirstDriveWhenItsRootHasABadCrc) {
    // Changes the timestamp on drive 0 and leaves the stored CRC as it is. The structure test
    // still passes, since the mirror part gets to run, and the difference shows up at LBA 3, where
    // the current root copy starts.
    image.setWord(image.rootImage() + root::Timestamp, 1, 0);
    EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
    EXPECT_THAT(shown, HasSubstr("errors:\n" + mismatchLine(0, 2, 3, 1) + "\n"));
}

TEST_F(MirrorDriver, HoldsTheOtherCopiesAgainstTheOneThatWasReadLast) {
    // With a single drive thread the reads finish in drive order, so drive 2 is read last and
    // becomes the reference. It is the odd one out here, yet the report names drives 0 and 1, each
    // with its first mismatch at LBA 3 and a count of 2.
    completions.driveThreads = 1;
    spoil(3, 2);
    spoil(4, 2);
    checkWithMirrors();
    EXPECT_THAT(
        shown, HasSubstr("errors:\n" + mismatchLine(0, 2, 3, 2) + mismatchLine(1, 2, 3, 2) + "\n"));
}

TEST_F(MirrorDriver, ListsAnyDeviceNumbersInAscendingOrder) {
    // The order must be unsigned. As a signed number 0xFFFFFFFF would be -1 and come before 0;
    // here it comes last, which also makes it the reference for drive 0x0.
    image.setLabel(0, label::Devnum, 0xFFFFFFFF);
    image.setLabel(1, label::Devnum, 0);
    spoil(0, 1);
    EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
    EXPECT_THAT(shown, testing::ContainsRegex("Devnum: x0,.*Devnum: x10002,.*Devnum: xffffffff,.*"
                                              "Drive 0x0 \\(ref drive 0xffffffff\\)"));
}

TEST_F(MirrorDriver, AdaptsTheIterationSizeToItsDuration) {
    // The size doubles below 4 seconds if the result is at most 1024, so 512 grows and 513 stays.
    // 0x80000001 guards against overflow, as its double would wrap to 2 in 32 bits. Durations of 4
    // and 10 seconds both keep the size. Above 10 seconds 12 is halved to 6, but 11 is left alone.
    const struct {
        uint32_t size;
        uint32_t seconds;
        uint32_t newSize;
        std::string message;
    } cases[] = {
        {512, 3, 1024, "Iteration time < 4 seconds. Iteration size increased to 1024.\n"},
        {513, 3, 513, ""},
        {0x80000001, 3, 0x80000001, ""},
        {100, 4, 100, ""},
        {100, 10, 100, ""},
        {12, 11, 6, "Iteration time > 10 seconds. Iteration size reduced to 6.\n"},
        {11, 11, 11, ""},
    };
    for (const auto& [size, seconds, newSize, message] : cases) {
        SCOPED_TRACE(size);
        clearHooks();
        delays.clear();
        // The clock runs at 60 ticks a second. The extra 59 ticks show that durations are cut to
        // whole seconds: for 3 seconds it moves 239 ticks, which must still count as 3 and not as
        // 4.
        watch(Service::ReleaseLock, [=](const Call&) { sim::advanceClock(seconds * 60 + 59); });
        EXPECT_EQ(valueOf(text("g_MaxLBAs = %u; checkMirrorConsistency", size)), 0);
        // The minimum keeps the unsigned subtraction from wrapping when the size exceeds the 85
        // LBAs. With size 12, the first iteration leaves 73.
        EXPECT_THAT(shown,
                    HasSubstr("\n\n" + message +
                              text("LBAS remaining %u, last iteration duration %u seconds.\n",
                                   kLbasInUse - std::min(size, kLbasInUse), seconds)));
        EXPECT_THAT(shown, HasSubstr(text("remaining 0, last iteration duration %u ", seconds)));
        // Each iteration longer than 10 seconds, the last one included, is followed by a pause of
        // one second. Size 12 gives one iteration of 12 and thirteen of up to 6, so 14 pauses;
        // size 11 gives 8.
        EXPECT_EQ(delays, std::vector(seconds > 10 ? countOf(shown, "LBAS") : 0, 1000U));
        // The cast lets 0x80000001 compare equal although the shell returns it as a negative
        // number.
        EXPECT_EQ(uint32_t(valueOf("g_MaxLBAs")), newSize);
    }
}

TEST_F(MirrorDriver, HoldsOnlyTheSstorLockWhileReadingAndPausesForOthersWithoutIt) {
    // A set, so that one element at the end proves that all lock calls were alike: the same lock
    // number, with one semaphore held at that moment.
    std::set<std::string> heldAtLock;
    watch(Service::AcquireLock, [&](const Call& call) {
        heldAtLock.insert(text("%u: ", call.number) + sim::probe::stillHeld());
    });
    // During a pause the lock has to be given up, or the others that wait for it would gain
    // nothing. Just the semaphore is left.
    watch(Service::Delay, [](const Call&) { EXPECT_EQ(sim::probe::stillHeld(), "1 semaphore "); });
    inject(Service::QueryLock, Outcome::Fail, 4);
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    EXPECT_THAT(heldAtLock, ElementsAre("4: 1 semaphore "));
    // These pauses are half a second, unlike the full second that follows a slow iteration.
    EXPECT_THAT(delays, ElementsAre(500, 500));
}

TEST_F(MirrorDriver, RetriesOnceWhenTheLockIsRefused) {
    const std::string refused =
        "\nFailed to get the SSTOR lock, mirror consistency check can not complete.\n"
        "The operation should be retried. \n";
    // Counts down with each request, and the request is refused while the count was above zero.
    // One refusal therefore hits the first attempt and lets the retry through.
    int refusals = 1;
    intercept(Service::AcquireLock,
              [&](const Call&) { return refusals-- > 0 ? Outcome::Fail : Outcome::Proceed; });
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    // Once the retry has passed, nothing of the first failure may show as a warning.
    EXPECT_THAT(shown, AllOf(HasSubstr(refused + kRetrying + kOpening), Not(HasSubstr("Warning"))));

    refusals = 3;
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, AllOf(EndsWith(refused + kFailedOnward), Not(HasSubstr("LBAS remaining"))));
    // Two of the three refusals were used up, one by each attempt, so there was no third attempt.
    EXPECT_EQ(refusals, 1);
}

TEST_F(MirrorDriver, RetriesWhenADriveComesOrGoes) {
    shell("g_MaxLBAs = 20");
    watch(Service::QueryLock, [&](const Call&) { controller().storage.setPresent(1, false); });
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    // The 85 LBAs take three iterations, of 20, 40 and 25. The first sees three drives and the
    // other two see two. The list appears for both of those, because they are compared with the
    // first iteration and not with the one before.
    EXPECT_EQ(countOf(shown.substr(0, shown.find(kRetrying)), "Drive List (Size 2)"), 2U);
    EXPECT_THAT(
        shown,
        HasSubstr("\nThe number of drives tested varied between iterations. Two possibilities:\n"
                  "1. One or more drives added. These were not included in the full test.\n"
                  "2. One or more drives removed.\n"
                  "As a result, the test may not have covered all drives in the system.\n"
                  "Retry the operation.\n" +
                  kRetrying));

    clearHooks();
    shell("g_MaxLBAs = 6");
    watch(Service::ReleaseLock, [](const Call&) { sim::advanceClock(5 * 60); });  // keeps the size
    // The drive now comes and goes throughout, so the retry sees a varying number as well and the
    // check fails after its second attempt.
    bool present = false;
    watch(Service::QueryLock, [&](const Call&) {
        present = !present;
        controller().storage.setPresent(1, present);
    });
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_EQ(countOf(shown, "The number of drives tested varied"), 2U);
}

TEST_F(MirrorDriver, FailsForReadErrorsOnlyWhenNoCopyOfABlockWasRead) {
    completions.driveThreads = 1;
    // Drive 1 has no readable block left. As drives 0 and 2 still agree on each LBA, the check
    // passes and the read errors are not listed.
    image.truncate(1, 0);
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    EXPECT_THAT(shown, Not(HasSubstr("errors")));

    // Fails LBA 4 only for reads made in interrupt context, which the mirror check's are. The
    // structure test must still get the root from the same LBA, or the mirror part would not be
    // reached.
    intercept(Service::ReadDrive, [](const Call& call) {
        return intCnt > 0 && call.lba == 4 ? Outcome::Fail : Outcome::Proceed;
    });
    EXPECT_EQ(check(), FSC_FAILED);
    // Each line gives the first LBA that failed on a drive and the number of failures. Drive 1
    // failed on all 85, the others on LBA 4 alone. The drive's own LBA is its start plus the SSTOR
    // LBA: 0x41 + 4 = 0x45.
    EXPECT_THAT(
        shown,
        HasSubstr("Mirror Check: Drives with IO errors:\n"
                  "    Drive 0x10000 at LBA 00000000045 SSTOR LBA 00000000004 #Error 1\n"
                  "    Drive 0x10001 at LBA 00000000049 SSTOR LBA 00000000000 #Error 85\n"
                  "    Drive 0x10002 at LBA 00000000055 SSTOR LBA 00000000004 #Error 1\n\n"));
    EXPECT_THAT(shown, AllOf(HasSubstr(kUndetermined + kRetrying),
                             EndsWith(kUndetermined + kFailedOnward)));

    // LBA 4 still cannot be read, but a mismatch at LBA 0 settles the result. It takes precedence:
    // the read errors are not listed and the status no longer counts as undetermined.
    spoil(0, 0);
    EXPECT_EQ(check(), FSC_FAILED);
    EXPECT_THAT(shown, AllOf(HasSubstr("Mismatch errors"), Not(HasSubstr("IO errors")),
                             Not(HasSubstr("!!!"))));
}

TEST_F(MirrorDriver, FailsWithoutARetryAfterAnException) {
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { image.setLabel(1, label::Wwn, 0); },
         "bad allocation (ProxyDBDrive: no WWN for devnum 0x10001)"},
        {[&] { inject(Service::CreateSemaphore, Outcome::Fail); }, "std::bad_alloc"},
        {[&] { inject(Service::AllocateBuffer, Outcome::Throw); }, "injected fault"},
        {[&] {
             // Takes the storage away after the first iteration has its drives, so the exception
             // comes when the second one looks for them.
             watch(Service::QueryLock,
                   [](const Call&) { sstor::NativeStableStorage::m_Instance = nullptr; });
         },
         "bad allocation (dbm::MirrorCheckData, No SSTOR Drives found)"},
    };
    for (const auto& [arrange, what] : cases) {
        format();
        arrange();
        EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
        EXPECT_THAT(shown, EndsWith("Exception caught during mirror check: " + what +
                                    "\nThe operation should be retried.  If this error persists, "
                                    "contact support\n" +
                                    kFailedOnward));
        // Unlike a refused lock, an exception gets no second attempt, though the tests after it
        // still run.
        EXPECT_EQ(countOf(shown, kOpening), 1U);
        errors();
    }
}

TEST_F(MirrorDriver, FailsWhenAHostObjectIsMissing) {
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { dbm::RWFileSystem::m_Instance = nullptr; }, "m_Instance != 0"},
        {[] { utl::SingletonMgmt<csm::LockManagement>::m_Instance = nullptr; },
         "m_Instance != 0, file utlSingletonMgmt, line 52"},
        {[] { utl::SingletonMgmt<ssm::DriveManagement>::m_Instance = nullptr; }, "m_Instance != 0"},
        {[&] { controller().fileSystem.m_SuperBlock = nullptr; }, ""},
        {[&] {
             // NumRoots turns zero just as the root is opened, after the host has started with the
             // right value.
             watch(Service::OpenRoot,
                   [&](const Call&) { controller().fileSystem.m_SuperBlock->NumRoots = 0; });
         },
         ""},
    };
    for (const auto& [withdraw, assertion] : cases) {
        // The host has to be started by controller() first; withdraw() then takes one object away
        // from the running host.
        shutDown();
        controller();
        withdraw();
        EXPECT_EQ(valueOf("checkMirrorConsistency"), -1);
        EXPECT_THAT(errors(), HasSubstr(assertion));
    }
}

}  // namespace
