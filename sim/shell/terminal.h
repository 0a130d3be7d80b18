// The prompt, and Ctrl-C.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sim {

// Gives the next line, or nothing at the end of the input.
using LineSource = std::function<std::optional<std::string>()>;

LineSource linesFromStandardInput();

// With editing and history where the build has them.
LineSource linesFromPrompt();

// Ctrl-C is for the shell's thread alone: hold it back while other threads are being made, which
// keep the mask that they start with, and accept it afterwards.
void holdBackCtrlC();
void acceptCtrlC();

}  // namespace sim
