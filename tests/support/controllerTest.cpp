#include "tests/support/controllerTest.h"

#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdlib>

#include "host/vki.h"
#include "sim/kernel/clock.h"
#include "sim/kernel/console.h"

namespace fs = std::filesystem;

namespace {

fs::path makeFolder() {
    std::string path = fs::temp_directory_path() / "fscheck-test-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    return path;
}

std::string drain(FILE* file) {
    std::string contents(size_t(std::ftell(file)), 0);
    std::rewind(file);
    contents.resize(std::fread(contents.data(), 1, contents.size(), file));
    std::rewind(file);
    return contents;
}

}  // namespace

std::string text(const char* format, ...) {
    std::array<char, 2000> buffer{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    return buffer.data();
}

size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

ControllerTest::ControllerTest() : folder(makeFolder()), image(folder / "array") {
    sim::attachConsole(m_Console, m_ErrorLog);
    sim::probe::setHook([this](const Call& call) { return dispatch(call); });
    bcmConfig.allowPanic = 0;
    format();
}

ControllerTest::~ControllerTest() {
    shutDown();
    EXPECT_EQ(errors(), "");
    sim::probe::setHook({});
    sim::attachConsole(stdout, stderr);
    std::fclose(m_Console);
    std::fclose(m_ErrorLog);
    fs::remove_all(folder);
}

void ControllerTest::format(const sim::ArrayPlan& plan) {
    shutDown();
    fs::remove_all(folder / "array");
    sim::formatArray(folder / "array", plan);
}

void ControllerTest::shutDown() {
    sim::waitForTasks();
    m_Controller.reset();
    clearHooks();
    EXPECT_EQ(sim::probe::stillHeld(), "");
}

sim::Controller& ControllerTest::controller() {
    if (!m_Controller) {
        m_Controller = std::make_unique<sim::Controller>(folder / "array",
                                                         sim::findRelease(release), completions);
    }
    return *m_Controller;
}

std::string ControllerTest::shell(const std::string& line) {
    controller().shell.runLine(line);
    sim::waitForTasks();
    EXPECT_EQ(sim::probe::stillHeld(), "") << "after " << line;
    return drain(m_Console);
}

int ControllerTest::valueOf(const std::string& line) {
    const std::string answer = "value = ";
    const std::string output = shell(line);
    const size_t at = output.rfind(answer);
    shown = output.substr(0, at);
    return std::stoi(output.substr(at + answer.size(), 20));
}

int ControllerTest::check(int arg) {
    const std::string suffix = release == "1.7" ? "_Vexmar " : " ";
    const std::string output = shell("fileSysCheck" + suffix + std::to_string(arg));
    const int result = valueOf("getFileSysCheckResult" + suffix + "1");
    shown = output.substr(output.find("Starting"));
    return result;
}

std::string ControllerTest::errors() {
    return drain(m_ErrorLog);
}

int ControllerTest::callDirectly(const std::string& command, int arg) {
    void* address = controller().module.symbols().at(command).address;
    return reinterpret_cast<int (*)(int, int)>(address)(arg, 0);
}

void ControllerTest::intercept(std::optional<Service> service,
                               std::function<Outcome(const Call&)> hook) {
    m_Hooks.emplace_back(service, std::move(hook));
}

void ControllerTest::watch(Service service, std::function<void(const Call&)> hook) {
    intercept(service, [hook = std::move(hook)](const Call& call) {
        hook(call);
        return Outcome::Proceed;
    });
}

void ControllerTest::inject(Service service, Outcome outcome, std::optional<uint32_t> number) {
    intercept(service, [=](const Call& call) {
        return number.value_or(call.number) == call.number ? outcome : Outcome::Proceed;
    });
}

void ControllerTest::clearHooks() {
    m_Hooks.clear();
}

Outcome ControllerTest::dispatch(const Call& call) {
    for (const auto& [service, hook] : m_Hooks) {
        if (service.value_or(call.service) == call.service) {
            if (const Outcome outcome = hook(call); outcome != Outcome::Proceed) {
                return outcome;
            }
        }
    }
    if (call.service == Service::Delay) {
        delays.push_back(call.number);
        sim::advanceClock(clockStandsStill ? 0 : uint64_t(call.number) * 60 / 1000);
    }
    return Outcome::Proceed;
}
