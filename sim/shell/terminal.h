// The prompt, and Ctrl-C.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sim {

// Gives the next line, or nothing at the end of the input.
using LineSource = std::function<std::optional<std::string>()>;

// Throws ShellError when the input cannot be read.
std::optional<std::string> readStandardInput();

// With editing and history where the build has them, and the output is a terminal too.
LineSource linesFromPrompt();

// Ctrl-C is held back from every thread, and looked for. A handler would be simpler, but returning
// from one under the x86 emulator leaves a thread with another's thread-local storage.
void holdBackCtrlC();  // before any other thread is made
void noticeCtrlC();    // sets the interrupt if it has been pressed

}  // namespace sim
