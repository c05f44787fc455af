#include "contract/svg_values.h"

#include <algorithm>

#include "contract/svg.h"
#include "contract/text.h"

namespace images {

namespace {

bool is_value_char(char32_t cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        switch (c) {
            case '#': case '.': case ',': case '%': case '+': case '-': case '(': case ')':
                return true;
            default:
                break;
        }
    }
    return text::is_white_space(cp);
}

// Characters that an allowed value can hold and that are written as references: only white
// space that came from character references.
bool written_escaped(char c) {
    switch (c) {
        case '&': case '<': case '>': case '"': case '\r': case '\n': case '\t':
            return true;
        default:
            return false;
    }
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool match_svg_value(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return std::all_of(utf8.begin(), utf8.end(),
                           [](char c) { return is_value_char(static_cast<unsigned char>(c)); });
    }
    if (!text::is_utf8(utf8)) return false;
    const std::u32string cps = text::code_points(utf8);
    return std::all_of(cps.begin(), cps.end(), is_value_char);
}

namespace svg_values {

Value judge_value(std::string_view value) {
    if (!match_svg_value(value)) return Value::refused;
    // Every character is now ASCII or white space, so comparing ASCII letters is enough.
    for (std::size_t i = 0; i + 4 <= value.size(); ++i) {
        if (ascii_lower(value[i]) == 'u' && ascii_lower(value[i + 1]) == 'r' &&
            ascii_lower(value[i + 2]) == 'l' && value[i + 3] == '(') {
            return Value::refused;
        }
    }
    return std::any_of(value.begin(), value.end(), written_escaped) ? Value::escaped : Value::plain;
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

}  // namespace images
