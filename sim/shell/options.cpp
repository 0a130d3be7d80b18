/*
 * Fills an Options from the command line through CLI11, which writes straight into the fields, so
 * that a field keeps its default when its option is absent.
 */
#include "sim/shell/options.h"

#include <CLI/CLI.hpp>

#include "sim/kernel/console.h"

namespace sim {
namespace {

// CLI11 would read 010 as octal.
std::string withoutLeadingZeros(std::string number) {
    // With no digit at all, first is the size, where a string reads as a null character, and the
    // loop does not start. -010 becomes -10, while a lone 0 and 0x10 stay as they are, since no
    // digit follows their 0.
    const size_t first = std::min(number.find_first_of("0123456789"), number.size());
    while (number[first] == '0' && number[first + 1] >= '0' && number[first + 1] <= '9') {
        number.erase(first, 1);
    }
    return number;
}

}  // namespace

std::optional<Options> parseOptions(int argc, const char* const* argv) {
    constexpr int kMaxDrives = 2000;

    Options options;
    CLI::App app("A stand-in storage controller that loads the fscheck module.", "controller");
    app.add_option("--array", options.array, "The array's folder (default: a temporary sample)")
        ->type_name("DIR");
    CLI::Option* create = app.add_flag("--create", options.create, "Format a new array");
    // CLI11 runs a transform ahead of the checks, so Range already sees the number without its
    // zeros.
    app.add_option("--drives", options.plan.drives, "Drives of the new array (default: 4)")
        ->transform(withoutLeadingZeros)
        ->check(CLI::Range(1, kMaxDrives))
        ->needs(create);
    app.add_option("--records", options.plan.records, "Its data records (default: 2000)")
        ->transform(withoutLeadingZeros)
        ->check(CLI::Range(0, INT32_MAX).description(""))
        ->needs(create);
    app.add_option("--release", options.release, "The module's release (default: 1.6)");
    app.add_flag("--allow-panic", options.allowPanic, "Let a failed check request a panic");
    // Each -c takes one argument and no more: -c a -c b gives two lines, and a word after them is
    // not taken for a third.
    app.add_option("-c", options.lines, "Run this line instead of reading input; may be repeated")
        ->type_name("LINE")
        ->allow_extra_args(false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        writeConsole(app.help());
        return std::nullopt;
    }
    return options;
}

}  // namespace sim
