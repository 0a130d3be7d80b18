// The fixture: the real module in the real stand-in, on drive files in a folder of its own.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/dbm/formatter.h"
#include "sim/kernel/probe.h"
#include "sim/shell/controller.h"
#include "tests/support/arrayImage.h"

using sim::probe::Call;
using sim::probe::Outcome;
using sim::probe::Service;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

enum { FSC_PASSED, FSC_FAILED, FSC_IN_PROGRESS, FSC_NOT_STARTED };

// DBM block 0 lies at LBA 7 and the current root at LBAs 3 and 4. Root entries 0 and 1 are in use,
// NumRecBlocks is 640, the repair's bound 650 and FSSize 657. Types 1, 3, 4, 5 have a record each.
inline constexpr sim::Geometry kSmall{
    .roots = 3, .blocksPerRoot = 2, .directoryBlocks = 10, .regionBlocks = 700};
inline constexpr sim::ArrayPlan kSmallArray{.drives = 3, .records = 4, .geometry = kSmall};

[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...);
size_t countOf(const std::string& haystack, const std::string& needle);

class ControllerTest : public testing::Test {
protected:
    // Starts with kSmallArray, and boots at the first use.
    ControllerTest();
    // Nothing may still be held, and nothing may be in the error log that the test has not read.
    ~ControllerTest() override;

    // Replaces the array. Like every shutdown, it unloads the module and drops the test's hooks.
    void format(const sim::ArrayPlan& plan = kSmallArray);
    void shutDown();
    sim::Controller& controller();

    // Runs a line and its tasks to their end, and returns what the console has shown meanwhile.
    std::string shell(const std::string& line);
    // The value of the line's last statement. What was shown before it goes to `shown`.
    int valueOf(const std::string& line);
    // Runs fileSysCheck and returns its result. What its task has shown goes to `shown`.
    int check(int arg = 0);
    // Takes what is in the error log.
    std::string errors();
    // For a hook: calls a command in the hook's own task.
    int callDirectly(const std::string& command, int arg = 0);

    // Without a service: every call.
    void intercept(std::optional<Service> service, std::function<Outcome(const Call&)> hook);
    void watch(Service service, std::function<void(const Call&)> hook);
    // Every call of the service, or those with that number.
    void inject(Service service, Outcome outcome, std::optional<uint32_t> number = {});
    void clearHooks();

    std::filesystem::path folder;
    ArrayImage image;
    std::string release = "1.6";
    // More threads than the controller uses. Which of a drive's findings comes first is certain
    // only with one drive thread.
    sim::CompletionPlan completions{sim::CompletionPlan::Schedule2Task, 2};
    std::string shown;
    // Each _vkiDelay, in milliseconds. The clock jumps over it, unless it stands still.
    std::vector<uint32_t> delays;
    bool clockStandsStill = false;

private:
    Outcome dispatch(const Call& call);

    FILE* m_Console = std::tmpfile();
    FILE* m_ErrorLog = std::tmpfile();
    std::vector<std::pair<std::optional<Service>, sim::probe::Hook>> m_Hooks;
    std::unique_ptr<sim::Controller> m_Controller;
};
