#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "contract/errors.h"
#include "contract/json.h"
#include "contract/text.h"

// A strict single-pass JSON reader that builds the value directly from the byte buffer.
// Containers are kept on an explicit stack, so no input can exhaust the call stack.
namespace json {

namespace {

// An object's members while it is read. Json objects keep their names const, so their vector
// copies every value, whole subtrees included, each time it grows; here names still move, and the
// object is made in one piece when it closes.
using Members = std::vector<std::pair<std::string, Json>>;

// Objects up to this size find repeated names by a linear scan; larger ones get a hash index so
// that decoding stays linear in the input size.
constexpr std::size_t INDEX_THRESHOLD = 16;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a plain run inside a string: the quote, the backslash and control characters.
constexpr std::array<bool, 256> STRING_STOP = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Offset of the first byte that does not start a well-formed UTF-8 sequence (failure path only).
std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
        } else {
            return i;
        }
        if (s.size() - i < len) return i;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b1 < lo || b1 > hi) return i;
        for (std::size_t k = 2; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
        }
        i += len;
    }
    return s.size();
}

// SipHash-1-3 under a key drawn once per process: names in a package cannot be chosen to collide
// in the member index, which would make large objects quadratic again.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct HashKey {
    std::uint64_t k0, k1;
};

HashKey hash_key() {
    try {
        std::random_device device;
        auto draw = [&] { return (static_cast<std::uint64_t>(device()) << 32) ^ device(); };
        return {draw(), draw()};
    } catch (const std::exception&) {
        // No entropy source: the clock still keeps the key from being known in advance.
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return {now * 0x9E3779B97F4A7C15ULL, rotl(now, 29) ^ 0xD6E8FEB86659FD93ULL};
    }
}

std::uint64_t keyed_hash(std::string_view s) {
    static const HashKey key = hash_key();
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const std::size_t whole = s.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, s.data() + i, 8);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    std::uint64_t last = static_cast<std::uint64_t>(s.size()) << 56;
    for (std::size_t i = whole; i < s.size(); ++i) {
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * (i - whole));
    }
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

struct Frame {
    Json value;  // the array under construction
    Json::array_t* array = nullptr;  // null while an object is read
    Members members;  // kept from object to object, so its storage is reused
    std::string key;                   // name of the member whose value is being read
    std::vector<std::uint32_t> index;  // open addressing over member positions + 1; 0 is free
};

class Parser {
public:
    Parser(std::string_view text, NonFinite words)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), words_(words) {}

    Json run() {
        // The mark stays a character, and no JSON value starts with it.
        if (at_word("\xEF\xBB\xBF")) fail(p_, "Unexpected byte-order mark");
        skip_ws();
        Json value;
        for (;;) {
            // A value is expected at p_ (white space already skipped).
            if (p_ == end_) fail(p_, "Expecting value");
            switch (*p_) {
                case '[': {
                    const char* open = p_++;
                    skip_ws();
                    if (p_ != end_ && *p_ == ']') {
                        check_depth(open);
                        ++p_;
                        value = Json::array();
                        break;
                    }
                    push(open, Json::value_t::array);
                    continue;
                }
                case '{': {
                    const char* open = p_++;
                    skip_ws();
                    if (p_ != end_ && *p_ == '}') {
                        check_depth(open);
                        ++p_;
                        value = Json::object();
                        break;
                    }
                    push(open, Json::value_t::object);
                    read_key();
                    continue;
                }
                case '"': {
                    std::string s;
                    read_string(s);
                    value = Json(std::move(s));
                    break;
                }
                case 't': value = literal("true", Json(true)); break;
                case 'f': value = literal("false", Json(false)); break;
                case 'n': value = literal("null", Json(nullptr)); break;
                case 'N': value = word("NaN", std::numeric_limits<double>::quiet_NaN()); break;
                case 'I': value = word("Infinity", std::numeric_limits<double>::infinity()); break;
                default:
                    if (*p_ == '-' || is_digit(*p_)) {
                        value = number();
                        break;
                    }
                    fail(p_, "Expecting value");
            }
            // A complete value: hand it to the enclosing containers, closing them as they end.
            for (;;) {
                if (depth_ == 0) {
                    skip_ws();
                    if (p_ != end_) fail(p_, "Extra data");
                    return value;
                }
                Frame& f = frames_[depth_ - 1];
                if (f.array) {
                    f.array->push_back(std::move(value));
                } else {
                    add_member(f, std::move(value));
                }
                skip_ws();
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    skip_ws();
                    if (!f.array) read_key();
                    break;
                }
                if (p_ != end_ && *p_ == (f.array ? ']' : '}')) {
                    ++p_;
                    value = f.array ? std::move(f.value) : take_object(f);
                    f.array = nullptr;
                    --depth_;
                    continue;
                }
                fail(p_, "Expecting ',' delimiter");
            }
        }
    }

private:
    [[noreturn]] void fail(const char* at, const char* what) const {
        // Line and column count characters, as an editor shows them.
        std::size_t line = 1, column = 1, chars = 0;
        for (const char* q = begin_; q < at; ++q) {
            const auto b = static_cast<unsigned char>(*q);
            if ((b & 0xC0) == 0x80) continue;  // continuation byte
            ++chars;
            if (b == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw DecodeError(std::string(what) + ": line " + std::to_string(line) + " column " +
                          std::to_string(column) + " (char " + std::to_string(chars) + ")");
    }

    void skip_ws() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    void check_depth(const char* at) const {
        if (depth_ >= MAX_DEPTH) fail(at, "Nesting too deep");
    }

    void push(const char* at, Json::value_t type) {
        check_depth(at);
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& f = frames_[depth_++];
        if (type == Json::value_t::array) {
            f.value = Json(type);
            f.array = &f.value.get_ref<Json::array_t&>();
        } else {
            f.members.clear();
            f.index.clear();
        }
    }

    // Reads `"name" :` into the top frame's key, leaving p_ at the member's value.
    void read_key() {
        if (p_ == end_ || *p_ != '"') fail(p_, "Expecting property name enclosed in double quotes");
        read_string(frames_[depth_ - 1].key);
        skip_ws();
        if (p_ == end_ || *p_ != ':') fail(p_, "Expecting ':' delimiter");
        ++p_;
        skip_ws();
    }

    static std::size_t slot_of(std::string_view key, std::size_t mask) {
        return static_cast<std::size_t>(keyed_hash(key)) & mask;
    }

    static void rebuild_index(Frame& f) {
        const Members& m = f.members;
        std::size_t size = 64;
        while (size < m.size() * 2) size *= 2;
        f.index.assign(size, 0);
        for (std::size_t i = 0; i < m.size(); ++i) {
            std::size_t s = slot_of(m[i].first, size - 1);
            while (f.index[s] != 0) s = (s + 1) & (size - 1);
            f.index[s] = static_cast<std::uint32_t>(i + 1);
        }
    }

    static Json take_object(Frame& f) {
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(f.members.size());
        for (auto& [name, value] : f.members) members.emplace_back(std::move(name), std::move(value));
        f.members.clear();
        return object;
    }

    // A repeated name keeps its first position and takes the new value.
    static void add_member(Frame& f, Json&& value) {
        Members& m = f.members;
        if (f.index.empty()) {
            for (auto& member : m) {
                if (member.first == f.key) {
                    member.second = std::move(value);
                    return;
                }
            }
            m.emplace_back(std::move(f.key), std::move(value));
            if (m.size() >= INDEX_THRESHOLD) rebuild_index(f);
            return;
        }
        const std::size_t mask = f.index.size() - 1;
        std::size_t s = slot_of(f.key, mask);
        while (f.index[s] != 0) {
            auto& member = m[f.index[s] - 1];
            if (member.first == f.key) {
                member.second = std::move(value);
                return;
            }
            s = (s + 1) & mask;
        }
        m.emplace_back(std::move(f.key), std::move(value));
        f.index[s] = static_cast<std::uint32_t>(m.size());
        if (m.size() * 2 > f.index.size()) rebuild_index(f);
    }

    // p_ is at the opening quote; leaves p_ after the closing one.
    void read_string(std::string& out) {
        const char* start = p_++;
        out.clear();
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && !STRING_STOP[static_cast<unsigned char>(*p_)]) ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) fail(start, "Unterminated string starting at");
            const char c = *p_;
            if (c == '"') {
                ++p_;
                return;
            }
            if (c != '\\') fail(p_, "Invalid control character at");
            const char* escape = p_++;
            if (p_ == end_) fail(start, "Unterminated string starting at");
            switch (*p_++) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = hex4(escape);
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail(escape, "Unpaired surrogate in \\u escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                            fail(escape, "Unpaired surrogate in \\u escape");
                        }
                        const char* second = p_;
                        p_ += 2;
                        const char32_t low = hex4(second);
                        if (low < 0xDC00 || low > 0xDFFF) fail(escape, "Unpaired surrogate in \\u escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    text::append_utf8(out, cp);
                    break;
                }
                default: fail(escape, "Invalid \\escape");
            }
        }
    }

    // Four hex digits at p_ (after "\u" at `escape`).
    char32_t hex4(const char* escape) {
        if (end_ - p_ < 4) fail(escape, "Invalid \\uXXXX escape");
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex_value(p_[k]);
            if (h < 0) fail(escape, "Invalid \\uXXXX escape");
            v = (v << 4) | static_cast<char32_t>(h);
        }
        p_ += 4;
        return v;
    }

    bool at_word(std::string_view w) const {
        return static_cast<std::size_t>(end_ - p_) >= w.size() && std::memcmp(p_, w.data(), w.size()) == 0;
    }

    Json literal(std::string_view w, Json value) {
        if (!at_word(w)) fail(p_, "Expecting value");
        p_ += w.size();
        return value;
    }

    // NaN, Infinity and -Infinity: refused with the word itself, or read as the number they name.
    Json word(std::string_view w, double value) {
        if (!at_word(w)) fail(p_, "Expecting value");
        if (words_ == NonFinite::refuse) throw errors::UserError(std::string(w));
        p_ += w.size();
        return Json(value);
    }

    Json number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) {
            ++p_;
            if (p_ != end_ && *p_ == 'I') {
                p_ = start;
                return word("-Infinity", -std::numeric_limits<double>::infinity());
            }
            if (p_ == end_ || !is_digit(*p_)) fail(start, "Expecting value");
        }
        const char* int_start = p_;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        const char* int_end = p_;
        bool real = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) fail(p_, "Expecting digit after decimal point");
            while (p_ != end_ && is_digit(*p_)) ++p_;
            real = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) fail(p_, "Expecting digit in exponent");
            while (p_ != end_ && is_digit(*p_)) ++p_;
            real = true;
        }
        if (!real) {
            std::uint64_t magnitude = 0;
            bool overflow = false;
            for (const char* q = int_start; q != int_end; ++q) {
                const auto d = static_cast<std::uint64_t>(*q - '0');
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                    overflow = true;
                    break;
                }
                magnitude = magnitude * 10 + d;
            }
            if (!overflow) {
                constexpr auto int_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                if (!negative) {
                    if (magnitude <= int_max) return Json(static_cast<std::int64_t>(magnitude));
                    return Json(magnitude);
                }
                if (magnitude <= int_max) return Json(-static_cast<std::int64_t>(magnitude));
                if (magnitude == int_max + 1) return Json(std::numeric_limits<std::int64_t>::min());
            }
            // Beyond 64 bits: falls through to a double.
        }
        double d = 0;
        const auto [ptr, ec] = std::from_chars(start, p_, d);
        if (ec == std::errc::result_out_of_range) {
            d = out_of_range_value(int_start, int_end, negative);
        } else if (ec != std::errc() || ptr != p_) {
            fail(start, "Invalid number");
        }
        return Json(d);
    }

    // from_chars leaves the value alone when it over- or underflows; tell the two apart by the
    // decimal magnitude, which is far from 0 in either case.
    double out_of_range_value(const char* int_start, const char* int_end, bool negative) const {
        long long magnitude = 0;
        const char* q = int_start;
        while (q != int_end && *q == '0') ++q;
        if (q != int_end) {
            magnitude = int_end - q;
        } else if (int_end != p_ && *int_end == '.') {
            const char* f = int_end + 1;
            while (f != p_ && *f == '0') ++f;
            magnitude = -(f - int_end - 1);
        }
        const char* e = int_end;
        while (e != p_ && *e != 'e' && *e != 'E') ++e;
        if (e != p_) {
            ++e;
            const bool minus = *e == '-';
            if (*e == '+' || *e == '-') ++e;
            long long exponent = 0;
            for (; e != p_; ++e) {
                if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (*e - '0');
            }
            magnitude += minus ? -exponent : exponent;
        }
        const double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -v : v;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    NonFinite words_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
};

}  // namespace

Json decode(std::string_view bytes, NonFinite words) {
    if (!text::is_utf8(bytes)) {
        const std::size_t at = first_invalid_utf8(bytes);
        static constexpr char hex[] = "0123456789abcdef";
        const auto b = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
        throw DecodeError(std::string("invalid UTF-8: byte 0x") + hex[b >> 4] + hex[b & 0xF] +
                          " at position " + std::to_string(at));
    }
    return Parser(bytes, words).run();
}

}  // namespace json
