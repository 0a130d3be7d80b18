// The shell's language.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr size_t kMaxArguments = 10;

// A statement that cannot be run, or whose output was lost. The text is for the user.
struct ShellError : std::runtime_error {
    using runtime_error::runtime_error;
};

struct Statement {
    std::string name;
    std::optional<std::vector<int>> arguments;  // nothing for a bare name
    std::optional<int> assigned;
    std::string outputFile;  // empty for the console
};

// The statements of a line, without its comment and without empty ones.
std::vector<std::string_view> splitLine(std::string_view line);

Statement parseStatement(std::string_view text);

}  // namespace sim
