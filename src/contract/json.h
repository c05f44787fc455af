#pragma once

#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Manifest decoding and the contract's JSON value conventions (equality, membership).
namespace json {

using Json = nlohmann::ordered_json;

// Invalid UTF-8 or a JSON syntax failure (depth limit included). Kept apart from errors::UserError,
// which the decoder raises for the words NaN, Infinity and -Infinity.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class NonFinite { refuse, accept };

// Deeper documents are refused as a syntax failure; the parser never recurses.
inline constexpr std::size_t MAX_DEPTH = 1000;

// Strict UTF-8 over the whole input, then RFC 8259. A repeated member keeps its last value at the
// place of its first occurrence; a real beyond double range becomes infinite. With
// NonFinite::refuse the words NaN, Infinity and -Infinity raise errors::UserError carrying the word;
// with NonFinite::accept they read as the numbers they name.
Json decode(std::string_view bytes, NonFinite words = NonFinite::refuse);

// The manifest decoding rule.
inline Json decode_manifest(std::string_view bytes) { return decode(bytes, NonFinite::refuse); }

// A text is a JSON string. A number is an integer or a real; true/false count as numbers unless a
// rule excludes them (is_plain_number).
inline bool is_text(const Json& v) { return v.is_string(); }
inline bool is_number(const Json& v) { return v.is_number() || v.is_boolean(); }
inline bool is_plain_number(const Json& v) { return v.is_number(); }

// 1 == 1.0 == true; objects compare without regard to member order.
bool equal(const Json& a, const Json& b);

// Membership in a fixed set of texts: false for numbers, true/false and null; errors::ShapeError
// for arrays and objects.
bool in_texts(const Json& value, std::span<const std::string_view> texts);
inline bool in_texts(const Json& value, std::initializer_list<std::string_view> texts) {
    return in_texts(value, std::span<const std::string_view>(texts.begin(), texts.size()));
}

}  // namespace json
