// The hex printers and the other small routines that the module borrows.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/kernel.h"
#include "host/utl.h"
#include "sim/kernel/console.h"
#include "sim/kernel/probe.h"

namespace utl {
namespace {

// 0010: 00 08 00 00 08 00 00 00 40 00 00 00 00 00 02 00  ........@.......
constexpr uint32_t kBytesPerLine = 16;
constexpr uint32_t kHexColumn = 6;
// The text starts at column 6 + 3 * 16 + 1 = 55, one blank further than the spacing of the bytes
// alone would put it. With 16 characters and the newline, a line is 72 long.
constexpr uint32_t kTextColumn = kHexColumn + 3 * kBytesPerLine + 1;
constexpr uint32_t kLineLength = kTextColumn + kBytesPerLine + 1;

void putHex(char* out, uint8_t byte) {
    constexpr const char* kDigits = "0123456789abcdef";
    out[0] = kDigits[byte >> 4];
    out[1] = kDigits[byte & 0xF];
}

// The line arrives blank.
void putLine(char* line, uint32_t offset, const uint8_t* bytes, size_t count) {
    // Only the low 16 bits of the offset are shown, so the line at 0x10000 reads 0000 again.
    putHex(line, uint8_t(offset >> 8));
    putHex(line + 2, uint8_t(offset));
    line[4] = ':';
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        putHex(line + kHexColumn + 3 * i, byte);
        line[kTextColumn + i] = byte >= ' ' && byte <= '~' ? char(byte) : '.';
    }
    line[kLineLength - 1] = '\n';
}

}  // namespace

void utlHexPrt(const void* bytes, uint32_t count) {
    std::string text(3 * size_t(count), ' ');
    for (size_t i = 0; i < count; ++i) {
        putHex(&text[3 * i], static_cast<const uint8_t*>(bytes)[i]);
    }
    // Drops the blank after the last byte: two bytes fill 6 characters and print 5. For no bytes
    // the size wraps round to the largest value, and substr() still yields an empty text.
    sim::writeConsole(std::string_view(text).substr(0, text.size() - 1));
}

void utlHexDump(const void* data, uint32_t length) {
    sim::probe::mayThrow({sim::probe::Service::HexDump});
    // Rounds up, so 20 bytes take two lines. The second holds 4 bytes, and the blanks already in
    // place keep its text column aligned.
    const size_t lines = (length + kBytesPerLine - 1) / kBytesPerLine;
    std::string text(lines * kLineLength, ' ');
    for (uint32_t offset = 0; offset < length; offset += kBytesPerLine) {
        putLine(&text[size_t(offset / kBytesPerLine) * kLineLength], offset,
                static_cast<const uint8_t*>(data) + offset,
                std::min(kBytesPerLine, length - offset));
    }
    sim::writeConsole(text);
}

template <class Base>
DescriptiveException<Base>::DescriptiveException(const char* description) noexcept {
    // The limit keeps the closing bracket: at most 14 + 3 + 110 = 127 characters, and the
    // terminator.
    constexpr int kLongestDescription = 110;
    std::snprintf(m_Text.data(), m_Text.size(), "%s (%.*s)", "bad allocation", kLongestDescription,
                  description);
}

template <class Base>
const char* DescriptiveException<Base>::what() const noexcept {
    return m_Text.data();
}

// The members are defined here and not in the header, so other files can link only against this
// instance.
template class DescriptiveException<std::bad_alloc>;

}  // namespace utl

// The count comes before the value, the reverse of memset().
void bfill(char* buffer, int count, int value) noexcept {
    std::memset(buffer, value, size_t(count));
}
