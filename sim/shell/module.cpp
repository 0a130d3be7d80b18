/*
 * Loads a module's shared object and builds the table of names through which its functions and
 * variables are reached. dlopen() maps and binds the file; ElfFile then reads the same file for
 * its dynamic symbols, because dlsym() can look up a name but not list them. Each defined symbol
 * is entered with a kind, its size and its address in the loaded copy. findRelease() chooses the
 * file to load.
 */
#include "sim/shell/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace sim {
namespace {

using Section = ElfW(Shdr);
using ElfSymbol = ElfW(Sym);

// Reads the tables of a file that the dynamic linker has already accepted.
class ElfFile {
public:
    explicit ElfFile(const fs::path& path) : m_File(path, std::ios::binary) {
        // A file that did not open throws right here, and a short read throws later, so read()
        // need not check.
        m_File.exceptions(std::ios::failbit);
        const auto header = read<ElfW(Ehdr)>(0, 1).front();
        sections = read<Section>(header.e_shoff, header.e_shnum);
        m_SectionNames = contents<char>(sections.at(header.e_shstrndx));
    }

    template <class T>
    std::vector<T> contents(const Section& section) {
        return read<T>(section.sh_offset, section.sh_size / sizeof(T));
    }

    // The view points into m_SectionNames and is good only while this object lives.
    std::string_view nameOf(const Section& section) const {
        return &m_SectionNames.at(section.sh_name);
    }

    std::vector<Section> sections;

private:
    template <class T>
    std::vector<T> read(size_t offset, size_t count) {
        std::vector<T> items(count);
        m_File.seekg(std::streamoff(offset));
        m_File.read(reinterpret_cast<char*>(items.data()), std::streamsize(count * sizeof(T)));
        return items;
    }

    std::ifstream m_File;
    std::vector<char> m_SectionNames;
};

// "_Z4namem" gives "name". Empty for a member, and for the tool chain's own symbols.
std::string bareName(const char* linkName) {
    if (!std::string_view(linkName).starts_with("_Z")) {
        return linkName[0] == '_' ? "" : linkName;
    }
    char* name = nullptr;
    // For "_Z4namem" this reads 4 and leaves `name` at "namem", of which four characters are kept.
    // After the "_Z" of a member comes a letter, so the length is 0 and the result empty.
    const size_t length = std::strtoul(linkName + 2, &name, 10);
    return std::string(name).substr(0, length);
}

Symbol::Kind kindOf(const ElfSymbol& symbol, std::string_view section) {
    // The ELF32 macros serve 64-bit symbols too, as both classes pack these fields alike.
    if (ELF32_ST_TYPE(symbol.st_info) == STT_FUNC) {
        // Protected visibility still exports a function, so it can serve as a mark while dlsym()
        // finds the address.
        return ELF32_ST_VISIBILITY(symbol.st_other) == STV_PROTECTED ? Symbol::Kind::Routine
                                                                     : Symbol::Kind::Command;
    }
    const bool writable = section == ".data" || section == ".bss";
    // Judged by section and size alone, so any four-byte variable there counts, whatever its type.
    return writable && symbol.st_size == sizeof(int32_t) ? Symbol::Kind::Setting
                                                         : Symbol::Kind::Variable;
}

}  // namespace

// RTLD_NOW makes an unresolved function fail the load, not a later call.
Module::Module(const fs::path& file)
    : m_Handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL), dlclose) {
    if (!m_Handle) {
        throw std::runtime_error(std::string("cannot load the module: ") + dlerror());
    }
    ElfFile elf(file);
    for (const Section& table : elf.sections) {
        if (table.sh_type != SHT_DYNSYM) {
            continue;
        }
        // A symbol table's sh_link is the index of the section that holds its names.
        const std::vector<char> names = elf.contents<char>(elf.sections.at(table.sh_link));
        for (const ElfSymbol& symbol : elf.contents<ElfSymbol>(table)) {
            const char* linkName = &names.at(symbol.st_name);
            const std::string name = bareName(linkName);
            // Indices from SHN_LORESERVE up are markers such as SHN_ABS, not sections, and at()
            // below would throw on them.
            const bool defined = symbol.st_shndx != SHN_UNDEF && symbol.st_shndx < SHN_LORESERVE;
            if (defined && !name.empty()) {
                // Overloads share a bare name, and the last one in the table stays.
                m_Symbols[name] = {kindOf(symbol, elf.nameOf(elf.sections.at(symbol.st_shndx))),
                                   dlsym(m_Handle.get(), linkName), symbol.st_size};
            }
        }
    }
}

fs::path findRelease(const std::string& release) {
    const std::string prefix = "fscheck-";
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    std::set<std::string> releases;
    for (const fs::path& file : fs::directory_iterator(folder)) {
        // stem() drops only the last extension, so "fscheck-1.2.so" gives the release "1.2".
        if (const std::string stem = file.stem();
            stem.starts_with(prefix) && file.extension() == ".so") {
            releases.insert(stem.substr(prefix.size()));
        }
    }
    // Only a name found in the folder becomes a path, so a release with slashes in it cannot lead
    // elsewhere.
    if (releases.contains(release)) {
        return folder / (prefix + release + ".so");
    }
    std::string message = "unknown release " + release + "; choose from:";
    for (const std::string& known : releases) {
        message += " " + known;
    }
    throw std::runtime_error(message);
}

}  // namespace sim
