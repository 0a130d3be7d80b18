// The mirror engine under pressure: its depth, its window, and every way for an LBA to end.

#include <algorithm>
#include <atomic>
#include <thread>

#include "host/kernel.h"
#include "tests/support/mirrorTest.h"

using sim::CompletionPlan;
using testing::AnyOf;

namespace {

using MirrorEngine = MirrorTest;

// The sum of the numbers that follow each occurrence of the label.
uint32_t sumOf(const std::string& output, const std::string& label) {
    uint32_t sum = 0;
    // The search goes on one character past the last hit, so it ends once the label is no longer
    // found.
    for (size_t at = output.find(label); at != std::string::npos; at = output.find(label, at + 1)) {
        // Reads at most ten characters after the label. std::stoul skips leading blanks, stops at
        // the first character that is no digit, and throws if there is no number at all.
        sum += uint32_t(std::stoul(output.substr(at + label.size(), 10)));
    }
    return sum;
}

TEST_F(MirrorEngine, ChoosesItsDepthByDrivesLbasAndSetting) {
    // Drives times depth is the number of reads under way. 23 x 64 = 1472 and 93 x 16 = 1488 are
    // let through, whereas 24 x 64 = 1536 and 94 x 16 = 1504 count as large and are cut to 60 and
    // 15. Below that, the depth is at least 1 and at most the LBAs of one iteration; a g_MaxLBAs
    // of 0 stands for all 85.
    const struct {
        uint32_t drives;
        const char* settings;
        int depth;
        bool large;
    } cases[] = {
        {1, "", 16, false},
        {2, "g_MaxLBAs = 5", 5, false},
        {2, "g_MaxDepth = 0; g_MaxCompareCount = 0", 1, false},
        {2, "g_MaxDepth = -1; g_MaxLBAs = 0", int(kLbasInUse), false},
        {23, "g_MaxDepth = 64; g_MaxLBAs = 1024", 64, false},
        {24, "g_MaxDepth = 64; g_MaxLBAs = 1024", 60, true},
        {93, "", 16, false},
        {94, "", 15, true},
        {99, "g_MaxDepth = 64; g_MaxLBAs = 1024", 15, true},
    };
    for (const auto& [drives, settings, depth, large] : cases) {
        SCOPED_TRACE(text("%u drives, %s", drives, settings));
        // This must also bring the settings back to their defaults: the case with 93 drives
        // expects a depth of 16 right after one that set 64.
        formatWithDrives(drives);
        shell(settings);
        EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
        EXPECT_THAT(
            shown,
            HasSubstr(
                "elements\n" +
                (large ? text("Detected Large Config. FSCheck IO Depth is %d\n", depth) : "") +
                text("Mirror validation will be performed using %d concurrent", depth)));
        EXPECT_EQ(countOf(shown, "Detected"), large ? 1U : 0U);
    }
}

TEST_F(MirrorEngine, ReadsOneLbaAtATimeFromFifteenHundredDrives) {
    // So many drives that the depth falls to 1, its lowest value. The last drive, 1499, is still
    // the reference for drive 700.
    format({.drives = 1500, .records = 0, .geometry = {2, 1, 2, 140}});
    spoil(0, 700);
    EXPECT_EQ(valueOf("checkMirrorConsistency"), -1);
    EXPECT_THAT(shown,
                AllOf(HasSubstr("IO Depth is 1\n"), HasSubstr(mismatchLine(700, 1499, 0, 1))));
}

TEST_F(MirrorEngine, KeepsTheDepthWithinThePoolWhenTheSettingGrowsMeanwhile) {
    shell("g_MaxDepth = 2");
    // Raises the setting from 2 to 64 while the check is under way. The depth must have been fixed
    // by then, since resources sized for 2 would not do for 64.
    watch(Service::ListDrives, [&](const Call&) { callDirectly("dbmFSCheckSetMaxIODepth", 64); });
    EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    EXPECT_THAT(shown, HasSubstr("using 2 concurrent"));
}

TEST_F(MirrorEngine, ComparesInSlicesAndRecordsEachFindingOnce) {
    formatWithDrives(19);
    completions.context = CompletionPlan::CompletionTask;
    spoil(0, 0);
    spoil(0, 9);
    // Drive 12 cannot be read, which leaves 18 copies: one as the reference and 17 to compare with
    // it.
    image.truncate(12, 0);
    std::atomic<int> requeued = 0;
    // A parent goes back to the queue after a full slice. With slices of 8, 8 and 1 that happens
    // twice for each of the 85 LBAs, 170 times in all.
    watch(Service::ScheduleParent, [&](const Call& call) { requeued += call.number == 1; });

    // 17 comparisons for each LBA: two full slices and one more.
    EXPECT_EQ(valueOf("dbmFSCheckSetMaxCompareCount 8; checkMirrorConsistency"), -1);
    EXPECT_EQ(requeued, 2 * int(kLbasInUse));
    // Drive 0 falls in the first slice and drive 9 in a later one. A count of 1 for both shows
    // that a resumed comparison does not go over earlier drives again.
    EXPECT_THAT(shown, HasSubstr("errors:\n" + mismatchLine(0, 18, 0, 1) +
                                 mismatchLine(9, 18, 0, 1) + "\n"));
}

// LBAs 3 and 4 need two slices of comparisons. From LBA 5 on, with 11 drives gone, one is enough.
TEST_F(MirrorEngine, ReportsADrivesLowestMismatchInTheControllersOwnPlan) {
    formatWithDrives(40);
    completions = {};
    // Drives 20 to 30 lose their blocks from LBA 5 on. Those LBAs then have 28 comparisons against
    // 39 for LBAs 3 and 4, so they can finish first although they were launched later.
    for (uint32_t drive = 20; drive < 31; ++drive) {
        image.truncate(drive, 5);
    }
    for (uint32_t lba = 3; lba < 100; ++lba) {
        spoil(lba, 1);
    }
    // The order of completion depends on the threads' timing, hence the repeats. Whichever LBA
    // ends first, the report has to name LBA 3 as the lowest, with 84 mismatches: all LBAs in use
    // but the super block.
    for (int run = 0; run < 20; ++run) {
        EXPECT_EQ(valueOf("g_MaxLBAs = 0; checkMirrorConsistency"), -1);
        EXPECT_THAT(shown, HasSubstr("errors:\n" + mismatchLine(1, 39, 3, kLbasInUse - 1) + "\n"));
    }
}

TEST_F(MirrorEngine, RefusesLbasFromTheLastDrivesCapacityOn) {
    const uint32_t last = image.directoryEntry(127).lba;
    // Drive 0's tiny capacity has no effect, because the limit comes from the last drive. That is
    // set to the last LBA in use, and an LBA equal to the capacity is already refused. The exact
    // match on the log shows that no other LBA was.
    image.setLabel(0, label::Capacity, 1);
    image.setLabel(2, label::Capacity, last);
    EXPECT_EQ(valueOf("checkMirrorConsistency 1"), -2);
    EXPECT_EQ(errors(), text("ERROR: MirrorCheckData::validateDataBlock aborted: LBA %08x is "
                             "larger than Capacity %08x\n",
                             last, last));
}

TEST_F(MirrorEngine, RefusesThousandsOfLbasInARowOnTheTasksSmallStack) {
    format({.drives = 1, .records = 2000});
    // The capacity is 0 once it is cut to 32 bits, so the check logs an assertion, goes on, and
    // refuses each LBA. With g_MaxLBAs at 0 they all come in one iteration; a refusal that started
    // the next LBA by a nested call would use up the stack.
    image.setLabel(0, label::Capacity, 0x100000000);
    shell("g_MaxLBAs = 0");
    EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
    const std::string log = errors();
    EXPECT_THAT(log,
                StartsWith("ASSERT: sstorRegionCapacity <= 0xffffffff, file dbmFileSysCheckP"));
    // Adding up the set sizes covers the LBAs of a retry too.
    EXPECT_EQ(countOf(log, "larger than Capacity 00000000"), sumOf(shown, "sstorLBA set has "));
}

TEST_F(MirrorEngine, EndsAnLbaAtOnceWhenThePoolIsEmpty) {
    controller().pool.available = 0;
    EXPECT_EQ(valueOf("checkMirrorConsistency"), -1);
    const std::string log = errors();
    EXPECT_THAT(log,
                StartsWith("ERROR: MirrorCheckData::validateDataBlock failed with memory error\n"
                           "ERROR: MirrorCheckData: I/O Error 8 reading LBA 00000000000\n"));
    // Two lines for each LBA, 170 in all: the failed allocation and the read error that it is
    // recorded as.
    EXPECT_EQ(countOf(log, "\n"), 2 * kLbasInUse);
}

// The last drive of the first LBA is refused its buffer only once the other two reads are in.
TEST_F(MirrorEngine, FinishesAParentWhoseLastChildGetsNoBuffer) {
    // With one parent at a time, the request that the hooks below keep hold of cannot belong to
    // another LBA.
    shell("g_MaxDepth = 1");
    const buf* parent = nullptr;
    watch(Service::GetChildRequest, [&](const Call& call) { parent = call.request; });
    // The count is changed by completions in interrupt context, so it is read with interrupts
    // locked.
    const auto outstanding = [&] {
        const int key = intLock();
        const uint64_t count = parent->b_outstanding;
        intUnlock(key);
        return count;
    };
    std::atomic<int> buffers = 0;
    intercept(Service::AllocateBuffer, [&](const Call&) {
        if (++buffers != 3) {
            return Outcome::Proceed;
        }
        // The third child itself still counts as outstanding, so a count of 1 means that both
        // other reads are in. After the refusal no completion is left to finish the parent, and
        // the launching side has to do it.
        while (outstanding() > 1) {
            std::this_thread::yield();
        }
        return Outcome::Fail;
    });
    std::vector<uint32_t> codes;
    watch(Service::ScheduleParent, [&](const Call& call) {
        if (call.lba == 0) {
            codes.push_back(call.number);
        }
    });
    EXPECT_EQ(valueOf("checkMirrorConsistency"), 0);
    // The parent of LBA 0 is scheduled twice and no more. The check passes because the two copies
    // that were read agree.
    EXPECT_THAT(codes, ElementsAre(7, 1));
    EXPECT_EQ(errors(), "ERROR: MirrorCheckData: I/O Error 8 reading LBA 00000000000\n");
}

TEST_F(MirrorEngine, ReleasesAndRetiresAParentWithoutCompareState) {
    watch(Service::GetChildRequest, [](const Call& call) {
        if (call.lba == 3) {
            // The parent loses its compare state while its children are being launched. It must
            // still be freed, even though there is nothing to compare with; shell() would notice a
            // request that stayed behind.
            call.request->b_private = nullptr;
        }
    });
    EXPECT_EQ(valueOf("g_MaxLBAs = 3; checkMirrorConsistency 1"), -2);
    EXPECT_EQ(errors(),
              "ERROR: MirrorCheckData.  mcp is 0. Mirror compare of LBA 00000000003 skipped\n"
              "ERROR: Internal tool error. b_private 0\n");
}

// Several drive threads and completion tasks, each taking its work in shuffled order.
class ShuffledEngine : public MirrorTest,
                       public testing::WithParamInterface<CompletionPlan::Context> {
protected:
    static constexpr uint32_t kDrives = 5;
    static constexpr int kDepth = 7;
    static constexpr uint32_t kSeeds = 8;

    void boot(uint32_t seed) {
        // The plan is set while the host is down, and the shell() call after it starts the host
        // with that plan and seed.
        shutDown();
        completions = {GetParam(), 2, seed};
        // Four comparisons for five drives need two slices of 2, so parents are also requeued in
        // the middle of their work.
        shell(text("g_MaxDepth = %d; g_MaxCompareCount = 2; g_MaxLBAs = 3", kDepth));
        launched.clear();
        // A parent counts as in flight from its request until it is freed, and there may be no
        // more than kDepth of them at a time.
        watch(Service::GetParentRequest, [&](const Call&) { EXPECT_LE(++inFlight, kDepth); });
        watch(Service::GetChildRequest, [&](const Call& call) { launched.push_back(call.lba); });
        watch(Service::ParentFreed, [&](const Call& call) {
            const int schedule2 = iop::IoScheduleManager::m_Sched2TaskId;
            // An interrupt may free a parent only while there is a schedule-2 task, and that task
            // itself must not free one. An id of -1 means that there is none.
            EXPECT_TRUE(intCnt > 0 ? schedule2 != -1 : taskIdSelf() != schedule2);
            EXPECT_EQ(call.number, 0U) << "children still attached";
            --inFlight;
        });
    }

    // Plain, so that the thread sanitizer finds two launchers that are not ordered.
    std::vector<uint64_t> launched;
    // Atomic, since parents are freed on other threads than the launcher's. boot() does not reset
    // it, so a parent that is lost under one seed uses up part of the limit for the next.
    std::atomic<int> inFlight = 0;
};

TEST_P(ShuffledEngine, CountsEveryFindingExactlyAndLaunchesInOrder) {
    formatWithDrives(kDrives);
    // Drives 0 to 2 hold three different copies of every block: whichever is the reference, there
    // are exactly two mismatches once drives 3 and 4 have failed to read.
    for (uint32_t lba = 0; lba < 100; ++lba) {
        // The copies differ in the last byte of the block alone, so a comparison that stops short
        // of 512 bytes would miss it.
        image.setBytes({lba, 511}, "1", 1);
        image.setBytes({lba, 511}, "2", 2);
    }
    image.truncate(3, 0);
    image.truncate(4, 0);
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        boot(seed);
        EXPECT_EQ(valueOf("checkMirrorConsistency"), -1);
        EXPECT_EQ(sumOf(shown, "#Mismatch "), 2 * kLbasInUse);
        // One launch for each of 5 drives and 85 LBAs, 425 in all, in ascending order of LBA.
        EXPECT_EQ(launched.size(), kDrives * kLbasInUse);
        EXPECT_TRUE(std::is_sorted(launched.begin(), launched.end()));

        // Now all reads of the mirror check fail, so each of the 425 must turn up as an error
        // exactly once.
        intercept(Service::ReadDrive,
                  [](const Call&) { return intCnt > 0 ? Outcome::Fail : Outcome::Proceed; });
        EXPECT_EQ(valueOf("checkMirrorConsistency"), -1);
        EXPECT_EQ(sumOf(shown, "#Error "), kDrives * kLbasInUse);
    }
}

TEST_P(ShuffledEngine, GivesEverythingBackWhenBuffersRunShortAndDrivesLeave) {
    formatWithDrives(kDrives);
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        boot(seed);
        // Between 1 and 8 buffers, so that allocations fail at many different points.
        controller().pool.available = int(seed);
        std::atomic<int> reads = 0;
        // Switches drive 1 off and on again every eight reads, in the middle of an iteration.
        watch(Service::ReadDrive,
              [&](const Call&) { controller().storage.drives()[1]->present = ++reads % 16 < 8; });
        // The result is not tested, as it depends on timing. What counts is that all 425 children
        // are launched and that the pool gets back as many buffers as it had.
        shell("checkMirrorConsistency");
        EXPECT_THAT(errors(), Not(AnyOf(HasSubstr("ASSERT"), HasSubstr("MemCompareData"))));
        EXPECT_EQ(launched.size(), kDrives * kLbasInUse);
        EXPECT_EQ(controller().pool.available, int(seed));
    }
}

TEST_P(ShuffledEngine, OutlivesItsReadsWhenALaunchThrows) {
    formatWithDrives(kDrives);
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        boot(seed);
        std::atomic<uint32_t> calls = 0;
        intercept(Service::GetChildRequest, [&](const Call&) {
            // The seeds move the exception through the children of a parent. At five launches an
            // LBA, seed 1 hits the first child of the 41st LBA, seed 5 its last, and seed 6 the
            // first child of the 42nd.
            return ++calls == 200 + seed ? Outcome::ThrowForeign : Outcome::Proceed;
        });
        EXPECT_EQ(checkWithMirrors(), FSC_FAILED);
        // A foreign exception ends the whole file system check: its closing line follows at once,
        // without the remaining tests.
        EXPECT_THAT(shown, HasSubstr("Exception: unknown exception\nFile System Check Done:"));
        // Launching must stop within the parent in hand. The reads already under way still have to
        // be waited for, since they use the check's data.
        EXPECT_LT(calls, 200 + seed + kDrives);
        errors();
    }
}

// Each test runs once for each of the five contexts, and goes through its eight seeds every time,
// which makes 40 runs.
INSTANTIATE_TEST_SUITE_P(InEveryContext, ShuffledEngine,
                         testing::Values(CompletionPlan::Schedule2Task,
                                         CompletionPlan::CompletionTask, CompletionPlan::Interrupt,
                                         CompletionPlan::InterruptWithoutSchedule2,
                                         CompletionPlan::Anywhere));

}  // namespace
