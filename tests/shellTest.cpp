// The shell's language, and its tasks.

#include <fstream>

#include "tests/support/controllerTest.h"

namespace {

using Shell = ControllerTest;

TEST_F(Shell, UnderstandsEveryFormOfStatement) {
    // Numbers fill 32 bits, so 4294967295 and -1 are the same value. A leading zero does not mean
    // octal: 010 gives 10 + 7 = 17, where octal would give 15. getLBAFromBlockNum uses its first
    // argument and ignores the others, and exit drops what follows it on the line.
    const std::pair<const char*, const char*> cases[] = {
        {"g_MaxDepth", "value = 16 = 0x10\n"},
        {"g_MaxDepth=0X1f ; ; g_MaxDepth // ; nonsense", "value = 31 = 0x1f\nvalue = 31 = 0x1f\n"},
        {"g_MaxDepth = 4294967295", "value = -1 = 0xffffffff\n"},
        {"g_MaxDepth = -2147483648", "value = -2147483648 = 0x80000000\n"},
        {"getLBAFromBlockNum", "value = 7 = 0x7\n"},
        {"getLBAFromBlockNum()", "value = 7 = 0x7\n"},
        {"\tgetLBAFromBlockNum -2\r", "value = 5 = 0x5\n"},
        {"getLBAFromBlockNum 010 2 3 4 5 6 7 8 9 10", "value = 17 = 0x11\n"},
        {"getLBAFromBlockNum ( 0x10 , 2 )", "value = 23 = 0x17\n"},
        {"  // nothing", ""},
        {"exit; g_MaxDepth", ""},
    };
    for (const auto& [line, output] : cases) {
        EXPECT_EQ(shell(line), output) << line;
    }
}

TEST_F(Shell, RefusesABadStatementWithoutAnyEffect) {
    const std::string kept = folder / "kept";
    // This file must survive: a name has to be looked up before the redirection opens its target,
    // which would empty it.
    std::ofstream(kept) << "precious";
    const std::pair<std::string, const char*> cases[] = {
        {"noSuchName > " + kept, "unknown name noSuchName"},
        {"printf", "unknown name"},
        {"vxTicks = 1", "unknown name"},
        {"fileSysCheck = 1", "cannot be assigned"},
        {"fscResultNames = 1", "cannot be assigned"},
        {"fscResultNames", "not a number"},
        {"g_MaxDepth 5", "not a function"},
        {"printDuplicateBlockPointers", "cannot be called"},
        {"fileSysCheck(1", "malformed"},
        {"fileSysCheck 1)", "malformed"},
        {"fileSysCheck 1,", "malformed"},
        {"fileSysCheck ,1", "malformed"},
        {"fileSysCheck 2-1", "malformed"},
        {"fileSysCheck 1 2 3 4 5 6 7 8 9 10 11", "more than ten"},
        {"fileSysCheck >", "malformed"},
        {"g_MaxDepth = 0x100000000", "malformed"},
        {"g_MaxDepth = -2147483649", "malformed"},
        {"g_MaxDepth = 12x", "malformed"},
        {"g_MaxDepth = 1 2", "malformed"},
        {"g_MaxDepth =", "malformed"},
        {"= 1", "malformed"},
        {"g_MaxDepth = 1 > " + (folder / "no/such/folder").string(), "cannot write"},
        {"g_MaxDepth = 1 > " + image.drive(1).string(), "in use"},
    };
    const size_t before = image.fingerprint();
    for (const auto& [line, complaint] : cases) {
        EXPECT_THAT([&] { shell(line); },
                    testing::ThrowsMessage<sim::ShellError>(HasSubstr(complaint)))
            << line;
    }
    // Some refused lines assign 1 to g_MaxDepth and fail only at the file name, so the 16 shows
    // that the target is dealt with before the assignment is made.
    EXPECT_EQ(shell("g_MaxDepth; g_FileSysCheckResult"), "value = 16 = 0x10\nvalue = 3 = 0x3\n");
    EXPECT_EQ(readFile(kept), "precious");
    EXPECT_EQ(image.fingerprint(), before);
}

TEST_F(Shell, RedirectsItsOwnOutputButNotThatOfItsTasks) {
    const std::string log = folder / "log";
    // The redirection has to empty the old file: the pattern below must match the whole log, and
    // leftover x characters would break it.
    std::ofstream(log) << std::string(1000, 'x');
    EXPECT_THAT(shell("fileSysCheck > " + log), StartsWith("value = 0 = 0x0\nStarting"));
    EXPECT_THAT(readFile(log), testing::MatchesRegex("fileSysCheck started in task [0-9]+\n"));
    // /dev/full can be opened but refuses every write, so this covers an error that shows up only
    // when the output is written.
    EXPECT_THROW(shell("getFileSysCheckResult > /dev/full"), sim::ShellError);
}

TEST_F(Shell, SeesNoCommentInAFileName) {
    const std::pair<std::string, size_t> endings[] = {
        {"", 1}, {" // > x; nonsense", 1}, {";// x", 1}, {"; g_MaxDepth// x", 2}};
    for (const auto& [ending, statements] : endings) {
        // The folder is absolute, so the path has // at its start and again before log. Neither
        // begins a comment, while // after a blank, a semicolon or a statement does.
        const std::string line = "getFileSysCheckResult > /" + folder.string() + "//log" + ending;
        EXPECT_EQ(countOf(shell(line), "value = "), statements) << line;
        EXPECT_EQ(readFile(folder / "log"), "FSC_NOT_STARTED\n");
        std::filesystem::remove(folder / "log");
    }
}

TEST_F(Shell, HelpListsWhatCanBeTyped) {
    // printDuplicateBlockPointers is a known name that cannot be called, so the list leaves it
    // out.
    EXPECT_THAT(shell("help"),
                AllOf(HasSubstr(" fileSysCheck\n"), HasSubstr(" dbmFSCheckSetMaxIODepth\n"),
                      HasSubstr(" g_MaxLBAs\n"), Not(HasSubstr("printDuplicateBlockPointers"))));
}

TEST_F(Shell, SurvivesAnExceptionFromACommand) {
    inject(Service::OpenTransaction, Outcome::Throw);
    // The exception becomes a result of -1 and an error line, so it ends the command and not the
    // shell.
    EXPECT_EQ(valueOf("checkFileSystemStructures"), -1);
    EXPECT_EQ(errors(), "ERROR: checkFileSystemStructures ended by an exception: injected fault\n");
}

}  // namespace
