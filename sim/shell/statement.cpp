/*
 * Splits a line into statements and parses each into a name with an assignment or arguments, and
 * perhaps an output file. Splitting must know about file names, because a // within one does not
 * start a comment. The parser works from left to right: it keeps a view of the text not yet read,
 * and each step takes its part off the front. Any mismatch throws a ShellError that quotes the
 * whole statement. The views point into the caller's line, which must outlive them.
 */
#include "sim/shell/statement.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "host/shell.h"

namespace sim {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kAfterFileName = " \t>;";

// For text of blanks alone the first search finds nothing and the whole prefix goes; the last one
// then gives npos + 1, which is 0, and so an empty view.
std::string_view trim(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

// Up to a ; or a comment. A // in a file name is part of the name.
std::string_view firstStatement(std::string_view line) {
    size_t end = 0;
    while (end < line.size() && line[end] != ';' && !line.substr(end).starts_with("//")) {
        // Jumps over the file name. In f > a//b // note the name starts at 4 and ends at 8, so the
        // // inside it is passed over and the one at 9 ends the statement. A name that runs to the
        // end of the line gives npos, which ends the loop and keeps everything.
        if (line[end++] == '>') {
            end = line.find_first_of(kAfterFileName, line.find_first_not_of(kBlanks, end));
        }
    }
    return line.substr(0, end);
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_Text(text), m_Rest(text) {}

    Statement parse() {
        Statement statement;
        statement.name = word();
        require(!statement.name.empty(), "it must begin with a name");
        // At most one of these forms applies. f leaves the arguments unset, whereas f() sets them
        // to an empty list, a difference that matters for variables.
        if (accept('=')) {
            statement.assigned = number();
        } else if (accept('(')) {
            statement.arguments = arguments();
            require(accept(')'), "a ) is missing");
        } else if (!atEndOfArguments()) {
            statement.arguments = arguments();
        }
        if (accept('>')) {
            statement.outputFile = fileName();
        }
        require(trim(m_Rest).empty(), "it goes on past its end");
        return statement;
    }

private:
    std::vector<int> arguments() {
        std::vector<int> values;
        while (!atEndOfArguments()) {
            // The comma is optional, so 1 2 equals 1, 2. After a comma a number must follow: f 1,
            // is refused by number.
            if (!values.empty()) {
                accept(',');
            }
            values.push_back(number());
        }
        require(values.size() <= kMaxArguments, "it has more than ten arguments");
        return values;
    }

    // Both the signed and the unsigned 32-bit range, so that 0xFFFFFFFF is -1.
    int number() {
        const bool negative = accept('-');
        std::string_view digits = word();
        if (digits == "help" && !negative) {
            return helpArgument();
        }
        // from_chars knows no 0x prefix, so it is cut off here. Without it the base is 10, even
        // for 010.
        const bool hex = digits.starts_with("0x") || digits.starts_with("0X");
        digits.remove_prefix(hex ? 2 : 0);
        uint32_t value = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, value, hex ? 16 : 10);
        // A minus allows values up to 0x80000000, the size of the lowest int. Trailing characters,
        // as in 12ab, and values beyond 32 bits are refused.
        require(error == std::errc() && stop == end && (!negative || value <= 0x80000000),
                "a 32-bit number was expected");
        // As commas are optional, 5-3 would otherwise pass as the two arguments 5 and -3. With a
        // blank, 5 -3 does mean that.
        require(m_Rest.empty() || m_Rest.front() != '-', "there is no arithmetic");
        return int(negative ? 0 - value : value);
    }

    std::string_view fileName() {
        m_Rest = trim(m_Rest);
        const std::string_view name = take(m_Rest.find_first_of(kAfterFileName));
        require(!name.empty(), "a file name must follow >");
        return name;
    }

    // May return an empty word, which the callers refuse. The parameter is an unsigned char
    // because isalnum is undefined for negative values.
    std::string_view word() {
        m_Rest = trim(m_Rest);
        const auto* end = std::find_if(m_Rest.begin(), m_Rest.end(), [](unsigned char c) {
            return std::isalnum(c) == 0 && c != '_';
        });
        return take(size_t(end - m_Rest.begin()));
    }

    std::string_view take(size_t count) {
        const std::string_view taken = m_Rest.substr(0, count);
        m_Rest.remove_prefix(taken.size());
        return taken;
    }

    bool accept(char wanted) {
        m_Rest = trim(m_Rest);
        // The call of take is there to consume the character; it cannot come back empty after the
        // match.
        return m_Rest.starts_with(wanted) && !take(1).empty();
    }

    bool atEndOfArguments() const {
        const std::string_view rest = trim(m_Rest);
        return rest.empty() || rest.front() == ')' || rest.front() == '>';
    }

    void require(bool condition, const char* otherwise) const {
        if (!condition) {
            throw ShellError("malformed statement '" + std::string(m_Text) + "': " + otherwise);
        }
    }

    std::string_view m_Text;
    std::string_view m_Rest;
};

}  // namespace

std::vector<std::string_view> splitLine(std::string_view line) {
    std::vector<std::string_view> statements;
    // Each round drops the ; at which the last one stopped. For a; ; b // c the rounds see a, a
    // blank and b, and the result is a and b; the rest starts with / and ends the loop.
    for (;; line.remove_prefix(1)) {
        const std::string_view text = firstStatement(line);
        if (!trim(text).empty()) {
            statements.push_back(trim(text));
        }
        line.remove_prefix(text.size());
        if (!line.starts_with(';')) {
            return statements;
        }
    }
}

Statement parseStatement(std::string_view text) {
    return Parser(text).parse();
}

}  // namespace sim
