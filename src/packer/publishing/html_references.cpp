#include "packer/publishing/html_references.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "contract/text.h"
#include "html_named_references.h"

namespace packer::publishing::html {

namespace {

constexpr std::size_t longest_name() {
    std::size_t n = 0;
    for (const NamedReference& r : NAMED_REFERENCES) n = std::max(n, r.name.size());
    return n;
}
constexpr std::size_t MAX_NAME = longest_name();

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
std::uint32_t hex_value(char c) { return static_cast<std::uint32_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10); }

// A numeric reference to 0x80-0x9F names the character that windows-1252 puts there, where it
// has one.
constexpr char16_t WINDOWS_1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t numeric_value(std::uint32_t n) {
    if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
    if (n >= 0x80 && n <= 0x9F) return WINDOWS_1252[n - 0x80];
    return n;
}

// The longest name of the table that `text` begins with. The table is sorted by name, so the
// names that share a prefix are neighbours, the shortest first: each further character narrows
// the range.
const NamedReference* longest_match(std::string_view text) {
    const NamedReference* lo = std::begin(NAMED_REFERENCES);
    const NamedReference* hi = std::end(NAMED_REFERENCES);
    const NamedReference* best = nullptr;
    for (std::size_t k = 0; k < text.size() && k < MAX_NAME; ++k) {
        const char c = text[k];
        lo = std::partition_point(lo, hi, [&](const NamedReference& r) { return r.name.size() <= k || r.name[k] < c; });
        hi = std::partition_point(lo, hi, [&](const NamedReference& r) { return r.name[k] == c; });
        if (lo == hi) break;
        if (lo->name.size() == k + 1) best = lo;
    }
    return best;
}

}  // namespace

std::size_t append_reference(std::string_view text, bool in_attribute, std::string& out) {
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    if (at(1) == '#') {
        const bool hex = at(2) == 'x' || at(2) == 'X';
        const std::size_t first_digit = hex ? 3 : 2;
        std::size_t p = first_digit;
        std::uint32_t n = 0;
        for (; hex ? is_hex(at(p)) : is_digit(at(p)); ++p) {
            // Past the last code point the exact value no longer matters.
            n = std::min<std::uint32_t>(n * (hex ? 16 : 10) + hex_value(at(p)), 0x110000);
        }
        if (p == first_digit) {
            out.append(text.substr(0, p));
            return p;
        }
        if (at(p) == ';') ++p;
        contract::text::append_utf8(out, numeric_value(n));
        return p;
    }
    if (is_alnum(at(1))) {
        if (const NamedReference* match = longest_match(text.substr(1, MAX_NAME))) {
            const std::size_t after = 1 + match->name.size();
            const char next = at(after);
            // Query strings in links survive.
            if (in_attribute && match->name.back() != ';' && (next == '=' || is_alnum(next))) {
                out.append(text.substr(0, after));
            } else {
                out += match->replacement;
            }
            return after;
        }
    }
    out += '&';
    return 1;
}

}  // namespace packer::publishing::html
