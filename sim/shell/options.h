#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/dbm/formatter.h"

namespace sim {

struct Options {
    std::optional<std::string> array;
    bool create = false;
    ArrayPlan plan;
    std::string release = "1.6";
    bool allowPanic = false;
    std::vector<std::string> lines;
};

// Nothing when the help was asked for, and has been printed. Throws for a bad option.
std::optional<Options> parseOptions(int argc, const char* const* argv);

}  // namespace sim
