// The module loader. All that the controller knows of a module comes from the module's file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace sim {

struct Symbol {
    enum class Kind {
        Command,   // a function that takes ints
        Routine,   // a function marked NOT_FOR_SHELL
        Setting,   // a writable 32-bit variable
        Variable,  // any other
    };

    Kind kind;
    void* address;
    size_t size;
};

// Loaded and bound while it lives. No thread may be inside the module when it is destroyed.
class Module {
public:
    // Throws an error that is fit to be shown to the user.
    explicit Module(const std::filesystem::path& file);

    // The module's own global names; a function with a typed name is under the bare one.
    const std::map<std::string, Symbol>& symbols() const { return m_Symbols; }

private:
    std::unique_ptr<void, int (*)(void*)> m_Handle;
    std::map<std::string, Symbol> m_Symbols;
};

// The file of that release beside the running program. Throws when there is none.
std::filesystem::path findRelease(const std::string& release);

}  // namespace sim
