// fileSysCheck, its task, the result register and the setters.

#include <barrier>
#include <thread>
#include <utility>

#include "host/kernel.h"
#include "host/vki.h"
#include "sim/kernel/clock.h"
#include "tests/support/controllerTest.h"

namespace {

using CheckCommand = ControllerTest;

const std::string kBanner = "Starting Database File System Check...Version: 1.6\n";
const std::string kRefusal = "\nThe file sys check is already running. Exiting 2nd request.\n";
const std::string kPanic = "PANIC: fileSysCheck: file system problems detected, panic requested\n";

// Compares the whole output, the transactions in their order and the fingerprint of the drives.
// The 300 records are read once each, over 77 READCHECK transactions, so a change in how the reads
// are grouped shows up here.
TEST_F(CheckCommand, PassesTheSampleArrayAndChangesNothing) {
    format({.drives = 2, .records = 300, .geometry = kSmall});
    const size_t before = image.fingerprint();
    std::vector<std::string> tags;
    watch(Service::OpenTransaction, [&](const Call& call) { tags.emplace_back(call.tag); });
    int recordsRead = 0;
    watch(Service::ReadSubRecord, [&](const Call&) { ++recordsRead; });

    EXPECT_EQ(check(), FSC_PASSED);
    EXPECT_EQ(shown, kBanner + "Filesystem Structure Test\n    Passed (0 seconds)\n"
                               "Meta Data Test\n    Passed (0 seconds)\n"
                               "Read Test\n    Passed (0 seconds)\n"
                               "File System Check Done:    Passed (0 seconds)\n");
    EXPECT_EQ(recordsRead, 300);
    std::vector<std::string> expected{"FSCHECK", "METACHECK"};
    expected.insert(expected.end(), 77, "READCHECK");
    EXPECT_EQ(tags, expected);
    EXPECT_EQ(image.fingerprint(), before);
}

TEST_F(CheckCommand, NamesEachResultAndForgetsItAtARestart) {
    EXPECT_EQ(shell("getFileSysCheckResult"), "FSC_NOT_STARTED\nvalue = 3 = 0x3\n");
    // The in-progress result comes before the banner, so the register has to be set before the new
    // task gets to print.
    EXPECT_THAT(shell("fileSysCheck; getFileSysCheckResult"),
                testing::ContainsRegex("^fileSysCheck started in task [0-9]+\nvalue = 0 = 0x0\n"
                                       "FSC_IN_PROGRESS\nvalue = 2 = 0x2\nStarting"));
    EXPECT_EQ(shell("getFileSysCheckResult"), "FSC_PASSED\nvalue = 0 = 0x0\n");
    // With an argument of 1 the name is left out and just the value is returned.
    EXPECT_EQ(shell("getFileSysCheckResult 1"), "value = 0 = 0x0\n");
    // Values outside the four results come back as they are, with no name printed.
    for (const int code : {7, -1}) {
        shell(text("g_FileSysCheckResult = %d", code));
        EXPECT_EQ(valueOf("getFileSysCheckResult"), code);
        EXPECT_EQ(shown, "");
    }
    shutDown();
    EXPECT_EQ(valueOf("getFileSysCheckResult"), FSC_NOT_STARTED);
}

// All three commands go in one line, so that the later two arrive while the first check is still
// running. The refusal returns -2, printed as 0xfffffffe, while help is answered with 0; the
// single banner shows that neither started another check.
TEST_F(CheckCommand, RefusesASecondRequestButStillGivesItsUsage) {
    const std::string output = shell("fileSysCheck; fileSysCheck; fileSysCheck help");
    const std::string usage =
        "Usage: fileSysCheck\n"
        "\nDescription: Verifies the integrity of the Persistant Database data\n"
        "    by running a series of tests to look for any inconsistency or\n"
        "    corruption.  Details about any detected corruption will be logged\n"
        "    to the shell.  If corruption is detected, ERROR will be returned.\n"
        "    No other action or attempt to resolve the corruption will be made\n"
        "\n"
        "    fileSysCheck will return a code describing the result of the run.\n"
        "    This result will be registered and can be accessed by calling \n"
        "    getFileSysCheckResult(). The following describes the possible \n"
        "    codes returned:\n"
        "\n"
        "    0 - Test has run on this array and passed.\n"
        "    1 - Test has run on this array and failed.\n"
        "    2 - Test is currently running. Try again later.\n"
        "    3 - Test has not run on this array.\n"
        "\n";
    EXPECT_THAT(output,
                HasSubstr(kRefusal + "value = -2 = 0xfffffffe\n\n" + usage + "\nvalue = 0"));
    EXPECT_EQ(countOf(output, kBanner), 1U);
}

TEST_F(CheckCommand, AcceptsExactlyOneOfSimultaneousRequests) {
    controller();
    // One round could miss a race, so there are twenty.
    for (int round = 0; round < 20; ++round) {
        constexpr int kRequests = 4;
        std::barrier start(kRequests);
        std::atomic<int> accepted = 0;
        {
            // Holds up the accepted check, which could otherwise finish and let a later request
            // in. The threads are declared after the lock, so they are joined before it is
            // released.
            const sim::HeldLock keepsTheCheckWaiting(csm::kTransLock);
            std::vector<std::jthread> requests;
            for (int i = 0; i < kRequests; ++i) {
                requests.emplace_back([&] {
                    start.arrive_and_wait();
                    accepted += callDirectly("fileSysCheck") == 0;
                });
            }
        }
        EXPECT_EQ(countOf(shell(""), kRefusal), kRequests - 1U);
        EXPECT_EQ(accepted, 1);
    }
}

TEST_F(CheckCommand, RestoresTheRegisterWhenNoTaskStarts) {
    inject(Service::SpawnTask, Outcome::Fail);
    // A register set to FSC_NOT_STARTED on every failure would pass the first round; FSC_FAILED
    // shows that the earlier value is put back.
    for (const int previous : {FSC_NOT_STARTED, FSC_FAILED}) {
        shell(text("g_FileSysCheckResult = %d", previous));
        EXPECT_EQ(valueOf("fileSysCheck"), -3);
        EXPECT_EQ(shown, "fileSysCheck failed to start\n");
        EXPECT_EQ(valueOf("getFileSysCheckResult"), previous);
    }
}

TEST_F(CheckCommand, FailsAtOnceWithoutAHostInstance) {
    controller();
    bcmConfig.allowPanic = 1;
    dbm::RWFileSystem::m_Instance = nullptr;
    EXPECT_EQ(check(1), FSC_FAILED);
    EXPECT_EQ(shown, kBanner + "The Read-Write FileSystem instance is not available\n");

    // The file system's pointer is still null here, so this message also shows that the stable
    // storage is looked at first.
    sstor::NativeStableStorage::m_Instance = nullptr;
    EXPECT_EQ(check(1), FSC_FAILED);
    EXPECT_EQ(shown, kBanner + "The NativeStableStorage instance is not available\n");
}

// Each ending names the test that was running when the fault struck, and shows that the closing
// line still follows. ThrowForeign leads to the text for an exception that the check cannot
// describe.
TEST_F(CheckCommand, EndsAsFailedAfterAnExceptionThatNoTestHandles) {
    const struct {
        Service service;
        Outcome outcome;
        std::string ending;
    } cases[] = {
        {Service::OpenTransaction, Outcome::Throw, "Structure Test\nException: injected fault\n"},
        {Service::WalkRoot, Outcome::ThrowForeign,
         "Structure Test\nException: unknown exception\n"},
        {Service::FetchCursor, Outcome::ThrowForeign, "Data Test\nException: unknown exception\n"},
        {Service::ReadSubRecord, Outcome::Throw, "Read Test\nException: injected fault\n"},
    };
    for (const auto& [service, outcome, ending] : cases) {
        // The fault of the previous case would otherwise stay in place and stop the check earlier.
        clearHooks();
        inject(service, outcome);
        EXPECT_EQ(check(), FSC_FAILED);
        EXPECT_THAT(shown, EndsWith(ending + "File System Check Done:    Failed (0 seconds)\n"));
    }
}

TEST_F(CheckCommand, RequestsAPanicOnlyWhenFailedAskedAndAllowed) {
    bcmConfig.allowPanic = 1;
    EXPECT_EQ(check(1), FSC_PASSED);
    EXPECT_EQ(errors(), "");

    inject(Service::OpenDirectory, Outcome::Throw);
    // Only {1, 1} panics: {0, 1} is not allowed, {1, 0} does not ask, and 2 is no substitute for
    // an argument of 1.
    for (const auto& [allowed, arg] : {std::pair{0, 1}, {1, 0}, {1, 2}, {1, 1}}) {
        bcmConfig.allowPanic = uint8_t(allowed);
        EXPECT_EQ(check(arg), FSC_FAILED);
        EXPECT_EQ(errors(), allowed == 1 && arg == 1 ? kPanic : "");
    }
}

// The second check has the opposite outcome, and asks for no panic.
TEST_F(CheckCommand, KeepsItsOwnVerdictWhenTheNextCheckIsRequestedDuringItsClosingLine) {
    bcmConfig.allowPanic = 1;
    for (const bool firstFails : {false, true}) {
        clearHooks();
        bool second = false;
        intercept(Service::OpenDirectory, [&](const Call&) {
            // The flags differ when the check now running is the one meant to fail. With
            // firstFails false, the first check sees false != false and proceeds, and the second
            // sees false != true and throws.
            return firstFails != second ? Outcome::Throw : Outcome::Proceed;
        });
        watch(Service::Print, [&](const Call& call) {
            // The tag is tested first, so other lines leave the flag alone. The exchange lets just
            // the first closing line start a check; the second check's own closing line would
            // otherwise start a third.
            if (call.tag == std::string("File System Check Done:") &&
                !std::exchange(second, true)) {
                EXPECT_EQ(callDirectly("fileSysCheck"), 0);
            }
        });
        // The register holds the second check's result by now, the opposite of the first.
        EXPECT_EQ(check(1), firstFails ? FSC_PASSED : FSC_FAILED);
        EXPECT_THAT(shown, HasSubstr(text("Check Done:    %s (0 seconds)\n",
                                          firstFails ? "Failed" : "Passed") +
                                     kBanner));
        // The panic still follows the first check's own verdict, as the second was requested
        // without an argument.
        EXPECT_EQ(errors(), firstFails ? kPanic : "");
    }
}

TEST_F(CheckCommand, CountsWholeSecondsForEachTestAcrossAWrapOfTheClock) {
    // Sets the clock 16 ticks before it wraps, so the 59 ticks of the first test carry it past
    // zero.
    sim::advanceClock(0xFFFFFFF0 - vxTicks);
    watch(Service::OpenTransaction, [](const Call& call) {
        const std::string tag = call.tag;
        sim::advanceClock(tag == "FSCHECK" ? 59 : tag == "METACHECK" ? 60 : 2);
    });
    check();
    // At 60 ticks a second, 59 round down to 0 and 60 make 1. The total of 4 comes from the ticks
    // of the whole check; the rounded times would add up to just 3.
    EXPECT_THAT(shown, EndsWith("Structure Test\n    Passed (0 seconds)\n"
                                "Meta Data Test\n    Passed (1 seconds)\n"
                                "Read Test\n    Passed (2 seconds)\n"
                                "File System Check Done:    Passed (4 seconds)\n"));
}

TEST_F(CheckCommand, SettersStoreWhatIsInBoundsAndResetOtherwise) {
    // The values lie at the ends of each range and just outside them. The first setter takes -1 as
    // well, which fits an unsigned comparison: 0xFFFFFFFF is above 6, and there is no upper bound.
    const struct {
        const char* setter;
        const char* variable;
        std::vector<int> accepted;
        std::vector<int> refused;
        int standard;
        const char* message;
    } cases[] = {
        {"dbmFSCheckSetMaxLBAsPerLoop",
         "g_MaxLBAs",
         {6, -1},
         {5, 0},
         32,
         "Maximum LBAs must be >= 6. Resetting to default of 32\n"},
        {"dbmFSCheckSetMaxIODepth",
         "g_MaxDepth",
         {1, 64},
         {0, 65, -1},
         16,
         "IO depth must be >=1 and <= 64, current depth is 16.\n"},
        {"dbmFSCheckSetMaxCompareCount",
         "g_MaxCompareCount",
         {8, 128},
         {7, 129},
         32,
         "Max compare count must be >=8 and <= 128, current count is 32.\n"},
    };
    for (const auto& [setter, variable, accepted, refused, standard, message] : cases) {
        SCOPED_TRACE(setter);
        EXPECT_EQ(valueOf(variable), standard);
        for (const int value : accepted) {
            EXPECT_EQ(shell(text("%s %d", setter, value)), "value = 0 = 0x0\n");
            EXPECT_EQ(valueOf(variable), value);
        }
        for (const int value : refused) {
            // Every default differs from 9, so the value read afterwards proves that the refusal
            // wrote the default and did not merely leave the variable alone.
            shell(text("%s = 9", variable));
            EXPECT_THAT(shell(text("%s %d", setter, value)), StartsWith(message));
            EXPECT_EQ(valueOf(variable), standard);
        }
    }
}

}  // namespace
