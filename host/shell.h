// The target shell. It calls a module's global functions with ints, 0 for each one left out, and
// reads and assigns its global variables whole, at any moment.
#pragma once

#include <cstdint>

// Marks a global function that takes objects or belongs inside a running command. It is exported
// like any other, but the shell refuses to call it.
#define NOT_FOR_SHELL [[gnu::visibility("protected")]]

extern "C" int help();

// What a command receives when the user types `help` as its argument.
inline int helpArgument() {
    return static_cast<int>(reinterpret_cast<intptr_t>(&help));
}
