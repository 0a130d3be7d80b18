// The print tool's commands, and the frame of a print around the walk.

#include "fscheck/dbmFSPrint.h"

#include <array>
#include <ctime>
#include <utility>

#include "fscheck/support.h"
#include "host/dbmLayout.h"

using namespace fscheck;

// Constant initialisation gives all these globals their values before any code runs. This level is
// what fsPrintTask uses when called from the shell without a level set first.
constinit std::atomic<uint32_t> g_PrintLevel = kLevelSuperBlock;
constinit std::atomic<uint32_t> g_PrintStartLba = kUnset;
constinit std::atomic<uint32_t> g_PrintStopLba = kUnset;
// The length, in blocks, of the window that level 4 searches before the next allocation: 0x9000 is
// 36864 blocks.
constinit std::atomic<uint32_t> g_PrintUnallocBlkNum = 0x9000;
constinit std::atomic<int> g_fsPrintTaskID = 0;
// Not null while a print is at work, which fsPrint and fsPrintEntireDatabase also take as a sign
// that one is running.
constinit std::atomic<dbm::ROFileSystem*> g_ROFS = nullptr;
constinit std::atomic<sstor::StableStorage*> g_SstorDevice = nullptr;
constinit std::atomic<dbm::SuperBlock*> g_SuperBlock = nullptr;
constinit std::atomic<dbm::RootDirectory*> g_RootDir = nullptr;

// printBlockHeader indexes this by BlockKind, so the order must be that of the enum.
const char* const blockNames[] = {"SUPER", "ROOT", "DIRECTORY", "LEAF", "UNALLOCATED", "ALL"};

namespace {

// Given to the spawned task and later compared with the running task's name, which is how
// fsPrintTask tells the background print from a shell call.
constexpr const char* kTaskName = "fsPrint";
constexpr unsigned kPrintVersionMajor = 1;
constexpr unsigned kPrintVersionMinor = 1;
// The text of the warning says 10 seconds, so the two must change together.
constexpr int kWarningMs = 10000;

// The windows of fsPrintEntireDatabase; neighbours share an end.
constexpr std::array<uint32_t, 4> kWindowEnds = {0, 0xE000, 0x1B000, 0x28000};

// The right to the print globals, which all three ways in take first and release last. For a
// background print, fsPrint and its task each hold a share. Either may finish first, so whichever
// is last takes the task's id away.
class PrintClaim {
public:
    // Fresh succeeds only when nobody holds a share. OfferedShare takes the share set aside by
    // offerShare and, if none is on offer, falls back to the same test as Fresh.
    enum Kind { Fresh, OfferedShare };

    explicit PrintClaim(Kind kind = Fresh) {
        const InterruptLock lock;
        // The exchange withdraws the offer, so only one taker can have it. The count stays as it
        // is because offerShare has already counted this share. A background print goes from 1 to
        // 2 at the offer, then to 1 and to 0 as fsPrint and the task let go in either order.
        if (kind == OfferedShare && std::exchange(m_ShareOffered, false)) {
            m_Held = true;
        } else if (m_Shares == 0) {
            m_Shares = 1;
            m_Held = true;
        }
    }

    ~PrintClaim() {
        const InterruptLock lock;
        // A claim that was refused must not lower the count, as the shares belong to others.
        if (m_Held && --m_Shares == 0) {
            // Needed although fsPrintDone clears the id as well: a short print can be over before
            // fsPrint stores the id of its task.
            g_fsPrintTaskID = 0;
        }
    }

    PrintClaim(const PrintClaim&) = delete;
    PrintClaim& operator=(const PrintClaim&) = delete;

    bool held() const { return m_Held; }

    // For the holder. The claim then lasts until somebody has taken that share and released it.
    static void offerShare() {
        const InterruptLock lock;
        // Counted on behalf of the taker before it exists, so the count can't fall to 0 between
        // the holder's release and the task's start.
        ++m_Shares;
        m_ShareOffered = true;
    }

private:
    // 0 means that no print has the globals. Both statics are touched only under an InterruptLock.
    static inline int m_Shares = 0;
    static inline bool m_ShareOffered = false;

    bool m_Held = false;
};

// The id shown is 0 if the running print was not started by fsPrint, or if fsPrint has not stored
// it yet.
int refuseSecondPrint() {
    _vkiPrintf("fsPrint is already running in task:0x%x, use fsPrintStop to stop\n",
               unsigned(g_fsPrintTaskID));
    return kError;
}

void warnAndWait(uint32_t level) {
    constexpr const char* kRule = "***********************************************************\n";
    _vkiPrintf("%s\nWARNING:\n", kRule);
    if (level == kLevelDirectories || level == kLevelRecentlyFreed) {
        _vkiPrintf("Running this command at level %u can take over an hour\n", level);
    } else {
        _vkiPrintf("Running this command at level %u can take over 12 hours\n", level);
    }
    _vkiPrintf("to complete.  It also produces a lot of shell output.\n"
               "\nThe command will be started in the background in 10 seconds, use\n"
               "<ctr-c> to abort before that time if this is not what you want.\n"
               "\nAfter the background task has started, it can be stopped by running\n"
               "'fsPrintStop'\n"
               "\nThis command holds the Trans lock, and is very likely to cause\n"
               "an Ancient I/O or other problems if host I/O is running\n"
               "%s",
               kRule);
    _vkiDelay(kWarningMs);
}

void printHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::array<char, 32> date{};
    // Fills the local structure instead of the one that localtime shares between tasks.
    localtime_r(&now, &local);
    std::strftime(date.data(), date.size(), "%m/%d/%Y %H:%M", &local);

    _vkiPrintf("%s Persistent FileSystem Print\n", kPrintRule);
    _vkiPrintf(" Version: %u.%u\n", kPrintVersionMajor, kPrintVersionMinor);
    _vkiPrintf(" Date: %s\n%s", date.data(), kPrintRule);
}

bool findHostObjects() {
    dbm::ROFileSystem* fileSystem = dbm::RWFileSystem::getInstance();
    // Stored before it is checked. When this function fails, runPrint calls fsPrintDone, which
    // clears it again.
    g_ROFS = fileSystem;
    if (fileSystem == nullptr) {
        _vkiPrintf("Error: ROFileSystem not available or not initialized\n");
        return false;
    }
    g_SstorDevice = fileSystem->m_Device;
    if (fileSystem->m_Device == nullptr) {
        _vkiPrintf("Error: Sstor Device not available or not initialized\n");
        return false;
    }
    return true;
}

// The order matters: the super block gives the base for all block numbers, the root opens the
// directory that the next step walks, and the last step needs the set of blocks reached by the
// others. Only a missing super block ends the walk early; other failures are gathered in the
// status.
int walk(SstorLbaSet& visited) {
    int status = printSuperBlock(visited);
    if (g_SuperBlock == nullptr) {
        _vkiPrintf("Error: An error occured reading the SuperBlock, cannot continue\n");
        return kError;
    }
    status |= printRootBlocks(visited);
    status |= printDirBlocks(visited);
    status |= printUnallocBlocks(visited);
    return status;
}

// Under the claim. Every way out leads through fsPrintDone.
int runPrint() noexcept {
    const uint32_t startTicks = currentTicks();
    try {
        if (findHostObjects()) {
            SstorLbaSet visited;
            std::array<char, sstor::kMaxBlockSize> scratch{};
            // Declared after the scratch buffer it is given, so it ends before the buffer does. It
            // stays open for the whole walk, and on the normal way out also while fsPrintDone
            // deletes the root directory.
            const txn::MasterTransaction transaction(scratch.data(), txn::Transaction::kReadAccess);
            printHeader();
            const int status = walk(visited);
            fsPrintDone(status, startTicks);
            return status;
        }
    } catch (const std::exception& error) {
        _vkiPrintf("\nError: Caught %s\n", error.what());
    } catch (...) {
        // No text can be had from an exception of unknown type, so the message names the likely
        // causes.
        _vkiPrintf("\nError: The print was cut short, by Ctrl-C or by an unknown exception\n");
    }
    fsPrintDone(kError, startTicks);
    return kError;
}

int printWindow(uint32_t part) {
    // Four ends make three windows, so only 1 to 3 pass. Part 2 prints from 0xE000 to 0x1B000.
    if (part == 0 || part >= kWindowEnds.size()) {
        _vkiPrintf("The part to print wasn't correct, should be 1-3\n");
        return kError;
    }
    g_PrintStartLba = kWindowEnds[part - 1];
    g_PrintStopLba = kWindowEnds[part];
    return runPrint();
}

}  // namespace

int fsPrint(int printLevel) {
    if (printLevel == helpArgument()) {
        _vkiPrintf("\n");
        fsPrintUsage(true);
        _vkiPrintf("\n");
        return kOk;
    }
    // An early look that spares the user the warning and the wait when a print is plainly running.
    // It reserves nothing; the claim taken after the wait decides.
    if (g_fsPrintTaskID != 0 || g_ROFS != nullptr) {
        return refuseSecondPrint();
    }
    if (printLevel > int(kLevelRoot)) {
        warnAndWait(uint32_t(printLevel));
    }

    // Only now, so that nothing is held when the wait is aborted.
    const PrintClaim claim;
    if (!claim.held()) {
        return refuseSecondPrint();
    }
    // Set only once the claim is held, so a refused request does not change the level of the print
    // that is running.
    g_PrintLevel = uint32_t(printLevel);
    // Offered before the task is spawned, since the task may run and ask for its share before
    // spawnTask returns.
    PrintClaim::offerShare();
    const int taskId = spawnTask(kTaskName, fsPrintTask, printLevel);
    g_fsPrintTaskID = taskId;
    if (taskId == 0) {
        // No task will come for the share, so it is taken here and released at the end of this
        // block. Otherwise the count would never return to 0 and every later print would be
        // refused.
        const PrintClaim takenBack(PrintClaim::OfferedShare);
        _vkiPrintf("Error: Failed to start background task\n");
        return kError;
    }
    _vkiPrintf("fsPrint started in background, task:0x%x\n", unsigned(taskId));
    return kOk;
}

// Only lowers the level and does not wait. The loops of the walk notice it after the block in
// hand, and the print then ends in the usual way through fsPrintDone.
int fsPrintStop() {
    g_PrintLevel = kLevelSuperBlock;
    return kOk;
}

// The background task's entry, and also a command.
int fsPrintTask() {
    // A call from the shell needs a claim of its own. It sets no level, so it prints at whatever
    // g_PrintLevel holds.
    const PrintClaim claim(taskNameBeginsWith(kTaskName) ? PrintClaim::OfferedShare
                                                         : PrintClaim::Fresh);
    return claim.held() ? runPrint() : refuseSecondPrint();
}

int fsPrintEntireDatabase(uint32_t part) {
    const PrintClaim claim;
    if (!claim.held() || g_ROFS != nullptr) {
        _vkiPrintf("fsPrint is already running use fsPrintStop to stop\n");
        return kError;
    }
    // The level is swapped for the highest one and put back after the print. runPrint lets no
    // exception out, so the lines that restore the level and the range are reached after a failed
    // print too.
    const uint32_t savedLevel = g_PrintLevel.exchange(kLevelEverything);
    const int status = printWindow(part);
    g_PrintLevel = savedLevel;
    g_PrintStartLba = kUnset;
    g_PrintStopLba = kUnset;
    return status;
}

void fsPrintDone(int status, uint32_t startTicks) {
    g_ROFS = nullptr;
    // The pointer is taken out of the global before the object is deleted, so the global never
    // points to a deleted root. If the print ended before a root was opened, this deletes null,
    // which does nothing.
    delete g_RootDir.exchange(nullptr);
    g_fsPrintTaskID = 0;
    _vkiPrintf("%sfsPrint complete, status: %d\n", kPrintRule, status);
    _vkiPrintf("Elapsed Time: %u seconds\n%s", secondsSince(startTicks), kPrintRule);
}

bool isLbaWithinPrintRange(uint32_t lba) {
    // A single LBA is a range whose two ends are equal. With no range in force every LBA passes.
    return PrintRange().overlaps(lba, lba);
}

// The walk makes sure of a super block before it adds block numbers to this, because adding to
// kUnset wraps: 0xFFFFFFFF plus 0x10 is 0xF.
uint32_t getDbmZeroBlockOffset() {
    constexpr int kAssertionLine = 772;
    const dbm::SuperBlock* superBlock = g_SuperBlock;
    return printAsserted(superBlock != nullptr, "g_SuperBlock", kAssertionLine)
               ? dbm::lbaOfBlock(*superBlock, 0)
               : kUnset;
}

bool fscheck::printAsserted(bool holds, const char* expression, int line) {
    // The shift moves the line numbers written in the code to those that the chosen release
    // reports.
    return asserted(holds, expression, "dbmFSPrint", line + kRelease.printAssertionLineShift);
}

int fsPrintUsage(bool verbose) {
    _vkiPrintf("Usage: fsPrint [printLevel]\n");
    if (verbose) {
        _vkiPrintf("\nDescription: Prints out blocks of the DBM fileSystem from disk.  Reads\n"
                   "    are done through SSTOR, using the normal read mechanism.  All reads\n"
                   "    are uncached.\n"
                   "\n"
                   "    This tool needs shared access to the Trans and Sstor locks.\n"
                   "    This tool is very likely to interfere with host I/O, and should only\n"
                   "    be used on a quiesced system\n"
                   "\n"
                   "    This tool produces a lot of shell output, and\n"
                   "    shell.  It can also be very long running.  Level 3 or 4 takes an hour\n"
                   "    or more.  Level 5 takes 12 hours or more.\n"
                   "\nParameters:\n"
                   "    printLevel - this describes which blocks to print.  Each level also\n"
                   "        the blocks in the levels below it\n"
                   "        0 - Print only the SuperBlock\n"
                   "        1 - Print the Root Directories\n"
                   "        2 - Print the 2nd Level Directories\n"
                   "        3 - Print the Leaf Blocks\n"
                   "        4 - Print unallocated blocks that were once allocated\n"
                   "        5 - Print all fileSystem blocks\n"
                   "\nRedirection Notes:\n"
                   "    To redirect the fsPrint output, instead of running fsPrint(level) do:\n"
                   "        g_PrintLevel=#      // level that would have been given to fsPrint\n"
                   "        fsPrintTask > fsPrint_output_file.log\n"
                   "    The redirection dumps the output to a temp buffer and when finished\n"
                   "        transfers the file using ftp to the current working directory.\n"
                   "    The task context is now tShell0 (high priority task) and could be very\n"
                   "        disruptful to the storage array (make sure to stop all IO).\n"
                   "    To print and redirect the entire database it's recommended to:\n"
                   "        (This procedure splits the print into 3 parts so the file size falls\n"
                   "        within the allowed file transfer size, each roughly 120MB.)\n"
                   "        fsPrintEntireDatabase 1 > fsPrint_p1.log\n"
                   "        fsPrintEntireDatabase 2 > fsPrint_p2.log\n"
                   "        fsPrintEntireDatabase 3 > fsPrint_p3.log\n");
    }
    return kOk;
}
