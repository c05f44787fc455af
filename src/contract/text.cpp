/*
 * Decodes, encodes and matches UTF-8 text. A single decoder, next_code_point, carries code_points,
 * utf8_fault, strip and match_version, which pass it a byte index that moves only on success. The
 * hand-written matchers walk the text once from the front and never backtrack; those for ids,
 * slugs and icon paths share segment. Regex instead compiles its pattern once on construction and
 * leaves the matching to Qt. Apart from that compiled pattern, no state is kept between calls.
 */
#include "contract/text.h"

#include <QByteArrayView>
#include <QChar>
#include <QRegularExpression>
#include <QString>

#include <stdexcept>

namespace contract::text {

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One segment [a-z][a-z0-9-]* starting at i; returns the position after it, or npos.
std::size_t segment(std::string_view s, std::size_t i) {
    if (i >= s.size() || !is_lower(s[i])) return std::string_view::npos;
    ++i;
    while (i < s.size() && (is_lower(s[i]) || is_ascii_digit(s[i]) || s[i] == '-')) ++i;
    return i;
}

}  // namespace

// The caller must ensure i < s.size(), since the first byte is read unchecked. On failure cp may
// already hold partial bits, so only the return value tells whether it counts. Example: E2 82 AC
// starts with 0x2, becomes 0x82 after the second byte and 0x20AC after the third.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 are left out because they could only start overlong forms of ASCII, and leads
    // above F4 because they would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone can't rule out every overlong form: E0 80 AF has the right shape but
    // decodes to 0x2F, below the 0x800 that needs three bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

bool is_utf8(std::string_view bytes) {
    return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
}

std::optional<std::string> utf8_fault(std::string_view bytes) {
    if (is_utf8(bytes)) return std::nullopt;
    std::size_t at = 0;
    char32_t cp;
    // Stops at the lead byte of the broken sequence, not at the byte that breaks it: for 'a'
    // followed by a truncated E2 82, the report names 0xe2 at position 1, counted from zero.
    while (at < bytes.size() && next_code_point(bytes, at, cp)) {}
    static constexpr char hex[] = "0123456789abcdef";
    const auto b = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
    return std::string("invalid UTF-8: byte 0x") + hex[b >> 4] + hex[b & 0xF] + " at position " + std::to_string(at);
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    char32_t cp;
    while (i < utf8.size()) {
        // An ill-formed sequence costs one byte per replacement character, which keeps the loop
        // advancing; a lone E2 82 yields two U+FFFD.
        if (!next_code_point(utf8, i, cp)) {
            cp = 0xFFFD;
            ++i;
        }
        out.push_back(cp);
    }
    return out;
}

// The caller provides room for four bytes; nothing is terminated with a zero. The value itself is
// not checked, so it has to be a valid code point already.
std::size_t encode_utf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, encode_utf8(bytes, cp));
}

std::string to_utf8(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
}

bool is_white_space(char32_t cp) {
    // Besides the space and the usual tab to carriage return, the separators 0x1C to 0x1F count as
    // white space.
    if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
    if (cp < 0x85) return false;
    switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::size_t length(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) {
        // Continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
        // points without decoding them.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// The result is a view into the argument and lives no longer than its text. Ill-formed bytes at
// either end stop the stripping and stay in the result.
std::string_view strip(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        std::size_t next = begin;
        char32_t cp;
        if (!next_code_point(utf8, next, cp) || !is_white_space(cp)) break;
        begin = next;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        char32_t cp;
        // The decoded character must end exactly at end. In "a", space, stray 0x80, the step back
        // lands on the space, which decodes but leaves the stray byte over, so nothing is cut.
        if (!next_code_point(utf8, next, cp) || next != end || !is_white_space(cp)) break;
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

int digit_value(char32_t cp) {
    if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
    if (cp < 0x80 || cp > 0x10FFFF) return -1;
    if (QChar::category(cp) != QChar::Number_DecimalDigit) return -1;
    return QChar::digitValue(cp);
}

bool match_package_id(std::string_view s) {
    std::size_t i = segment(s, 0);
    int dots = 0;
    // Each segment stops at the first character it can't take, which must then be a dot. "a." and
    // "a..b" fail because the segment after a dot is empty and gives npos, which never equals the
    // size.
    while (i != std::string_view::npos && i < s.size()) {
        if (s[i] != '.') return false;
        i = segment(s, i + 1);
        ++dots;
    }
    return i == s.size() && dots >= 1;
}

bool match_slug(std::string_view s) { return segment(s, 0) == s.size(); }

bool match_version(std::string_view s) {
    std::size_t i = 0;
    for (int group = 0; group < 3; ++group) {
        if (group > 0) {
            if (i >= s.size() || s[i] != '.') return false;
            ++i;
        }
        // Digits are counted by code point, so a digit of several bytes counts once. Leading zeros
        // and groups of any length pass; "1.2" fails when the third group finds no dot.
        std::size_t digits = 0;
        while (i < s.size()) {
            std::size_t next = i;
            char32_t cp;
            if (!next_code_point(s, next, cp) || digit_value(cp) < 0) break;
            i = next;
            ++digits;
        }
        if (digits == 0) return false;
    }
    return i == s.size();
}

bool match_key(std::string_view s) {
    if (s.empty() || !is_lower(s[0])) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (!is_lower(s[i]) && !is_upper(s[i]) && !is_ascii_digit(s[i])) return false;
    }
    return true;
}

bool match_icon_path(std::string_view s) {
    constexpr std::string_view folder = "icons/";
    if (!s.starts_with(folder)) return false;
    const std::size_t end = segment(s, folder.size());
    // Needed before substr, which throws when given npos.
    if (end == std::string_view::npos) return false;
    // A segment holds no dot or slash, so the remainder must be the extension alone:
    // "icons/a.b.svg" leaves ".b.svg" and fails.
    const std::string_view ext = s.substr(end);
    return ext == ".svg" || ext == ".png";
}

struct Regex::Compiled {
    QRegularExpression expression;
};

namespace {

// Removes the outer anchors because anchoredPattern adds its own around the whole pattern. A final
// "\$" is a literal dollar sign and stays.
std::string_view unanchored(std::string_view pattern) {
    if (pattern.starts_with('^')) pattern.remove_prefix(1);
    if (pattern.ends_with('$') && !pattern.ends_with("\\$")) pattern.remove_suffix(1);
    return pattern;
}

}  // namespace

Regex::Regex(std::string_view source, bool unicode) : Regex(unanchored(source), unicode, 0) {}

// The unnamed int only tells this constructor apart from the public one, which passes the pattern
// on without its anchors.
Regex::Regex(std::string_view pattern, bool unicode, int)
    : compiled_(std::make_unique<const Compiled>(Compiled{QRegularExpression(
          QRegularExpression::anchoredPattern(
              QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()))),
          unicode ? QRegularExpression::UseUnicodePropertiesOption : QRegularExpression::NoPatternOption)})) {
    if (!compiled_->expression.isValid()) throw std::logic_error("invalid pattern: " + std::string(pattern));
}

// Defined here, where Compiled is complete, as unique_ptr needs the full type to delete it.
Regex::~Regex() = default;

bool Regex::matches(std::string_view utf8) const {
    // fromUtf8 would turn ill-formed bytes into U+FFFD, which a pattern could then match.
    if (!is_utf8(utf8)) return false;
    return compiled_->expression.match(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).hasMatch();
}

}  // namespace contract::text
