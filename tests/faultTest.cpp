// Faults in the host: each call that can go wrong does so in turn, and root writes are cut short.

#include <atomic>
#include <set>

#include "tests/support/mirrorTest.h"

namespace {

class HostFaults : public MirrorTest, public testing::WithParamInterface<Outcome> {
protected:
    HostFaults() { format({.drives = 2, .records = 1, .geometry = {3, 2, 3, 220}}); }

    // Runs the line with its Nth host call going wrong, for each N that it reaches. Each time,
    // `afterwards` is given the service that it hit, with console and error log in `shown`; shell()
    // has already made sure that nothing is held.
    void sweep(const std::string& line, const std::function<void(Service)>& afterwards) {
        for (int n = 1; !HasFailure(); ++n) {
            SCOPED_TRACE(n);
            shell("dbmDisableDatabaseCache; dbmEnableDatabaseCache; g_MaxLBAs = 32");
            std::atomic<int> calls = 0;
            std::optional<Service> hit;
            intercept(std::nullopt, [&](const Call& call) {
                if (!call.canFail || ++calls != n) {
                    return Outcome::Proceed;
                }
                hit = call.service;
                return GetParam();
            });
            shown = shell(line);
            clearHooks();
            if (!hit) {
                EXPECT_GT(n, 5) << "too few calls for a sweep";
                return;
            }
            shown += errors();
            EXPECT_THAT(shown, Not(HasSubstr("ASSERT")));
            afterwards(*hit);
        }
    }

    // Another drive answers in its place.
    static bool isMasked(Service service) { return service == Service::ReadDrive; }
};

TEST_P(HostFaults, DuringACheck) {
    const std::set passedOver = {Service::OpenRoot, Service::OpenSubRecord};  // by the Read Test
    const std::set survivable = {Service::AcquireLock, Service::QueryLock, Service::AllocateBuffer};
    shell("dbmEnableConsistencyCheck = 1");
    sweep("g_FileSysCheckResult = 1; fileSysCheck", [&](Service hit) {
        const bool passes = isMasked(hit) ||
                            (passedOver.contains(hit) && countOf(shown, "Exception") == 0) ||
                            (GetParam() == Outcome::Fail && survivable.contains(hit));
        EXPECT_EQ(valueOf("getFileSysCheckResult"), passes ? FSC_PASSED : FSC_FAILED);
        EXPECT_EQ(check(), FSC_PASSED);
    });
}

TEST_P(HostFaults, DuringAPrint) {
    sweep("fsPrint 5", [&](Service hit) {
        EXPECT_EQ(countOf(shown, "fsPrint complete, status: 0"), isMasked(hit) ? 1U : 0U);
        EXPECT_EQ(countOf(shown, "Error: ") + countOf(shown, "ERROR: ") == 0, isMasked(hit));
        EXPECT_THAT(shell("fsPrint 5"), HasSubstr("fsPrint complete, status: 0"));
    });
}

TEST_P(HostFaults, DuringARepair) {
    image.setRootEntry(2, 0xFF00FF);
    sweep("dbmRepairRoot", [&](Service hit) {
        EXPECT_EQ(countOf(shown, "written to disk"), isMasked(hit) ? 1U : 0U);
        shell("dbmRepairRoot");
        EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
        EXPECT_EQ(valueOf("dbmCorruptRoot 2, 0xFF00FF"), 0);
    });
}

TEST_P(HostFaults, DuringACorruption) {
    sweep("dbmCorruptRoot 2, 0xFF00FF", [&](Service hit) {
        EXPECT_EQ(countOf(shown, "written to disk"), isMasked(hit) ? 1U : 0U);
        shell("dbmRepairRoot");
        EXPECT_EQ(valueOf("dbmCorruptRoot 2, 0xFF00FF"), 0);
        shell("dbmRepairRoot");
        EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    });
}

INSTANTIATE_TEST_SUITE_P(Each, HostFaults,
                         testing::Values(Outcome::Fail, Outcome::Throw, Outcome::ThrowForeign));

using PowerCut = MirrorTest;

// The image takes two of a copy's three blocks, and the bad entries lie in the second.
TEST_F(PowerCut, AfterEachBlockOfARootWriteLeavesTheOldRootOrTheNew) {
    constexpr int kBlocksToWrite = 3 * 2;
    for (int written = 0; written <= kBlocksToWrite; ++written) {
        SCOPED_TRACE(written);
        format({.drives = 2, .records = 4, .geometry = {2, 3, 200, 200}});
        shell("dbmCorruptRoot 199, 0xFF00FF; dbmCorruptRoot 198, 0xFF00FF");  // in both copies
        int writes = 0;
        intercept(Service::WriteDrive, [&](const Call&) {
            return ++writes > written ? Outcome::Fail : Outcome::Proceed;
        });
        EXPECT_EQ(valueOf("doRootRepair"), written == kBlocksToWrite ? 0 : -1);
        shutDown();

        const bool newRoot = written >= 2;
        EXPECT_EQ(check(), newRoot ? FSC_PASSED : FSC_FAILED);
        EXPECT_EQ(countOf(shown, "in RootDirectory at index:198"), newRoot ? 0U : 1U);
        shell("dbmRepairRoot");
        EXPECT_EQ(checkWithMirrors(), FSC_PASSED);
    }
}

}  // namespace
