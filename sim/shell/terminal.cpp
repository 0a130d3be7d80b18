#include "sim/shell/terminal.h"

#include <pthread.h>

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

namespace sim {
namespace {

constexpr const char* kPrompt = "-> ";

void maskCtrlC(int how) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(how, &signals, nullptr);
}

void catchCtrlC(int flags) {
    struct sigaction action {};
    action.sa_handler = [](int) { setInterrupt(true); };
    action.sa_flags = flags;
    sigaction(SIGINT, &action, nullptr);
}

std::optional<std::string> readLine() {
    std::string line;
    return std::getline(std::cin, line) ? std::optional(line) : std::nullopt;
}

#ifdef SIM_LINE_EDITING

class Prompt {
public:
    Prompt() {
        constexpr int kHistoryLines = 500;
        history(m_History.get(), &m_Event, H_SETSIZE, kHistoryLines);
        el_set(m_Editor.get(), EL_HIST, history, m_History.get());
        el_set(m_Editor.get(), EL_EDITOR, "emacs");
        el_set(m_Editor.get(), EL_PROMPT, promptText);
    }

    // Here alone Ctrl-C breaks into a system call, and so drops the line being typed.
    std::optional<std::string> read() {
        int length = 0;
        catchCtrlC(0);
        const char* line = el_gets(m_Editor.get(), &length);
        const bool dropped = length < 0 && errno == EINTR;
        catchCtrlC(SA_RESTART);
        if (line == nullptr) {
            writeConsole("\n");
            return dropped ? std::optional<std::string>("") : std::nullopt;
        }
        if (length > 1) {
            history(m_History.get(), &m_Event, H_ENTER, line);
        }
        return line;
    }

private:
    static const char* promptText(EditLine* /*editor*/) { return kPrompt; }

    std::unique_ptr<History, void (*)(History*)> m_History{history_init(), history_end};
    std::unique_ptr<EditLine, void (*)(EditLine*)> m_Editor{
        el_init("controller", stdin, stdout, stderr), el_end};
    HistEvent m_Event{};
};

#else

struct Prompt {
    static std::optional<std::string> read() {
        writeConsole(kPrompt);
        flushConsole();
        return readLine();
    }
};

#endif

}  // namespace

LineSource linesFromStandardInput() {
    return readLine;
}

LineSource linesFromPrompt() {
    std::setlocale(LC_CTYPE, "");
    return [prompt = std::make_shared<Prompt>()] { return prompt->read(); };
}

void holdBackCtrlC() {
    maskCtrlC(SIG_BLOCK);
}

void acceptCtrlC() {
    catchCtrlC(SA_RESTART);
    maskCtrlC(SIG_UNBLOCK);
}

}  // namespace sim
