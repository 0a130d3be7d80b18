// The console and the error log. Any thread may print.
#pragma once

#include <cstdio>
#include <string_view>

namespace sim {

// They are stdout and stderr until this is called. It also forgets an earlier panic request.
void attachConsole(FILE* console, FILE* errorLog);

// Goes where the calling task's _vkiPrintf goes.
void writeConsole(std::string_view text);

// False once anything meant for the console has been lost.
bool flushConsole();

// One line, after all that the console has been given so far.
void logLine(std::string_view prefix, std::string_view text);

bool panicRequested();

// Sends the calling task's console output to a file while it lives.
class Redirection {
public:
    explicit Redirection(FILE* file);
    ~Redirection();
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;
};

}  // namespace sim
