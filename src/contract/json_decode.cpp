#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "contract/errors.h"
#include "contract/json.h"
#include "contract/json_keyed_hash.h"
#include "contract/text.h"

// A strict single-pass JSON reader that writes the values into a Document's flat buffers.
// Containers are kept on an explicit stack, so no input can exhaust the call stack.
namespace contract::json {

namespace {

// Objects up to this size find repeated names by a walk over their keys; larger ones get an index
// under a keyed hash, so that decoding stays linear in the input size whatever the names.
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

using detail::Slot;

struct Frame {
    std::uint32_t slot = 0;  // the array's or object's own slot
    bool array = false;
    std::uint32_t count = 0;           // elements, or distinct member names
    std::vector<std::uint32_t> index;  // open addressing over first key slots; 0 is free (the root is no key)
};

class Parser {
public:
    Parser(std::string_view text, NonFinite words)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), words_(words) {
        // Unescaping never lengthens a string, so the input's size holds every string's bytes and
        // names can point into the buffer while it fills.
        tree_->chars = std::make_unique_for_overwrite<char[]>(text.size());
        // A value takes two bytes at least ("0,"), so this never grows; pages not written stay
        // untouched.
        tree_->values.reserve(text.size() / 2 + 2);
    }

    std::unique_ptr<detail::Tree> run() {
        // The mark stays a character, and no JSON value starts with it.
        if (at_word("\xEF\xBB\xBF")) fail(p_, "Unexpected byte-order mark");
        skip_ws();
        // One value a turn; an open container's elements come in later turns, off frames_.
        for (;;) {
            if (value()) continue;
            if (complete()) return std::move(tree_);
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
        throw DecodeError(std::string(what) + ": line " + std::to_string(line) + " column " + std::to_string(column) +
                          " (char " + std::to_string(chars) + ")");
    }

    void skip_ws() {
        // Most values follow one another without white space.
        if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Reads the value at p_ (white space already skipped). True when it opened a container that
    // now expects its first element, false when the value is complete.
    bool value() {
        if (p_ == end_) fail(p_, "Expecting value");
        switch (*p_) {
        case '[': return open(true);
        case '{': return open(false);
        case '"': {
            const auto [offset, length] = read_string();
            tree_->values.push_back({Type::string, false, length, offset, 0});
            return false;
        }
        case 't': literal("true", {Type::boolean, false, 1, 0, 0}); return false;
        case 'f': literal("false", {Type::boolean, false, 0, 0, 0}); return false;
        case 'n': literal("null", {Type::null, false, 0, 0, 0}); return false;
        case 'N': word("NaN", std::numeric_limits<double>::quiet_NaN()); return false;
        case 'I': word("Infinity", std::numeric_limits<double>::infinity()); return false;
        default:
            if (*p_ == '-' || is_digit(*p_)) {
                number();
                return false;
            }
            fail(p_, "Expecting value");
        }
    }

    // An array or object at p_: empty, it is a complete value (false); otherwise it is pushed and
    // its first element (or key) is next (true).
    bool open(bool array) {
        const char* at = p_++;
        check_depth(at);
        auto& values = tree_->values;
        const auto slot = static_cast<std::uint32_t>(values.size());
        values.push_back({array ? Type::array : Type::object, false, 0, slot + 1, 0});
        skip_ws();
        if (p_ != end_ && *p_ == (array ? ']' : '}')) {
            ++p_;
            return false;
        }
        push(slot, array);
        if (!array) read_key();
        return true;
    }

    // After a complete value: counts it in the enclosing containers, closing them as they end.
    // True when the document is complete, false when the next element (or member) is expected.
    bool complete() {
        auto& values = tree_->values;
        for (;;) {
            if (depth_ == 0) {
                skip_ws();
                if (p_ != end_) fail(p_, "Extra data");
                return true;
            }
            Frame& f = frames_[depth_ - 1];
            if (f.array) ++f.count;
            skip_ws();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                skip_ws();
                if (!f.array) read_key();
                return false;
            }
            if (p_ != end_ && *p_ == (f.array ? ']' : '}')) {
                ++p_;
                Slot& own = values[f.slot];
                own.a = f.count;
                own.b = static_cast<std::uint32_t>(values.size());
                --depth_;
                continue;
            }
            fail(p_, "Expecting ',' delimiter");
        }
    }

    void check_depth(const char* at) const {
        if (depth_ >= MAX_DEPTH) fail(at, "Nesting too deep");
    }

    void push(std::uint32_t slot, bool array) {
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& f = frames_[depth_++];
        f.slot = slot;
        f.array = array;
        f.count = 0;
        f.index.clear();
    }

    // Reads `"name" :` as the next key slot, leaving p_ at the member's value. A repeated name's key
    // is hidden, and the first key of that name is pointed at the value that follows.
    void read_key() {
        if (p_ == end_ || *p_ != '"') fail(p_, "Expecting property name enclosed in double quotes");
        auto& values = tree_->values;
        const auto [offset, length] = read_string();
        const auto key = static_cast<std::uint32_t>(values.size());
        values.push_back({Type::string, false, length, offset, 0});
        Frame& f = frames_[depth_ - 1];
        if (const std::uint32_t first = earlier_key(f, {tree_->chars.get() + offset, length}, key)) {
            values[first].c = key + 1;
            values[key].hidden = true;
        } else if (++f.count == INDEX_THRESHOLD || (!f.index.empty() && f.count * 2 > f.index.size())) {
            rebuild_index(f, key);
        }
        skip_ws();
        if (p_ == end_ || *p_ != ':') fail(p_, "Expecting ':' delimiter");
        ++p_;
        skip_ws();
    }

    static std::size_t slot_of(std::string_view key, std::size_t mask) {
        return static_cast<std::size_t>(detail::keyed_hash(key)) & mask;
    }

    // Indexes the first keys of the object up to and including `last`.
    void rebuild_index(Frame& f, std::uint32_t last) const {
        const auto& values = tree_->values;
        std::size_t size = 64;
        while (size < f.count * 4) size *= 2;
        f.index.assign(size, 0);
        // The last key's value is still to come, so the walk stops at that key.
        for (std::uint32_t k = f.slot + 1;; k = tree_->end_of(k + 1)) {
            if (!values[k].hidden) {
                std::size_t s = slot_of(tree_->text(k), size - 1);
                while (f.index[s] != 0) s = (s + 1) & (size - 1);
                f.index[s] = k;
            }
            if (k == last) break;
        }
    }

    // The first key slot of the open object with the name `name`, read just now as slot `key`; 0
    // when the name is new, which the index (if any) then records.
    std::uint32_t earlier_key(Frame& f, std::string_view name, std::uint32_t key) const {
        if (f.index.empty()) {
            for (std::uint32_t k = f.slot + 1; k < key; k = tree_->end_of(k + 1)) {
                if (tree_->text(k) == name) return k;
            }
            return 0;
        }
        const std::size_t mask = f.index.size() - 1;
        std::size_t s = slot_of(name, mask);
        while (f.index[s] != 0) {
            if (tree_->text(f.index[s]) == name) return f.index[s];
            s = (s + 1) & mask;
        }
        f.index[s] = key;
        return 0;
    }

    // p_ is at the opening quote; leaves p_ after the closing one. Returns where the string's bytes
    // went and how many there are.
    std::pair<std::uint32_t, std::uint32_t> read_string() {
        const char* start = p_++;
        char* const chars = tree_->chars.get();
        const std::size_t offset = used_;
        auto put = [&](char c) { chars[used_++] = c; };
        for (;;) {
            // A run of plain bytes is copied in one piece.
            const char* run = p_;
            while (p_ != end_ && !STRING_STOP[static_cast<unsigned char>(*p_)]) ++p_;
            std::memcpy(chars + used_, run, static_cast<std::size_t>(p_ - run));
            used_ += static_cast<std::size_t>(p_ - run);
            if (p_ == end_) fail(start, "Unterminated string starting at");
            const char c = *p_;
            if (c == '"') {
                ++p_;
                return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(used_ - offset)};
            }
            if (c != '\\') fail(p_, "Invalid control character at");
            const char* escape = p_++;
            if (p_ == end_) fail(start, "Unterminated string starting at");
            switch (*p_++) {
            case '"': put('"'); break;
            case '\\': put('\\'); break;
            case '/': put('/'); break;
            case 'b': put('\b'); break;
            case 'f': put('\f'); break;
            case 'n': put('\n'); break;
            case 'r': put('\r'); break;
            case 't': put('\t'); break;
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
                // Six or twelve escape bytes become at most four.
                char utf8[4];
                const std::size_t n = text::encode_utf8(utf8, cp);
                for (std::size_t k = 0; k < n; ++k) put(utf8[k]);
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

    void literal(std::string_view w, Slot value) {
        if (!at_word(w)) fail(p_, "Expecting value");
        p_ += w.size();
        tree_->values.push_back(value);
    }

    template <typename T>
    void push_number(Type type, T value) {
        tree_->values.push_back(detail::number_slot(type, &value));
    }

    // NaN, Infinity and -Infinity: refused with the word itself, or read as the number they name.
    void word(std::string_view w, double value) {
        if (!at_word(w)) fail(p_, "Expecting value");
        if (words_ == NonFinite::refuse) throw errors::UserError(std::string(w));
        p_ += w.size();
        push_number(Type::real, value);
    }

    // A number at p_ (at '-' or a digit): an integer that fits 64 bits stays one, anything else is
    // read as a double.
    void number() {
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
            skip_digits();
        }
        const char* int_end = p_;
        const bool real = fraction_and_exponent();
        if (!real && integer(int_start, int_end, negative)) return;
        double d = 0;
        const auto [ptr, ec] = std::from_chars(start, p_, d);
        if (ec == std::errc::result_out_of_range) {
            d = out_of_range_value(int_start, int_end, negative);
        } else if (ec != std::errc() || ptr != p_) {
            fail(start, "Invalid number");
        }
        push_number(Type::real, d);
    }

    void skip_digits() {
        while (p_ != end_ && is_digit(*p_)) ++p_;
    }

    // The optional fraction and exponent after the integer part; true when there was either.
    bool fraction_and_exponent() {
        bool real = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) fail(p_, "Expecting digit after decimal point");
            skip_digits();
            real = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) fail(p_, "Expecting digit in exponent");
            skip_digits();
            real = true;
        }
        return real;
    }

    // The digits [int_start, int_end) with their sign as an integer slot, when they fit 64 bits
    // (signed, or unsigned when positive); false leaves them to be read as a double.
    bool integer(const char* int_start, const char* int_end, bool negative) {
        std::uint64_t magnitude = 0;
        // Eighteen digits never overflow; longer numbers are checked digit by digit.
        const char* q = int_start;
        if (int_end - int_start <= 18) {
            for (; q != int_end; ++q) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*q - '0');
        }
        for (; q != int_end; ++q) {
            const auto d = static_cast<std::uint64_t>(*q - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
            magnitude = magnitude * 10 + d;
        }
        constexpr auto int_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (!negative) {
            if (magnitude <= int_max) push_number(Type::integer, static_cast<std::int64_t>(magnitude));
            else push_number(Type::unsigned_integer, magnitude);
            return true;
        }
        if (magnitude <= int_max) {
            push_number(Type::integer, -static_cast<std::int64_t>(magnitude));
        } else if (magnitude == int_max + 1) {
            push_number(Type::integer, std::numeric_limits<std::int64_t>::min());
        } else {
            return false;  // beyond 64 bits
        }
        return true;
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
    std::unique_ptr<detail::Tree> tree_ = std::make_unique<detail::Tree>();
    std::size_t used_ = 0;  // string bytes written
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
};

}  // namespace

Document Document::parse(std::string_view bytes, NonFinite words) {
    if (auto fault = text::utf8_fault(bytes)) throw DecodeError(*fault);
    // Slots and string offsets are 32 bits wide.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() / 2) throw DecodeError("Document too large");
    return Document(Parser(bytes, words).run());
}

Json decode(std::string_view bytes, NonFinite words) { return Document::parse(bytes, words).root().to_json(); }

}  // namespace contract::json
