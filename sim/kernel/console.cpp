/*
 * Carries the text output of the simulated system. Ordinary printing goes to the calling thread's
 * redirection file if it has one, and otherwise to the console; errors, panics and failed
 * assertions go to the error log through logLine. A panic also raises a flag, which panicRequested
 * reports and attachConsole clears.
 */
#include "sim/kernel/console.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <string>

#include "host/utl.h"
#include "host/vki.h"
#include "sim/kernel/probe.h"

namespace sim {
namespace {

FILE* g_Console = stdout;
FILE* g_ErrorLog = stderr;
std::atomic<bool> g_PanicRequested;
thread_local FILE* t_Redirection;

FILE* taskOutput() {
    return t_Redirection != nullptr ? t_Redirection : g_Console;
}

}  // namespace

void attachConsole(FILE* console, FILE* errorLog) {
    g_Console = console;
    g_ErrorLog = errorLog;
    g_PanicRequested = false;
}

void writeConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), taskOutput());
}

bool flushConsole() {
    return std::fflush(g_Console) == 0 && std::ferror(g_Console) == 0;
}

// Not fprintf, which puts 8 KiB on the task's small stack when its file is unbuffered.
void logLine(std::string_view prefix, std::string_view text) {
    std::string line(prefix);
    // Cuts the text at its first line break, which keeps each entry to one line.
    line.append(text.substr(0, text.find('\n'))).push_back('\n');
    // Flushed first, so that earlier console output comes before this line when both end up in the
    // same place.
    flushConsole();
    std::fwrite(line.data(), 1, line.size(), g_ErrorLog);
    std::fflush(g_ErrorLog);
}

bool panicRequested() {
    return g_PanicRequested;
}

Redirection::Redirection(FILE* file) {
    t_Redirection = file;
}

Redirection::~Redirection() {
    // Goes back to the console, not to an outer redirection, so these objects must not be nested
    // on a thread.
    t_Redirection = nullptr;
}

}  // namespace sim

BcmConfig bcmConfig;

int _vkiPrintf(const char* format, ...) noexcept {
    sim::probe::notice({.service = sim::probe::Service::Print, .tag = format});
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vfprintf(sim::taskOutput(), format, arguments);
    va_end(arguments);
    return length;
}

void _vkiCmnErr(int level, const char* format, ...) noexcept {
    // Longer messages are cut to 255 characters.
    std::array<char, 256> text{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);

    if (level == kErrorLevelPanic) {
        sim::g_PanicRequested = true;
    }
    sim::logLine(level == kErrorLevelPanic ? "PANIC: " : "ERROR: ", text.data());
}

void utlAssertTFL(const char* expression, const char* file, int line) noexcept {
    sim::logLine("ASSERT: ",
                 std::string(expression) + ", file " + file + ", line " + std::to_string(line));
}
