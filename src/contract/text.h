#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Code-point level helpers over UTF-8 text, and the whole-text patterns of the contract.
namespace contract::text {

// Strict UTF-8 (RFC 3629): no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes);
// The first ill-formed byte of `bytes` described for a log ("invalid UTF-8: byte 0xff at position
// 2"), or nothing when all of it is strict UTF-8.
std::optional<std::string> utf8_fault(std::string_view bytes);

// Decodes the code point at utf8[i] and moves i past it; false, with i unchanged, on an ill-formed
// sequence.
bool next_code_point(std::string_view utf8, std::size_t& i, char32_t& cp);

// Decodes text already known to be valid UTF-8.
std::u32string code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view cps);
// Writes the 1 to 4 bytes of `cp` to `out` and returns their number.
std::size_t encode_utf8(char* out, char32_t cp);
void append_utf8(std::string& out, char32_t cp);

// The 29 white-space characters: general category Zs or bidirectional class WS, B or S.
bool is_white_space(char32_t cp);

// Number of code points of valid UTF-8 text.
std::size_t length(std::string_view utf8);

// The text without leading and trailing white space.
std::string_view strip(std::string_view utf8);

// The digit value of a Unicode decimal digit (general category Nd), else -1.
int digit_value(char32_t cp);

// A pattern is always tested against the whole text: a trailing line break fails.
struct Pattern {
    std::string_view source;
    bool (*test)(std::string_view utf8);
    bool matches(std::string_view utf8) const { return test(utf8); }
};

// A pattern off the hot path, matched by a regular expression (PCRE2, as Qt has it) against the
// whole text: the pattern is the code. Text that is not UTF-8 never matches. Thread-safe.
class Regex {
public:
    // `pattern` is matched against the whole text, with or without the anchors "^" and "$" around
    // it; `unicode` makes \d, \w and the like match beyond ASCII.
    explicit Regex(std::string_view pattern, bool unicode = false);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool matches(std::string_view utf8) const;

private:
    Regex(std::string_view pattern, bool unicode, int);

    struct Compiled;
    std::unique_ptr<const Compiled> compiled_;
};

// The patterns of the hot path are hand-written matchers; a test holds each against a Regex of
// its source.
bool match_package_id(std::string_view s);  // ^[a-z][a-z0-9-]*(?:\.[a-z][a-z0-9-]*)+$
bool match_slug(std::string_view s);        // ^[a-z][a-z0-9-]*$
bool match_version(std::string_view s);     // ^\d+\.\d+\.\d+$ with Unicode digits
bool match_key(std::string_view s);         // ^[a-z][a-zA-Z0-9]*$
bool match_icon_path(std::string_view s);   // ^icons/[a-z][a-z0-9-]*\.(?:svg|png)$

}  // namespace contract::text
