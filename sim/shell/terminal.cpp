/*
 * Reads lines for the shell and turns Ctrl-C into the interrupt that running code checks. Lines
 * come from an editor with history, or from plain standard input behind a printed prompt. SIGINT
 * normally stays blocked, so that a press remains pending until noticeCtrlC collects it. The
 * editor's read is the exception: there the signal is let through for as long as the read lasts,
 * and drops the line being typed.
 */
#include "sim/shell/terminal.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#ifdef SIM_LINE_EDITING
#include <histedit.h>
#endif

#include "sim/kernel/console.h"
#include "sim/kernel/tasks.h"
#include "sim/shell/statement.h"

namespace sim {
namespace {

constexpr const char* kPrompt = "-> ";

sigset_t ctrlC() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    return signals;
}

#ifdef SIM_LINE_EDITING

// While it lives, Ctrl-C breaks into the calling thread's system calls, and does nothing else.
struct BreakableRead {
    // The handler must be in place before the signal is unblocked, or a pending Ctrl-C would end
    // the process. It is set without SA_RESTART, so that a read fails with EINTR instead of going
    // on.
    BreakableRead() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigaction(SIGINT, &action, nullptr);
        const sigset_t signals = ctrlC();
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
    ~BreakableRead() { holdBackCtrlC(); }
};

class Prompt {
public:
    Prompt() {
        constexpr int kHistoryLines = 500;
        history(m_History.get(), &m_Event, H_SETSIZE, kHistoryLines);
        el_set(m_Editor.get(), EL_HIST, history, m_History.get());
        el_set(m_Editor.get(), EL_EDITOR, "emacs");
        el_set(m_Editor.get(), EL_PROMPT, promptText);
    }

    // Ctrl-C drops the line being typed.
    std::optional<std::string> read() {
        int length = 0;
        const BreakableRead breakable;
        const char* line = el_gets(m_Editor.get(), &length);
        // Taken before writeConsole can change errno. An interrupted read gives an empty line, so
        // the prompt goes on; the end of the input gives nothing.
        const bool dropped = length < 0 && errno == EINTR;
        if (line == nullptr) {
            writeConsole("\n");
            return dropped ? std::optional<std::string>("") : std::nullopt;
        }
        // The length includes the newline, so a line that is just Enter has length 1 and stays out
        // of the history.
        if (length > 1) {
            history(m_History.get(), &m_Event, H_ENTER, line);
        }
        return line;
    }

private:
    static const char* promptText(EditLine* /*editor*/) { return kPrompt; }

    // Declared before the editor, which uses it, and therefore destroyed after it.
    std::unique_ptr<History, void (*)(History*)> m_History{history_init(), history_end};
    std::unique_ptr<EditLine, void (*)(EditLine*)> m_Editor{
        el_init("controller", stdin, stdout, stderr), el_end};
    HistEvent m_Event{};
};

#endif

}  // namespace

std::optional<std::string> readStandardInput() {
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    // getline fails alike at the end of the input and on an error. The stdio flag tells them
    // apart, as long as cin stays synchronized with stdin.
    if (std::ferror(stdin) != 0) {
        throw ShellError("cannot read standard input");
    }
    return read ? std::optional(line) : std::nullopt;
}

LineSource linesFromPrompt() {
#ifdef SIM_LINE_EDITING
    if (isatty(STDOUT_FILENO) != 0) {
        std::setlocale(LC_CTYPE, "");
        // std::function needs something it can copy, and a Prompt cannot be copied. Sharing it
        // also keeps one history for all lines.
        return [prompt = std::make_shared<Prompt>()] { return prompt->read(); };
    }
#endif
    return [] {
        writeConsole(kPrompt);
        // The prompt does not end in a newline, so it is flushed to be seen before the read waits.
        flushConsole();
        return readStandardInput();
    };
}

// Applies to the calling thread, and is inherited by the threads it makes later.
void holdBackCtrlC() {
    const sigset_t signals = ctrlC();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void noticeCtrlC() {
    const sigset_t signals = ctrlC();
    const timespec atOnce{};
    // With no time to wait this merely polls, and takes the signal if it is pending. Several
    // presses between two looks count as one.
    if (sigtimedwait(&signals, nullptr, &atOnce) == SIGINT) {
        setInterrupt(true);
    }
}

}  // namespace sim
