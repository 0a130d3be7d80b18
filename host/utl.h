// Utilities: assertions, hex printers and exceptions.
#pragma once

#include <array>
#include <cstdint>
#include <new>

// Reports a failed assertion, from any context, and returns.
extern "C" void utlAssertTFL(const char* expression, const char* file, int line) noexcept;

namespace utl {

void utlHexPrt(const void* bytes, uint32_t count);
void utlHexDump(const void* data, uint32_t length);

template <class Base>
class DescriptiveException : public Base {
public:
    explicit DescriptiveException(const char* description) noexcept;
    const char* what() const noexcept override;

private:
    std::array<char, 128> m_Text;
};

extern template class DescriptiveException<std::bad_alloc>;

}  // namespace utl
