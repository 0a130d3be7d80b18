// The print tool: its commands and guards, and what each level and range reaches.

#include <set>

#include "sim/kernel/clock.h"
#include "tests/support/controllerTest.h"

using testing::ContainsRegex;

namespace {

using Lbas = std::vector<uint32_t>;

const std::string kRule = std::string(63, '*') + "\n";
// The refusal of fsPrintEntireDatabase, which does not name the task. The other two commands
// answer with busyIn().
const std::string kBusy = "fsPrint is already running use fsPrintStop to stop\n";

// The last lines of a print. They come after failures and stops as well, so a test can match them
// with EndsWith to show that the print was ended in an orderly way.
std::string ending(int status, int seconds = 0) {
    return kRule +
           text("fsPrint complete, status: %d\nElapsed Time: %d seconds\n", status, seconds) +
           kRule;
}

// A print that runs in the shell's own task is reported as task 0.
std::string busyIn(unsigned task) {
    return text("fsPrint is already running in task:0x%x, use fsPrintStop to stop\n", task);
}

// The stop is left out.
Lbas from(uint32_t start, uint32_t stop) {
    Lbas lbas;
    for (uint32_t lba = start; lba < stop; ++lba) {
        lbas.push_back(lba);
    }
    return lbas;
}

// The message for an end that brings no description with it: an interrupt from the shell or an
// exception not derived from a known type.
const std::string kCutShort =
    "\nError: The print was cut short, by Ctrl-C or by an unknown exception\n";

class Print : public ControllerTest {
protected:
    // In kSmallArray.
    const Lbas kFreed = {7, 12, 17, 22, 27};
    // The LBA after the last directory block, 93, and so the first that has not been in use. Here
    // an LBA is the block number plus 7, for the super block and six root blocks: LastBlockNum 87
    // gives 94.
    static constexpr uint32_t kNextLba = 94;

    // Runs the print in the shell's own task, so it has ended when this returns. It takes its
    // level and range from the globals; -1 for both ends means no range.
    int print(int level, int start = -1, int stop = -1) {
        shell(text("g_PrintLevel = %d; g_PrintStartLba = %d; g_PrintStopLba = %d", level, start,
                   stop));
        return valueOf("fsPrintTask");
    }

    // The LBAs that were dumped as that kind, in order.
    Lbas dumped(const std::string& kind) const {
        const std::string heading = "\nDBM Block: " + kind + "\n";
        Lbas lbas;
        for (size_t at = shown.find(heading); at != std::string::npos;
             at = shown.find(heading, at + 1)) {
            // Takes the number that follows the 11 characters of the label. In base 16 std::stoul
            // accepts the 0x prefix and stops at the comma; it throws if a heading comes without
            // an LBA.
            const std::string lba = shown.substr(shown.find("sstor lba: ", at) + 11, 10);
            lbas.push_back(uint32_t(std::stoul(lba, nullptr, 16)));
        }
        return lbas;
    }

    // Shows that a print has left nothing behind: its claim and both pointers are zero, and a new
    // print gets in. The status of that print is left open, because the host may still lack what
    // the test took away.
    void expectIdle() {
        EXPECT_EQ(shell("g_fsPrintTaskID; g_ROFS; g_RootDir"),
                  "value = 0 = 0x0\nvalue = 0 = 0x0\nvalue = 0 = 0x0\n");
        // The hooks of the test would otherwise strike the new print too.
        clearHooks();
        EXPECT_THAT(shell("fsPrint"), HasSubstr("fsPrint complete"));
    }
};

TEST_F(Print, DumpsAndShowsTheSuperBlock) {
    // The bytes on both sides of the printable range, in the last row of the block. 0x20 to 0x7e
    // are shown as characters, while 0x1f, 0x7f and anything above become dots.
    image.setBytes({0, 496}, "\x1f ~\x7f\x80\xff");
    // One block is dumped, so the print takes 125 ticks. At 60 ticks a second that is cut to the 2
    // seconds expected at the end.
    watch(Service::HexDump, [](const Call&) { sim::advanceClock(125); });
    EXPECT_EQ(valueOf("fsPrintTask"), 0);
    EXPECT_THAT(shown, StartsWith(kRule + " Persistent FileSystem Print\n Version: 1.1\n Date: "));
    EXPECT_THAT(shown,
                ContainsRegex(" Date: [01][0-9]/[0-3][0-9]/2[0-9]{3} [0-2][0-9]:[0-5][0-9]\n"));
    // The super block has neither a record number nor a block number, so both are shown as
    // 0xffffffff. The bytes beside the block number are its value shifted left by 12 bits, in
    // little-endian order: 0xfffff000 gives 00 f0 ff ff.
    EXPECT_THAT(
        shown,
        HasSubstr(kRule +
                  "\nDBM Block: SUPER\n"
                  "record number: 0xffffffff (ff ff ff ff)\n"
                  "sstor lba: 0x0, dbm block: 0xffffffff (00 f0 ff ff)\n"
                  "0000: 43 4f 4e 46 49 47 44 42 30 30 30 31 03 00 00 00  CONFIGDB0001....\n"));
    EXPECT_EQ(countOf(shown, "0: 00 00 00 00"), 27U) << "no line is left out";
    // FSSize is the sum of the parts: 1 super block, 3 x 2 root blocks, 10 directory blocks and
    // 640 record blocks make 657.
    EXPECT_THAT(shown,
                EndsWith("01f0: 1f 20 7e 7f 80 ff 00 00 00 00 00 00 00 00 00 00  . ~.............\n"
                         "\nSuperBlock:\nCONFIGDB:0001 - Valid\n"
                         "\tNumRoots = 3, BlocksPerRoot = 2\n"
                         "\tNumDirBlockPointers = 10, NumDirBlocks = 10\n"
                         "\tDirEntrySize = 8, NumDirEntriesPerBlk = 64\n"
                         "\tNumRecBlocks = 640, BlocksPerRecord = 1\n"
                         "\tFSSize = 657, BlockSize = 512\n" +
                         ending(0, 2)));
}

TEST_F(Print, ShowsOddSuperBlockFieldsAndTheCurrentRoot) {
    // Little-endian, so the name now reads ABC and ends with a zero byte. It is padded on the left
    // to the eight characters of a full name.
    image.setSuperField(super::Name, 0x00434241);
    // The signs of the fields differ. This one prints as a negative number and so does the 16-bit
    // ControllerID, whereas the timestamp 0xFFFFFFFE stays positive.
    image.setSuperField(super::NumDirBlockPointers, 0x80000000);
    image.setRootBytes(root::Timestamp, littleEndian(0xFFFFFFFE));
    image.setRootBytes(root::ControllerID, "\xFF\xFF");
    // Changes only what the running host holds, not the image.
    controller().fileSystem.m_SuperBlock->m_Validity = 2;

    EXPECT_EQ(print(1), 0);
    EXPECT_THAT(shown, AllOf(HasSubstr("\n     ABC:0001 - Not Valid\n"),
                             HasSubstr("NumDirBlockPointers = -2147483648,")));
    // Ten directory pointers, eight to a line. Blocks 0x55 and 0x56 are the directory blocks at
    // LBAs 92 and 93, and ffffff marks a pointer that is not in use.
    EXPECT_THAT(shown, EndsWith("\nCurrent Root Directory:\nsstor lba: 0x3\n"
                                "\tSequence: 1, Timestamp: 4294967294, ControllerID: -1, \n" +
                                text("\tLastRecNum: 89, LastBlockNum: 87, CRC: %u\n",
                                     image.word(image.rootImage())) +
                                "000055 000056 ffffff ffffff ffffff ffffff ffffff ffffff \n"
                                "ffffff ffffff \n" +
                                ending(0)));
}

TEST_F(Print, EachLevelAddsItsBlocks) {
    const size_t before = image.fingerprint();
    // What level 5 reaches beyond level 4: the freed blocks and the whole rest of the file system,
    // up to LBA 656.
    Lbas allUnreached = from(kNextLba, 657);
    allUnreached.insert(allUnreached.begin(), kFreed.begin(), kFreed.end());
    for (const int level : {0, 1, 2, 3, 4, 5, -1}) {
        SCOPED_TRACE(level);
        // The level is compared as unsigned, so -1 is the highest of all and prints as much as
        // level 5.
        const auto reach = unsigned(level);
        EXPECT_EQ(print(level), 0);
        EXPECT_EQ(dumped("SUPER"), Lbas{0});
        EXPECT_EQ(dumped("ROOT"), reach >= 1 ? from(1, 7) : Lbas());
        EXPECT_EQ(dumped("DIRECTORY"), reach >= 2 ? from(92, 94) : Lbas());
        // Leaves are only counted here. They are printed by record number, which is not the order
        // of their LBAs.
        EXPECT_EQ(dumped("LEAF").size(), reach >= 3 ? 80U : 0U);
        EXPECT_EQ(dumped("UNALLOCATED"), reach >= 5 ? allUnreached : reach == 4 ? kFreed : Lbas());
    }
    // Taken from the last pass, level -1. Directory block 0x56 starts with record 0x40, as a
    // directory block holds 64 entries. Its bytes show the shift again: 0x56 becomes 0x56000, or
    // 00 60 05 00.
    EXPECT_THAT(shown, AllOf(HasSubstr("DIRECTORY\nrecord number: 0x40 (40 00 00 00)\n"
                                       "sstor lba: 0x5d, dbm block: 0x56 (00 60 05 00)\n"),
                             HasSubstr("LEAF\nrecord number: 0x4e (4e 00 00 00)\n"
                                       "sstor lba: 0x8, dbm block: 0x1 (00 10 00 00)\n"),
                             HasSubstr("UNALLOCATED\nrecord number: 0xffffffff (ff ff ff ff)\n"
                                       "sstor lba: 0x7, dbm block: 0x0 (00 00 00 00)\n")));
    EXPECT_EQ(image.fingerprint(), before);
}

TEST_F(Print, LevelFourCoversTheWindowBeforeTheNextAllocationAndWarnsOfAWrap) {
    // Block 20 is at LBA 27, or 0x1b, and so the next to be allocated lies below the largest
    // allocated LBA, 0x5d. That is what the print takes for a wrap.
    image.setRootBytes(root::LastBlockNum, bigEndian24(20));
    // The window reaches 15 blocks back from there, from LBA 12 up to 27.
    shell("g_PrintUnallocBlkNum = 15");
    EXPECT_EQ(print(4), 0);
    const std::string stars = std::string(65, '*') + "\n";
    EXPECT_THAT(shown,
                HasSubstr("\n" + stars +
                          "Warn: Most likely the database has wrapped and there is no\n"
                          "guarantee that the unallocated printed that this level are the\n"
                          "ones of most interest.  Blocks allocated in increasing order but\n"
                          "can be freed throughout the database at anytime.\n\n"
                          "  Next to be allocated sstor LBA: 0x1b\n"
                          "  Largest allocated sstor LBA: 0x5d\n\n" +
                          stars + "\n" + kRule +
                          "Printing unallocated blocks, sstorLba: 0xc  stopLba: 0x1b\n" + kRule));
    // LBA 27 was freed too but is not printed, because the window leaves out its end.
    EXPECT_THAT(dumped("UNALLOCATED"), ElementsAre(12, 17, 22));
}

TEST_F(Print, KeepsToTheRange) {
    // The stop counts as part of the range for root blocks and leaves, but not for unallocated
    // ones: 3 to 5 prints root block 5 and 6 to 8 prints leaf 8, while 11 to 17 leaves out the
    // freed LBA 17. A stop below the start prints nothing.
    const struct {
        int start;
        int stop;
        Lbas root;
        Lbas leaves;
        Lbas unallocated;
    } cases[] = {
        {3, 5, {3, 4, 5}, {}, {}},  // wholly inside the root area
        {6, 8, {6}, {8}, {7}},     {11, 17, {}, {11, 13, 14, 15, 16}, {12}},
        {5, 2, {}, {}, {}},        {690, 692, {}, {}, {690, 691}},  // beyond FSSize
    };
    for (const auto& [start, stop, root, leaves, unallocated] : cases) {
        SCOPED_TRACE(start);
        EXPECT_EQ(print(5, start, stop), 0);
        // With a range, the decoded super block is left out, and the current root is shown only if
        // the range touches the root area.
        EXPECT_THAT(shown, Not(HasSubstr("SuperBlock:")));
        EXPECT_EQ(countOf(shown, "Current Root Directory:"), root.empty() ? 0U : 1U);
        EXPECT_EQ(dumped("ROOT"), root);
        EXPECT_THAT(dumped("LEAF"), testing::UnorderedElementsAreArray(leaves));
        EXPECT_EQ(dumped("UNALLOCATED"), unallocated);
    }
    print(1, 5, -1);
    EXPECT_EQ(dumped("ROOT"), from(1, 7)) << "one end alone is no range";
}

TEST_F(Print, EntireDatabaseComesInThreeWindowsThatShareTheirEnds) {
    format({.drives = 1, .records = 0});
    // Makes a record point at LBA 0xE000, the border between the first two windows. As a leaf it
    // is printed by both, since leaves include the stop; as an unallocated block the first window
    // would leave it out.
    image.setWord(image.directoryEntry(100), 0xE000 - 99);
    shell("g_PrintLevel = 3");
    const Lbas expected[] = {{0, 0xE000}, {0xE000, 0x1AFFF}, {0x1B000, 0x27FFF}};
    for (size_t window = 0; window < 3; ++window) {
        std::set<uint32_t> read;
        // A set, so its first and last elements are the lowest and highest LBA read.
        watch(Service::ReadUncached, [&](const Call& call) { read.insert(uint32_t(call.lba)); });
        EXPECT_EQ(valueOf(text("fsPrintEntireDatabase %zu > /dev/null", window + 1)), 0);
        EXPECT_EQ(Lbas({*read.begin(), *read.rbegin()}), expected[window]);
        // As many different LBAs as the span is wide, so there is no gap inside a window.
        EXPECT_EQ(read.size(), *read.rbegin() - *read.begin() + 1);
        clearHooks();
    }
    for (const int wrong : {0, 4}) {
        // The stop is set to 9 before each refused call, to see what becomes of it.
        EXPECT_EQ(valueOf(text("g_PrintStopLba = 9; fsPrintEntireDatabase %d", wrong)), -1);
        EXPECT_THAT(shown, EndsWith("The part to print wasn't correct, should be 1-3\n"));
    }
    // The command prints at a level of its own, but the caller's level must be back afterwards.
    EXPECT_EQ(valueOf("g_PrintLevel"), 3);
    // The AND of two numbers is -1 only if both are. So the range is reset even when the command
    // refused its argument.
    EXPECT_EQ(valueOf("g_PrintStartLba") & valueOf("g_PrintStopLba"), -1);
}

TEST_F(Print, ReportsWhatItCannotReadAndGoesOn) {
    // Block 0xFF00FF is 16711935 in the messages, and 7 more gives the LBA 0xff0106.
    image.setRootEntry(0, 0xFF00FF);
    // Three kinds of failure in one print: a read that returns an error, a block that does not
    // exist and a read that throws. Each costs its own block and the final status, and the print
    // goes on with the next.
    intercept(Service::ReadUncached, [](const Call& call) {
        return call.lba == 0 ? Outcome::Fail : call.lba == 93 ? Outcome::Throw : Outcome::Proceed;
    });
    EXPECT_EQ(print(3), -1);
    // The decoded super block still follows, as it comes from the host's memory and not from the
    // failed read.
    EXPECT_THAT(shown, HasSubstr("\nError: SSTOR returned error: 5 reading block (sstroLba 0x0)\n"
                                 "SuperBlock:\n"));
    EXPECT_THAT(shown,
                HasSubstr("\nError: SSTOR returned error: 5 reading block (sstroLba 0xff0106)\n"
                          "\nError: Caught directory block 16711935 cannot be read reading Block "
                          "(sstorLba: 0xff0106)\n"
                          "\nError: Caught injected fault reading Block (sstorLba: 0x5d)\n"
                          "\nDBM Block: LEAF\n"));
    EXPECT_THAT(shown, EndsWith(ending(-1)));
}

TEST_F(Print, StillDumpsEveryBlockAtLevelFiveWithoutARoot) {
    inject(Service::OpenRoot, Outcome::Throw);
    EXPECT_EQ(print(4), -1);
    EXPECT_THAT(shown, EndsWith("\nError: Caught injected fault reading Root (sstorLba 0x7)\n" +
                                ending(-1)));
    EXPECT_EQ(print(5, 90, 95), -1);
    EXPECT_THAT(shown, HasSubstr("reading Root (sstorLba 0xffffffff)\n"));
    // Without a root there is no telling which blocks are in use, so the directory blocks at 92
    // and 93 are dumped as unallocated as well.
    EXPECT_EQ(dumped("UNALLOCATED"), from(90, 95));
}

TEST_F(Print, FailsWhenTheHostLacksWhatItNeeds) {
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { dbm::RWFileSystem::m_Instance = nullptr; },
         "Error: ROFileSystem not available or not initialized\n"},
        {[&] { controller().fileSystem.m_Device = nullptr; },
         "Error: Sstor Device not available or not initialized\n"},
        {[&] { controller().fileSystem.m_SuperBlock = nullptr; },
         "................\n\nError: An error occured reading the SuperBlock, cannot continue\n"},
        {[&] {
             // Has to wait until the root is opened, so that the host and the super block part
             // still see the right number of roots.
             watch(Service::OpenRoot,
                   [&](const Call&) { controller().fileSystem.m_SuperBlock->NumRoots = 0; });
         },
         "\nError: Caught NumRoots is 0 reading Root (sstorLba 0x7)\n"},
        {[&] { inject(Service::OpenTransaction, Outcome::Throw); },
         "\nError: Caught injected fault\n"},
        {[&] { inject(Service::HexDump, Outcome::ThrowForeign); }, kCutShort},
    };
    for (const auto& [withdraw, error] : cases) {
        shutDown();
        controller();
        withdraw();
        EXPECT_EQ(print(1), -1);
        EXPECT_THAT(shown, EndsWith(error + ending(-1)));
        // The claim must be given up on each of these ways out, or no print could start again
        // before a reboot.
        expectIdle();
    }
    // Both come from the first case: one from its own print, one from the print that expectIdle()
    // starts.
    EXPECT_EQ(countOf(errors(), "ASSERT: m_Instance != 0"), 2U);
}

TEST_F(Print, StopsAfterTheBlockInHand) {
    // One LBA from each pass: root, directory, leaf and unallocated. Each pass has its own loop
    // and must notice the stop for itself.
    for (const uint32_t lba : {2U, 92U, 8U, 12U}) {
        SCOPED_TRACE(lba);
        uint64_t last = 0;
        clearHooks();
        watch(Service::ReadUncached, [&](const Call& call) {
            last = call.lba;
            if (call.lba == lba) {
                callDirectly("fsPrintStop");
            }
        });
        // Level -1 reaches all passes without the warning and its wait. A print that was stopped
        // on request still reports status 0.
        EXPECT_THAT(shell("fsPrint -1"), EndsWith(ending(0)));
        EXPECT_EQ(last, lba);
    }
}

TEST_F(Print, WarnsAndWaitsTenSecondsAboveLevelOne) {
    const std::string stars = std::string(59, '*') + "\n";
    // Level 9 gets the same text as level 3, so there is no upper limit on the level.
    for (const auto& [level, time] :
         {std::pair{2, "an hour"}, {3, "12 hours"}, {4, "an hour"}, {9, "12 hours"}}) {
        EXPECT_THAT(
            shell(text("fsPrint %d", level)),
            StartsWith(stars + "\nWARNING:\n" +
                       text("Running this command at level %d can take over %s\n", level, time) +
                       "to complete.  It also produces a lot of shell output.\n"
                       "\nThe command will be started in the background in 10 seconds, use\n"
                       "<ctr-c> to abort before that time if this is not what you want.\n"
                       "\nAfter the background task has started, it can be stopped by running\n"
                       "'fsPrintStop'\n"
                       "\nThis command holds the Trans lock, and is very likely to cause\n"
                       "an Ancient I/O or other problems if host I/O is running\n" +
                       stars + "fsPrint started in background, task:0x"));
    }
    // Here -1 is compared as a signed number: it prints as much as level 5 but gets no warning.
    for (const char* line : {"fsPrint 1", "fsPrint -1"}) {
        EXPECT_THAT(shell(line), StartsWith("fsPrint started in background"));
    }
    // One wait of 10 seconds for each of the four levels above 1, and none for 1 and -1.
    EXPECT_EQ(delays, Lbas(4, 10000));
}

TEST_F(Print, EndsOnCtrlCWithoutBlamingTheDatabase) {
    watch(Service::HexDump, [](const Call&) { sim::setInterrupt(true); });
    // The print runs in the shell's own task, so the interrupt passes through it to the shell once
    // it has cleaned up.
    EXPECT_THROW(print(1), sim::Interrupted);
    sim::setInterrupt(false);
    // An empty line fetches the output that the interrupted command had no chance to return.
    EXPECT_THAT(shell(""), HasSubstr(kCutShort + ending(-1)));
    expectIdle();
}

TEST_F(Print, LeavesNoGuardAfterCtrlCOrAFailedSpawnOrAQuickTask) {
    // Ctrl-C comes during the warning's wait, before there is a task. The second command on the
    // line must not run either.
    watch(Service::Delay, [](const Call&) { sim::setInterrupt(true); });
    clockStandsStill = true;
    EXPECT_THROW(shell("fsPrint 5; fsPrint 1"), sim::Interrupted);
    sim::setInterrupt(false);
    EXPECT_THAT(shell(""), Not(HasSubstr("started in background")));
    // The level is stored after the wait, so a command that was aborted there has not changed it.
    EXPECT_EQ(valueOf("g_PrintLevel"), 0);
    expectIdle();

    // The claim is made before the task exists, so a failed spawn has to give it back.
    inject(Service::SpawnTask, Outcome::Fail);
    EXPECT_EQ(valueOf("fsPrint 1"), -1);
    EXPECT_EQ(shown, "Error: Failed to start background task\n");
    expectIdle();

    // Lets the print finish before the command that spawned it goes on. If that command then
    // recorded the task's id, the claim would stay with a task that is gone.
    watch(Service::TaskSpawned, [](const Call&) { sim::waitForTasks(); });
    EXPECT_THAT(shell("fsPrint"), HasSubstr(ending(0) + "fsPrint started in background"));
    expectIdle();
}

TEST_F(Print, RefusesEveryWayInWhileAnotherHoldsTheClaim) {
    const std::string output = shell("fsPrint 1; fsPrint; fsPrintTask; fsPrintEntireDatabase 1");
    // The first 0x in the output is the task id in the line about the start.
    const auto task = unsigned(std::stoul(output.substr(output.find("0x"), 10), nullptr, 16));
    const std::string refused = "value = -1 = 0xffffffff\n";
    EXPECT_THAT(output,
                HasSubstr(busyIn(task) + refused + busyIn(task) + refused + kBusy + refused));
    // Six root blocks are a single print at level 1, so none of the refused commands printed
    // anything.
    EXPECT_EQ(countOf(output, "DBM Block: ROOT"), 6U);

    // During a print in the shell's own task.
    watch(Service::OpenTransaction, [&](const Call&) {
        for (const char* command : {"fsPrint", "fsPrintTask", "fsPrintEntireDatabase"}) {
            // The claim also has to hold against calls from within a print. They ask for level 2,
            // and the print in progress must go on undisturbed.
            EXPECT_EQ(callDirectly(command, 2), -1);
        }
    });
    shown = shell("fsPrintTask");
    EXPECT_THAT(shown, StartsWith(busyIn(0) + busyIn(0) + kBusy));
    EXPECT_EQ(dumped("ROOT"), from(1, 7));
    expectIdle();

    // Another print starts during the warning's wait.
    watch(Service::Delay, [&](const Call&) { EXPECT_EQ(callDirectly("fsPrint", 1), 0); });
    shown = shell("fsPrint 3");
    EXPECT_THAT(shown, HasSubstr("use fsPrintStop to stop\n" + refused));
    EXPECT_EQ(dumped("ROOT"), from(1, 7));
    // The refused command must not have stored its level 3, which the running print would have
    // picked up.
    EXPECT_EQ(valueOf("g_PrintLevel"), 1);
    expectIdle();
}

TEST_F(Print, GivesItsUsage) {
    const std::string description =
        "\nDescription: Prints out blocks of the DBM fileSystem from disk.  Reads\n"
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
        "        fsPrintEntireDatabase 3 > fsPrint_p3.log\n";
    // A word that is no number brings the long text and status 0, and no print is started.
    // fsPrintUsage gives just the usage line.
    EXPECT_EQ(valueOf("fsPrint help"), 0);
    EXPECT_EQ(shown, "\nUsage: fsPrint [printLevel]\n" + description + "\n");
    EXPECT_EQ(shell("fsPrintUsage"), "Usage: fsPrint [printLevel]\nvalue = 0 = 0x0\n");
}

}  // namespace
