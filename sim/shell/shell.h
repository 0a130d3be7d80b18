#pragma once

#include <cstdint>
#include <string_view>

#include "sim/kernel/tasks.h"
#include "sim/shell/module.h"
#include "sim/shell/statement.h"

namespace sim {

// Runs statements against a module. The thread that makes it becomes the task "tShell0".
class Shell {
public:
    explicit Shell(const Module& module);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs a line up to its end or an `exit`; throws ShellError or Interrupted. The tasks that the
    // line has spawned begin when the caller gives way.
    void runLine(std::string_view line);

    // -1 after a call that did not return.
    int lastCallValue() const { return m_LastCallValue; }
    bool exitRequested() const { return m_ExitRequested; }

private:
    void run(const Statement& statement);
    Symbol resolve(const Statement& statement) const;
    int64_t evaluate(const Symbol& symbol, const Statement& statement);
    int call(const Symbol& symbol, const Statement& statement);

    const Module& m_Module;
    Task m_Task{"tShell0"};
    int m_LastCallValue = 0;
    bool m_ExitRequested = false;
};

}  // namespace sim
