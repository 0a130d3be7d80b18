// The controller as a program: its options, its input and its exit status.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "tests/support/controllerTest.h"

namespace fs = std::filesystem;

namespace {

// Runs the controller as a separate process and judges it by its exit status and by what it
// writes. In Program, run goes through the shell, which redirects the three standard streams; the
// tests then read out, err and the drive images left in the test's folder. Terminal puts the
// controller on a pseudo-terminal instead and alternates typing with waiting for a text. In both,
// a failed check or an interrupted script gives status 1, a refusal 2 and a requested panic 3.
class Program : public ControllerTest {
protected:
    // Runs in the test's folder, where "array" is the fixture's array. Returns the exit status.
    int run(const std::string& arguments, const std::string& program = CONTROLLER_COMMAND) {
        // The redirections stand before the arguments because the shell applies them from left to
        // right. One inside the arguments, such as "<script" or ">/dev/full", therefore replaces
        // the default.
        const std::string command = "cd " + folder.string() + " && mkdir -p tmp && TMPDIR=tmp " +
                                    program + " </dev/null >out 2>err " + arguments;
        const int status = std::system(command.c_str());
        // Each run overwrites both texts, so expectations about one run must come before the next.
        out = readFile(folder / "out");
        err = readFile(folder / "err");
        // Exit statuses lie between 0 and 255, so -1 cannot be mistaken for one. It stands for a
        // shell that did not end by exiting.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Goes through run, so out still holds whatever the refused command printed before it gave up.
    // The newline count keeps a complaint to a single line.
    void expectRefusal(const std::string& arguments, const std::string& complaint) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(run(arguments), 2);
        EXPECT_THAT(err, AllOf(StartsWith("controller: "), HasSubstr(complaint)));
        EXPECT_EQ(countOf(err, "\n"), 1U);
    }

    std::string out;
    std::string err;
};

TEST_F(Program, ChecksASampleArrayAndLeavesNothingBehind) {
    EXPECT_EQ(run("-c fileSysCheck -c getFileSysCheckResult"), 0);
    // Matching only the end leaves the measured time open.
    EXPECT_THAT(out, EndsWith(" seconds)\nFSC_PASSED\nvalue = 0 = 0x0\n"));
    EXPECT_EQ(err, "");
    // TMPDIR points here, so temporary files that the controller failed to remove would show up.
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

TEST_F(Program, CreatesAnArrayInTheDocumentedFormat) {
    ASSERT_EQ(run("--array new --create --drives 2 --records 129000 -c fileSysCheck "
                  "-c getFileSysCheckResult"),
              0);
    const ArrayImage created(folder / "new");
    // The expected bytes are spelled out instead of being taken from the super constants, so a
    // change in the order, width or byte order of the fields fails here.
    std::string superBlock = "CONFIGDB0001";
    for (const uint32_t field : {7U, 14U, 2048U, 2048U, 8U, 64U, 131072U, 1U, 133219U, 512U}) {
        superBlock += littleEndian(field);
    }
    EXPECT_EQ(created.bytes({0}, superBlock.size(), 1), superBlock);
    // Drives count from 0, so drive 2 would be a third one.
    EXPECT_FALSE(fs::exists(created.drive(2)));
}

TEST_F(Program, ReadsAScriptAndTellsTheOutcomeByItsExitStatus) {
    image.setRootEntry(9, 0xFF00FF);
    // The assignment after the failed check shows that a later statement does not clear the
    // outcome. The last line would be refused as an unknown name, so status 1 also proves that
    // exit ended the script.
    std::ofstream(folder / "script") << "fileSysCheck 1\ngetFileSysCheckResult\ng_MaxDepth = 0\n"
                                        "exit\nnonsense\n";
    EXPECT_EQ(run("--array array <script"), 1);
    EXPECT_THAT(out, HasSubstr("FSC_FAILED\n"));
    EXPECT_EQ(run("--array array --allow-panic <script"), 3);
    EXPECT_THAT(out, HasSubstr("FSC_FAILED\n"));
    EXPECT_THAT(err, HasSubstr("panic requested"));
    // The input is /dev/null here. The array is still damaged, but with no check run the status is
    // 0.
    EXPECT_EQ(run("--array array"), 0);

    // One -c may hold several lines. The comment ends at the line break, so the second statement
    // still runs.
    EXPECT_EQ(run("--array array -c 'fileSysCheck // x\ngetFileSysCheckResult'"), 1);
    EXPECT_THAT(out, HasSubstr("FSC_FAILED\n"));
    // With a -c given, standard input is left alone: the script that gave 1 above has no effect.
    EXPECT_EQ(run("--array array -c '' <script"), 0);
    EXPECT_EQ(run("--array array --allow-panic -c 'fileSysCheck 1' -c nonsense"), 3);
    // The complaint shows that the statement after the panic request still ran, yet 3 takes
    // precedence over the 2 of a refusal.
    EXPECT_EQ(run("--array array --allow-panic -c 'fileSysCheck 1; nonsense'"), 3);
    EXPECT_THAT(err, HasSubstr("unknown name nonsense"));
}

TEST_F(Program, NeverReadsACountAsOctal) {
    // Read as octal, 010 would be 8: there would be eight drive files, and the records would reach
    // only type 9.
    ASSERT_EQ(run("--array new --create --drives 010 --records 010"), 0);
    EXPECT_EQ(sim::findDriveFiles(folder / "new").size(), 10U);
    // One record each goes to the first ten types, 1 and 3 to 11.
    const ArrayImage created(folder / "new");
    EXPECT_EQ(created.word(created.record(11) + meta::RecordCount), 1U);
}

TEST_F(Program, RefusesBadInputInOneLineAndLosesNothing) {
    // Compared at the very end, so it covers all the refusals in between.
    const size_t before = image.fingerprint();
    fs::create_directory(folder / "junk");
    std::ofstream(folder / "junk/drive0.img") << std::string(1000, 'x');

    expectRefusal("--nonsense", "--nonsense");
    expectRefusal("--drives 2", "--create");
    expectRefusal("--create --drives 0", "--drives");
    expectRefusal("--array new --create --release 9.9", "unknown release 9.9");
    // Also shows that the refused --create just before did not leave a folder behind.
    expectRefusal("--array new", "cannot open the folder new");
    expectRefusal("--array tmp", "no drive files");
    expectRefusal("--array junk", "junk/drive0.img is not a drive");
    expectRefusal("--array array --create", "already holds drive files");
    expectRefusal("--array new --create --drives 1 --records 131072", "do not fit");
    EXPECT_TRUE(fs::is_empty(folder / "new"));
    // The shell can open a folder for input, but reading from it fails.
    expectRefusal("--array array <tmp", "cannot read");
    // /dev/full can be opened but fails each write, while >&- in the next case leaves the program
    // with no standard output at all.
    expectRefusal("--array array -c fileSysCheck >/dev/full", "cannot write");
    expectRefusal("--array array -c fileSysCheck >&-", "cannot write");
    expectRefusal("--array array -c 'fileSysCheck; nonsense' -c getFileSysCheckResult", "nonsense");
    // The output ends with the check's own last line, so the failed statement also kept the second
    // -c from running.
    EXPECT_THAT(out, EndsWith(" seconds)\n"));
    // Opens the array in the test's own process, which makes the next command find it in use. This
    // has to follow the cases that need to open the array.
    controller();
    expectRefusal("--array array", "already open");
    EXPECT_EQ(image.fingerprint(), before);
}

TEST_F(Program, KeepsOutADriveOfAnotherArray) {
    ASSERT_EQ(run("--array other --create --drives 3 --records 500 -c dbmRepairRoot"), 0);
    for (const uint32_t drive : {0U, 2U}) {
        // A fresh array in each round removes the foreign drive of the round before.
        format({.drives = 3, .records = 4});
        fs::copy_file(ArrayImage(folder / "other").drive(drive), image.drive(drive),
                      fs::copy_options::overwrite_existing);
        const size_t before = image.fingerprint();
        // The complaint names drive 0 and the first drive that differs from it. With drive 0
        // replaced that is drive 1, hence the max; with drive 2 replaced it is drive 2.
        expectRefusal("--array array -c dbmRepairRoot",
                      text("array/drive0.img and array/drive%u.img belong to different arrays",
                           std::max(drive, 1U)));
        EXPECT_EQ(image.fingerprint(), before);
    }
}

TEST_F(Program, OpensAnArrayOnlyWhenItsLabelsGoTogether) {
    // Each case writes one value into the labels of the listed drives; a null refusal means that
    // the array must open. An array id of 0 is accepted when all drives share it, and a world wide
    // name of 0 may occur twice, but a device number of 0 may not.
    const struct {
        label::Field field;
        uint64_t value;
        std::vector<uint32_t> drives;
        const char* refusal;
    } cases[] = {
        {label::ArrayId, 0, {0, 1, 2}, nullptr},
        {label::ArrayId, 0, {2}, "drive0.img and array/drive2.img belong to different arrays"},
        {label::ArrayId, 0, {0}, "drive0.img and array/drive1.img belong to different arrays"},
        {label::Devnum, 0, {1, 2}, "drive1.img and array/drive2.img have the same device number"},
        {label::Wwn, 7, {0, 2}, "drive0.img and array/drive2.img have the same world wide name"},
        {label::Wwn, 0, {0, 2}, nullptr},
    };
    for (const auto& [field, value, drives, refusal] : cases) {
        format();
        for (const uint32_t drive : drives) {
            image.setLabel(drive, field, value);
        }
        if (refusal != nullptr) {
            const size_t before = image.fingerprint();
            // The command is one that can write, so the fingerprint would reveal a repair made
            // before the labels were compared.
            expectRefusal("--array array -c dbmRepairRoot", refusal);
            EXPECT_EQ(image.fingerprint(), before);
        } else {
            EXPECT_EQ(run("--array array -c fileSysCheck -c getFileSysCheckResult"), 0) << err;
        }
    }
}

TEST_F(Program, ExchangesArraysWithTheNativeController) {
    const std::string mirrorCheck =
        " -c 'dbmEnableConsistencyCheck = 1' -c fileSysCheck -c getFileSysCheckResult";
    // Damage written by one controller must be found at the same index and repaired by the other,
    // after which the first must accept the result. The second half goes the opposite way.
    ASSERT_EQ(run("--array here --create -c 'dbmCorruptRoot 2000, 0xFF00FF'"), 0);
    EXPECT_EQ(run("--array here" + mirrorCheck, NATIVE_CONTROLLER), 1);
    EXPECT_THAT(out, HasSubstr("at index:2000"));
    EXPECT_EQ(run("--array here -c dbmRepairRoot", NATIVE_CONTROLLER), 0);
    EXPECT_EQ(run("--array here" + mirrorCheck), 0);

    ASSERT_EQ(run("--array there --create", NATIVE_CONTROLLER), 0);
    EXPECT_EQ(run("--array there" + mirrorCheck), 0);
}

// The controller on a terminal. Each step types something, and then waits for a text.
class Terminal : public ControllerTest {
protected:
    using Dialogue = std::vector<std::pair<std::string, std::string>>;

    // Returns the exit status.
    int converse(const std::string& arguments, const Dialogue& dialogue) {
        // With exec the controller takes over the shell's process, so the kill and waitpid below
        // reach the controller itself.
        const std::string command =
            "exec " CONTROLLER_COMMAND " --array " + (folder / "array").string() + " " + arguments;
        // Makes the new terminal the child's controlling terminal, which is what turns a typed
        // 0x03 into an interrupt.
        const pid_t child = forkpty(&m_Terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            // Reached only if execl fails. _exit keeps the forked copy of the test program from
            // running its exit handlers.
            _exit(127);
        }
        for (const auto& [typed, wanted] : dialogue) {
            EXPECT_EQ(write(m_Terminal, typed.data(), typed.size()), ssize_t(typed.size()));
            await(wanted);
        }
        // A failed ASSERT in await leaves only await. Without the kill, waitpid could wait forever
        // for a controller that is itself waiting for input.
        if (HasFailure()) {
            kill(child, SIGKILL);
        }
        int status = -1;
        waitpid(child, &status, 0);
        // Closed only after the child has ended, since closing it sooner would hang up the
        // terminal under the controller.
        close(m_Terminal);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void await(const std::string& wanted) {
        // Searches before reading, because an earlier chunk may already hold the text. An empty
        // text is found at once, so such a step only types.
        for (std::array<char, 256> chunk{}; m_Screen.find(wanted) == std::string::npos;) {
            // A lost Ctrl-C would otherwise leave both sides waiting for the other.
            pollfd output{m_Terminal, POLLIN, 0};
            ASSERT_EQ(poll(&output, 1, kPatienceMs), 1) << "waiting for " << wanted;
            const ssize_t count = read(m_Terminal, chunk.data(), chunk.size());
            ASSERT_GT(count, 0) << "waiting for " << wanted << " in " << m_Screen;
            m_Screen.append(chunk.data(), size_t(count));
        }
        // Drops everything up to the end of the match, so a later wait for the same prompt needs a
        // new one.
        m_Screen.erase(0, m_Screen.find(wanted) + wanted.size());
    }

    // Limits each wait for more output, not the whole dialogue.
    static constexpr int kPatienceMs = 120000;

    int m_Terminal = -1;
    std::string m_Screen;
};

TEST_F(Terminal, KeepsItsPromptThroughABadStatementAndCtrlC) {
    // Ctrl-C is sent only after fsPrint has begun to print, so that it interrupts a running
    // statement and not an idle prompt.
    const Dialogue dialogue = {
        {"", "-> "},
        {"nonsense\n", "unknown name"},
        {"", "-> "},
        {"fsPrint 5\n", "if host I/O is running"},
        {"\x03", "interrupted"},
        {"", "-> "},
        {"fsPrint\n", "fsPrint complete, status: 0"},
        {"exit\n", ""},
    };
    EXPECT_EQ(converse("", dialogue), 0);
}

TEST_F(Terminal, CtrlCEndsAScriptBeforeItsNextLineWrites) {
    const size_t before = image.fingerprint();
    const Dialogue dialogue = {{"", "if host I/O is running"}, {"\x03", "interrupted"}};
    // Interrupting the first command gives status 1, and the unchanged fingerprint shows that the
    // repair after it wrote nothing.
    EXPECT_EQ(converse("-c 'fsPrint 5' -c dbmRepairRoot", dialogue), 1);
    EXPECT_EQ(image.fingerprint(), before);
}

}  // namespace
