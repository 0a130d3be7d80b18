/*
 * Runs the statements of a line one after another and prints the value of each. A statement is
 * parsed, matched with a symbol of the module, and then either called as a function or read or
 * assigned as a variable. Whatever can be refused from the symbol alone is refused before an
 * output file is opened. Output goes to such a file only while the statement is evaluated; its
 * value is printed afterwards. An error or an interrupt leaves as an exception and drops the rest
 * of the line, but an exception out of a called function is logged and the line goes on.
 */
#include "sim/shell/shell.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

#include "host/shell.h"
#include "host/vki.h"
#include "sim/kernel/console.h"

namespace sim {
namespace {

using Kind = Symbol::Kind;
using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Arguments travel as longs, which suits parameters of 32 bits and of a machine word alike.
using Command = int (*)(long, long, long, long, long, long, long, long, long, long);

// The help function takes no arguments and is called like the module's own, so it finds the module
// here. This holds for one Shell at a time: a second would replace the pointer, and the first to
// go would clear it.
const Module* g_ModuleForHelp;

[[noreturn]] void throwCannotWrite(const std::string& path, const char* reason) {
    throw ShellError("cannot write " + path + ": " + reason);
}

// Empties the file only once it is known not to be a drive of an open array, which is locked.
File openOutput(const std::string& path) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    File file(descriptor >= 0 ? fdopen(descriptor, "w") : nullptr, std::fclose);
    struct stat status {};
    if (!file || fstat(descriptor, &status) != 0) {
        throwCannotWrite(path, std::strerror(errno));
    }
    // Devices and pipes have no old content to remove, and are neither locked nor emptied.
    if (S_ISREG(status.st_mode)) {
        // Only a lock held elsewhere counts as being in use; a file system that cannot lock does
        // not prevent the output.
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            throwCannotWrite(path, "it is in use");
        }
        if (ftruncate(descriptor, 0) != 0) {
            throwCannotWrite(path, std::strerror(errno));
        }
    }
    return file;
}

// The stream's error flag tells of writes that failed earlier, and fclose of those still in the
// buffer. The flag must be read first, since the stream is gone after fclose; release keeps the
// deleter from closing it again.
void closeOutput(File file, const std::string& path) {
    const bool lost = std::ferror(file.get()) != 0;
    if (std::fclose(file.release()) != 0 || lost) {
        throwCannotWrite(path, "output was lost");
    }
}

bool isNumber(const Symbol& symbol) {
    return symbol.size == sizeof(int32_t) || symbol.size == sizeof(void*);
}

// A value that fits 32 bits is shown with 32 bits of hex: -1 gives 0xffffffff, not sixteen digits.
// A larger one, such as an address, is shown whole.
void answer(int64_t value) {
    const bool narrow = value == int32_t(value);
    _vkiPrintf("value = %" PRId64 " = 0x%" PRIx64 "\n", value,
               narrow ? uint32_t(value) : uint64_t(value));
}

void list(const char* heading, Kind kind) {
    _vkiPrintf("%s\n", heading);
    for (const auto& [name, symbol] : g_ModuleForHelp->symbols()) {
        if (symbol.kind == kind) {
            _vkiPrintf("    %s\n", name.c_str());
        }
    }
}

}  // namespace

// The module is kept by reference and must outlive the shell.
Shell::Shell(const Module& module) : m_Module(module) {
    m_Task.interruptible = true;
    m_Task.adoptThisThread();
    g_ModuleForHelp = &module;
}

Shell::~Shell() {
    g_ModuleForHelp = nullptr;
}

// Each statement is parsed when its turn comes, so those ahead of a malformed one have already
// run. The check after the loop reports an interrupt that came during the last statement.
void Shell::runLine(std::string_view line) {
    for (const std::string_view text : splitLine(line)) {
        if (text == "exit") {
            m_ExitRequested = true;
            return;
        }
        throwIfInterrupted();
        run(parseStatement(text));
    }
    throwIfInterrupted();
}

void Shell::run(const Statement& statement) {
    const Symbol symbol = resolve(statement);
    if (statement.outputFile.empty()) {
        return answer(evaluate(symbol, statement));
    }
    File file = openOutput(statement.outputFile);
    // The lambda ends the Redirection before the file is closed and before the value is printed.
    const int64_t value = [&] {
        const Redirection redirection(file.get());
        return evaluate(symbol, statement);
    }();
    closeOutput(std::move(file), statement.outputFile);
    answer(value);
}

// Also makes sure that the statement suits the symbol, so that a bad one has no effect at all.
Symbol Shell::resolve(const Statement& statement) const {
    const std::string& name = statement.name;
    const auto found = m_Module.symbols().find(name);
    if (found == m_Module.symbols().end() && name != "help") {
        throw ShellError("unknown name " + name + "; help lists what the module offers");
    }
    // The shell's own help wins over a symbol of that name. Its size of 0 does no harm, because
    // sizes are checked for variables only.
    const Symbol symbol =
        name == "help" ? Symbol{Kind::Command, reinterpret_cast<void*>(&help), 0} : found->second;
    if (statement.assigned && symbol.kind != Kind::Setting) {
        throw ShellError(name + " cannot be assigned: it is not a writable 32-bit variable");
    }
    if (symbol.kind == Kind::Routine) {
        throw ShellError(name + " is internal to the module, and cannot be called from the shell");
    }
    // Empty brackets count as arguments too, so x() is refused for a variable, while a bare name
    // is accepted for both.
    if (symbol.kind != Kind::Command && statement.arguments) {
        throw ShellError(name + " is not a function");
    }
    if (symbol.kind != Kind::Command && !isNumber(symbol)) {
        throw ShellError(name + " is not a number");
    }
    return symbol;
}

int64_t Shell::evaluate(const Symbol& symbol, const Statement& statement) {
    if (symbol.kind == Kind::Command) {
        return call(symbol, statement);
    }
    // An assignment is looked at in the 32-bit branch only, so Kind::Setting must be kept for
    // variables of that size.
    if (symbol.size != sizeof(int32_t)) {
        return std::atomic_ref(*static_cast<intptr_t*>(symbol.address));
    }
    const std::atomic_ref variable(*static_cast<int32_t*>(symbol.address));
    // Assigning yields the value just stored, so x = 5 answers 5 without a second read.
    return statement.assigned ? variable = *statement.assigned : variable.load();
}

// All ten arguments are passed however many the function takes: f 1, 2 passes 1, 2 and eight
// zeros. The copy fits because the parser allows no more than kMaxArguments.
int Shell::call(const Symbol& symbol, const Statement& statement) {
    std::array<long, kMaxArguments> arguments{};
    if (statement.arguments) {
        std::copy(statement.arguments->begin(), statement.arguments->end(), arguments.begin());
    }
    // Set ahead of the call, so that it stays -1 if the call throws.
    m_LastCallValue = -1;
    try {
        m_LastCallValue = std::apply(reinterpret_cast<Command>(symbol.address), arguments);
    } catch (const Interrupted&) {
        throw;
    } catch (...) {
        logLine("ERROR: ", statement.name + " ended by " + describeException());
    }
    return m_LastCallValue;
}

}  // namespace sim

// Needs a living Shell, which provides the module. Symbols of other kinds are left out.
int help() {
    sim::list("Functions, called as  name 1, 2", sim::Kind::Command);
    sim::list("Variables, read as  name  and assigned as  name = 5", sim::Kind::Setting);
    _vkiPrintf("Add  > file  to send the output to a file.  exit  leaves.\n");
    return 0;
}
