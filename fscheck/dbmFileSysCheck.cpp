// The frame of the check: the commands, the result register and the task that runs the tests.

#include "fscheck/dbmFileSysCheck.h"

#include "fscheck/support.h"

using namespace fscheck;

namespace {

// These differ from each other and from kError, so the caller can tell a refused request from a
// task that did not start.
constexpr int kAlreadyRunning = -2;
constexpr int kNotStarted = -3;
constexpr int kPanicOnFailure = 1;

// The setters below don't clamp to these limits: a value outside them brings back the default.
constexpr int kMinLBAs = 6;
constexpr int kDefaultLBAs = 32;
constexpr int kMinDepth = 1;
constexpr int kMaxDepth = 64;
constexpr int kDefaultDepth = 16;
constexpr int kMinCompareCount = 8;
constexpr int kMaxCompareCount = 128;
constexpr int kDefaultCompareCount = 32;

// One run of the tests. A failed Structure Test ends it; inconsistent mirrors only fail it.
class TestRun {
public:
    bool passes() {
        if (testStructure() != kOk) {
            return false;
        }
        // The mirror test runs only when the switch is exactly 1; otherwise it counts as passed.
        // Its result is kept in a variable rather than joined at once, so that the record test
        // runs even after the mirrors have failed.
        const bool mirrorsPass = dbmEnableConsistencyCheck != 1 || mirrorsAgree();
        const bool recordsPass = checkSubRecStructures() == kOk;
        return mirrorsPass && recordsPass;
    }

private:
    // A result that is neither kOk nor kError asks for another attempt. The second one allows no
    // retry, so there are at most two, and anything but kOk then counts as a failure.
    bool mirrorsAgree() {
        int result = testMirrors(true);
        if (result != kOk && result != kError) {
            result = testMirrors(false);
        }
        if (result != kOk) {
            _vkiPrintf("Warning: Subsequent tests may fail due to an inconsistent N-way mirror.\n");
        }
        return result == kOk;
    }

#ifdef FSCHECK_SHARED_BLOCK_MAP
    int testStructure() {
        return checkFileSystemStructures(m_BlockMap);
    }
    int testMirrors(bool retryAllowed) {
        return checkMirrorConsistency(m_BlockMap, retryAllowed);
    }

    // Handed to the structure test and then to the mirror test, so it has to live as long as the
    // run.
    DbmBlockMap m_BlockMap;
#else
    static int testStructure() {
        return checkFileSystemStructures();
    }
    static int testMirrors(bool retryAllowed) {
        return checkMirrorConsistency(retryAllowed);
    }
#endif
};

// An exception from any of the tests becomes a failed verdict, so runFileSysCheck always gets a
// value to put in the register.
FileSysCheckResult runTests() {
    try {
        return TestRun().passes() ? FSC_PASSED : FSC_FAILED;
    } catch (...) {
        _vkiPrintf("Exception: %s\n", caughtText());
        return FSC_FAILED;
    }
}

bool hostIsReady() {
    if (sstor::NativeStableStorage::m_Instance == nullptr) {
        _vkiPrintf("The NativeStableStorage instance is not available\n");
        return false;
    }
    if (!fileSystemIsUp()) {
        _vkiPrintf("The Read-Write FileSystem instance is not available\n");
        return false;
    }
    return true;
}

// Passes the argument on only if both the release and the host's configuration allow a panic.
// Otherwise the task gets 0, which never equals kPanicOnFailure.
int taskArgumentFor(int arg) {
    if constexpr (kRelease.mayRequestPanic) {
        return bcmConfig.allowPanic != 0 ? arg : 0;
    }
    return 0;
}

}  // namespace

constinit std::atomic<int> g_FileSysCheckResult = FSC_NOT_STARTED;
constinit std::atomic<uint32_t> g_MaxLBAs = kDefaultLBAs;
constinit std::atomic<uint32_t> g_MaxDepth = kDefaultDepth;
constinit std::atomic<uint32_t> g_MaxCompareCount = kDefaultCompareCount;
// Off by default, so a check leaves out the mirror comparison until this is set to 1.
constinit std::atomic<int> dbmEnableConsistencyCheck = 0;

// Indexed by the value of the result, from 0 for passed to 3 for not started, so the order must
// follow the enum.
const char* const fscResultNames[] = {"FSC_PASSED", "FSC_FAILED", "FSC_IN_PROGRESS",
                                      "FSC_NOT_STARTED"};

int fileSysCheck(int arg) {
    if (arg == helpArgument()) {
        _vkiPrintf("\n");
        fileSysCheckUsage(kRelease.verboseHelp);
        _vkiPrintf("\n");
        return kOk;
    }

    // One indivisible step, so that of two simultaneous requests exactly one is accepted.
    const int previous = g_FileSysCheckResult.exchange(FSC_IN_PROGRESS);
    // The exchange has then put back the same value it found, so a refused request leaves the
    // running check undisturbed.
    if (previous == FSC_IN_PROGRESS) {
        _vkiPrintf("\nThe file sys check is already running. Exiting 2nd request.\n");
        return kAlreadyRunning;
    }

    const int taskId = spawnTask("runFileSysCheck", runFileSysCheck, taskArgumentFor(arg));
    if (taskId == 0) {
        // Brings back the verdict of the last check. Left in progress, the register would refuse
        // every later request.
        g_FileSysCheckResult = previous;
        _vkiPrintf("fileSysCheck failed to start\n");
        return kNotStarted;
    }
    _vkiPrintf("fileSysCheck started in task %d\n", taskId);
    return kOk;
}

// The register is also the guard against a second check. So the verdict goes there once, when the
// tests are over, and is never read back: by then it may be the next check's.
int runFileSysCheck(int arg) {
    // Repeats what fileSysCheck has stored, for the case that this function is called directly.
    g_FileSysCheckResult = FSC_IN_PROGRESS;
    const uint32_t startTicks = currentTicks();
    _vkiPrintf("Starting Database File System Check...Version: %u.%u\n", kRelease.versionMajor,
               kRelease.versionMinor);
    if (!hostIsReady()) {
        // The register must be given a verdict on this way out too, or it would say in progress
        // for good.
        g_FileSysCheckResult = FSC_FAILED;
        return FSC_FAILED;
    }

    const FileSysCheckResult verdict = runTests();
    g_FileSysCheckResult = verdict;
    _vkiPrintf("File System Check Done:");
    showResult(verdict == FSC_PASSED ? kOk : kError, startTicks);

    if constexpr (kRelease.mayRequestPanic) {
        // Comes last, so that the register and the printed result are complete before the host is
        // asked to panic.
        if (verdict == FSC_FAILED && arg == kPanicOnFailure) {
            _vkiCmnErr(kErrorLevelPanic,
                       "fileSysCheck: file system problems detected, panic requested");
        }
    }
    return verdict;
}

// Any nonzero argument means failure. The return value is kOk in both cases and says nothing about
// the check.
int showResult(int failed, uint32_t startTicks) {
    const int seconds = int(secondsSince(startTicks));
    if (failed != 0) {
        _vkiPrintf("    Failed (%d seconds)\n", seconds);
    } else {
        _vkiPrintf("    Passed (%d seconds)\n", seconds);
    }
    return kOk;
}

int getFileSysCheckResult(int silent) {
    // Read once, so that the value tested against the bounds is also the one that indexes the
    // names and is returned, even if a check ends meanwhile.
    const int result = g_FileSysCheckResult;
    if (silent == 0 && result >= FSC_PASSED && result <= FSC_NOT_STARTED) {
        _vkiPrintf("%s\n", fscResultNames[result]);
    }
    return result;
}

int fileSysCheckUsage(bool verbose) {
    _vkiPrintf("Usage: fileSysCheck" FSCHECK_SUFFIX "\n");
    if (verbose) {
        // clang-format off
        _vkiPrintf(
            "\nDescription: Verifies the integrity of the Persistant Database data\n"
            "    by running a series of tests to look for any inconsistency or\n"
            "    corruption.  Details about any detected corruption will be logged\n"
            "    to the shell.  If corruption is detected, ERROR will be returned.\n"
            "    No other action or attempt to resolve the corruption will be made\n"
            "\n"
            "    fileSysCheck" FSCHECK_SUFFIX " will return a code describing the result of the run.\n"
            "    This result will be registered and can be accessed by calling \n"
            "    getFileSysCheckResult" FSCHECK_SUFFIX "(). The following describes the possible \n"
            "    codes returned:\n"
            "\n"
            "    0 - Test has run on this array and passed.\n"
            "    1 - Test has run on this array and failed.\n"
            "    2 - Test is currently running. Try again later.\n"
            "    3 - Test has not run on this array.\n"
            "\n");
        // clang-format on
    }
    return kOk;
}

int dbmFSCheckSetMaxLBAsPerLoop(uint32_t count) {
    // There is no upper limit: 6 and above are kept, while 5 is replaced by 32. The return value
    // is kOk even then, so only the message tells of it.
    const bool accepted = count >= kMinLBAs;
    g_MaxLBAs = accepted ? count : kDefaultLBAs;
    if (!accepted) {
        _vkiPrintf("Maximum LBAs must be >= %d. Resetting to default of %d\n", kMinLBAs,
                   kDefaultLBAs);
    }
    return kOk;
}

int dbmFSCheckSetMaxIODepth(unsigned long depth) {
    // Tested at full width before it is narrowed, so a huge value can't pass as a small one. 64 is
    // kept, while 0 and 65 both give 16.
    const bool accepted = depth >= kMinDepth && depth <= kMaxDepth;
    g_MaxDepth = accepted ? uint32_t(depth) : kDefaultDepth;
    if (!accepted) {
        _vkiPrintf("IO depth must be >=%d and <= %d, current depth is %d.\n", kMinDepth, kMaxDepth,
                   kDefaultDepth);
    }
    return kOk;
}

int dbmFSCheckSetMaxCompareCount(unsigned long count) {
    // Both limits are allowed: 8 and 128 are kept, while 7 and 129 give 32. As above, the test
    // comes before the narrowing.
    const bool accepted = count >= kMinCompareCount && count <= kMaxCompareCount;
    g_MaxCompareCount = accepted ? uint32_t(count) : kDefaultCompareCount;
    if (!accepted) {
        _vkiPrintf("Max compare count must be >=%d and <= %d, current count is %d.\n",
                   kMinCompareCount, kMaxCompareCount, kDefaultCompareCount);
    }
    return kOk;
}
