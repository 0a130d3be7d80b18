// The controller: opens an array, loads the module and feeds its shell.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <system_error>

#include "host/vki.h"
#include "sim/kernel/clock.h"
#include "sim/kernel/console.h"
#include "sim/shell/controller.h"
#include "sim/shell/options.h"
#include "sim/shell/terminal.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

enum ExitStatus { kSuccess = 0, kLastCallFailed = 1, kBadInput = 2, kPanicked = 3 };

void complain(const char* text) {
    logLine("controller: ", text);
}

void prepareProcess() {
    // A lost reader or a full disk must show as a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // A closed standard stream would pass its number, and so its output, on to a drive file.
    for (int spare = 0; spare >= 0 && spare <= STDERR_FILENO;) {
        spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
}

class TemporaryFolder {
public:
    TemporaryFolder() : m_Path(fs::temp_directory_path() / "fscheck-XXXXXX") {
        if (mkdtemp(m_Path.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot create " + m_Path);
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(m_Path, ignored);
    }

    const std::string& path() const { return m_Path; }

private:
    std::string m_Path;
};

// The sample's folder goes as soon as its drives are open, so that no way of ending leaves it.
std::unique_ptr<Controller> boot(const Options& options) {
    const fs::path moduleFile = findRelease(options.release);
    std::optional<TemporaryFolder> sample;
    const fs::path folder = options.array ? *options.array : sample.emplace().path();
    if (sample || options.create) {
        formatArray(folder, options.plan);
    }
    bcmConfig.allowPanic = options.allowPanic ? 1 : 0;
    return std::make_unique<Controller>(folder, moduleFile);
}

// Nothing when `work` has run to its end. Otherwise the user has been told why not.
template <class Work>
std::optional<ExitStatus> attempt(const Work& work) {
    try {
        work();
        return std::nullopt;
    } catch (const ShellError& error) {
        complain(error.what());
        return kBadInput;
    } catch (const Interrupted&) {
        complain("interrupted");
        return kLastCallFailed;
    }
}

void runPrompt(Shell& shell) {
    const LineSource nextLine = linesFromPrompt();
    for (std::optional<std::string> line; !shell.exitRequested() && (line = nextLine());) {
        noticeCtrlC();
        setInterrupt(false);
        attempt([&] { shell.runLine(*line); });
        flushConsole();
        giveWay();
    }
}

// Ctrl-C ends a script, whose next line might well write to the array.
void runScript(Shell& shell, const LineSource& nextLine) {
    for (std::optional<std::string> line; !shell.exitRequested() && (line = nextLine());) {
        noticeCtrlC();
        shell.runLine(*line);
        waitForTasks();
        if (!flushConsole()) {
            throw ShellError("cannot write to standard output");
        }
    }
    noticeCtrlC();
    throwIfInterrupted();
}

// A text may hold several lines.
LineSource linesFrom(const std::vector<std::string>& texts) {
    const auto script = std::make_shared<std::stringstream>();
    for (const std::string& text : texts) {
        *script << text << '\n';
    }
    return [script] {
        std::string line;
        return std::getline(*script, line) ? std::optional(line) : std::nullopt;
    };
}

ExitStatus unlessPanicked(ExitStatus status) {
    return panicRequested() ? kPanicked : status;
}

ExitStatus runShell(Shell& shell, const std::vector<std::string>& lines) {
    const std::optional<ExitStatus> cutShort = attempt([&] {
        if (!lines.empty()) {
            runScript(shell, linesFrom(lines));
        } else if (isatty(STDIN_FILENO) != 0) {
            runPrompt(shell);
        } else {
            runScript(shell, readStandardInput);
        }
    });

    // A task cannot be unwound from outside, so Ctrl-C here is like pulling the plug.
    setInterrupt(false);
    if (const std::optional<ExitStatus> status = attempt(waitForTasks)) {
        std::_Exit(unlessPanicked(*status));
    }
    const ExitStatus byLastCall = shell.lastCallValue() == 0 ? kSuccess : kLastCallFailed;
    return unlessPanicked(cutShort.value_or(byLastCall));
}

}  // namespace
}  // namespace sim

int main(int argc, char** argv) {
    try {
        sim::prepareProcess();
        const std::optional<sim::Options> options = sim::parseOptions(argc, argv);
        if (!options) {
            return sim::kSuccess;
        }
        sim::holdBackCtrlC();
        const std::unique_ptr<sim::Controller> controller = sim::boot(*options);
        const sim::Ticker ticker(sim::noticeCtrlC);
        return sim::runShell(controller->shell, options->lines);
    } catch (const std::exception& error) {
        sim::complain(error.what());
        return sim::kBadInput;
    }
}
