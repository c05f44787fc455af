#include "contract/svg_values.h"

#include <algorithm>
#include <array>

#include "contract/svg.h"
#include "contract/text.h"

namespace contract::images {

namespace {

// The characters of SVG_VALUE: ASCII letters, digits, "#.,%+-()" and white space.
bool is_value_char(char32_t cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        switch (c) {
        case '#':
        case '.':
        case ',':
        case '%':
        case '+':
        case '-':
        case '(':
        case ')': return true;
        default: break;
        }
    }
    return text::is_white_space(cp);
}

// Characters that an allowed value can hold and that are written as references: only white
// space that came from character references.
bool written_escaped(char c) {
    switch (c) {
    case '&':
    case '<':
    case '>':
    case '"':
    case '\r':
    case '\n':
    case '\t': return true;
    default: return false;
    }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What each ASCII character is to the value rule, so that a walk over a value looks each byte up
// once: most of an image's bytes are attribute values.
enum CharClass : unsigned char { REFUSED, ALLOWED, OPENING, ESCAPED };
const std::array<CharClass, 0x80> ASCII_CLASS = [] {
    std::array<CharClass, 0x80> table{};
    for (char32_t c = 0; c < 0x80; ++c) {
        if (!is_value_char(c)) continue;
        table[c] = c == '(' ? OPENING : written_escaped(static_cast<char>(c)) ? ESCAPED : ALLOWED;
    }
    return table;
}();

// One walk over a value: whether it matches SVG_VALUE, and what the rest of the rule needs to know.
struct Scan {
    bool matches = true;
    bool parenthesis = false;
    bool escaped = false;
};

Scan scan(std::string_view utf8) {
    Scan result;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            const CharClass c = ASCII_CLASS[byte];
            ++i;
            if (c == ALLOWED) continue;  // nearly every byte of a value
            result.matches = c != REFUSED;
            result.parenthesis = result.parenthesis || c == OPENING;
            result.escaped = result.escaped || c == ESCAPED;
        } else {
            char32_t cp = 0;
            result.matches = text::next_code_point(utf8, i, cp) && text::is_white_space(cp);
        }
        if (!result.matches) break;
    }
    return result;
}

}  // namespace

bool match_svg_value(std::string_view utf8) { return scan(utf8).matches; }

namespace svg_values {

Value judge_value(std::string_view value) {
    const Scan found = scan(value);
    if (!found.matches) return Value::refused;
    if (found.parenthesis) {
        // Every character is now ASCII or white space, so comparing ASCII letters is enough.
        for (std::size_t i = 0; i + 4 <= value.size(); ++i) {
            if (ascii_lower(value[i]) == 'u' && ascii_lower(value[i + 1]) == 'r' && ascii_lower(value[i + 2]) == 'l' &&
                value[i + 3] == '(') {
                return Value::refused;
            }
        }
    }
    return found.escaped ? Value::escaped : Value::plain;
}

void append_attribute_escaped(std::string& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#09;"; break;
        default: out += c;
        }
    }
}

}  // namespace svg_values

}  // namespace contract::images
