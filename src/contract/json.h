#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract/errors.h"

// Manifest decoding and the contract's JSON value conventions (equality, membership).
namespace contract::json {

using Json = nlohmann::ordered_json;

// Invalid UTF-8 or a JSON syntax failure (depth limit included). Kept apart from errors::UserError,
// which the decoder raises for the words NaN, Infinity and -Infinity.
struct DecodeError : errors::ShapeError {
    using errors::ShapeError::ShapeError;
};

enum class NonFinite { refuse, accept };

// Deeper documents are refused as a syntax failure; the parser never recurses.
inline constexpr std::size_t MAX_DEPTH = 1000;

// The types of a decoded value. A repeated member name keeps one place in its object.
enum class Type : std::uint8_t { null, boolean, integer, unsigned_integer, real, string, array, object };

namespace detail {

// One value of a Document. Strings: a = length, b = offset into the string bytes. Arrays and
// objects: a = element or member count, b = index one past the value's last slot. A member is a key
// slot (a string) followed by its value. A repeated name's later key is `hidden`; the first key's c
// then names the slot of the value that replaced its own (0: its own value follows it). The keys of
// a dropped member are hidden too. Numbers keep their bits in b and c.
struct Slot {
    Type type;
    bool hidden;
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t c;
};

struct Tree {
    std::vector<Slot> values;
    std::unique_ptr<char[]> chars;  // the strings' bytes

    std::uint32_t end_of(std::uint32_t i) const {
        const Slot& s = values[i];
        return s.type == Type::array || s.type == Type::object ? s.b : i + 1;
    }
    std::string_view text(std::uint32_t i) const { return {chars.get() + values[i].b, values[i].a}; }
};

inline Slot number_slot(Type type, const void* value) {
    Slot s{type, false, 0, 0, 0};
    std::memcpy(&s.b, value, 4);
    std::memcpy(&s.c, static_cast<const char*>(value) + 4, 4);
    return s;
}

template <typename T>
T number_of(const Slot& s) {
    static_assert(sizeof(T) == 8);
    T value;
    std::memcpy(&value, &s.b, 4);
    std::memcpy(reinterpret_cast<char*>(&value) + 4, &s.c, 4);
    return value;
}

}  // namespace detail

// A value inside a Document, or no value at all (a missing member). Cheap to copy; valid while its
// Document lives, also after the Document was moved. The member functions follow the names of
// Json's, so that rules read alike.
class Node {
public:
    class iterator;

    Node() = default;
    explicit operator bool() const { return tree_ != nullptr; }

    Type type() const { return tree_ ? slot().type : Type::null; }
    bool is_null() const { return type() == Type::null; }
    bool is_boolean() const { return type() == Type::boolean; }
    // Integers and reals; true and false are not numbers here (see is_number below).
    bool is_number() const {
        const Type t = type();
        return t == Type::integer || t == Type::unsigned_integer || t == Type::real;
    }
    bool is_string() const { return type() == Type::string; }
    bool is_array() const { return type() == Type::array; }
    bool is_object() const { return type() == Type::object; }

    bool boolean() const;
    std::int64_t integer() const;
    std::uint64_t unsigned_integer() const;
    double real() const;
    std::string_view text() const { return is_string() ? tree_->text(index_) : std::string_view(); }

    // Elements of an array, members of an object, 0 for null and 1 for any other value.
    std::size_t size() const;
    // An array's elements or an object's member values in document order; nothing for other values.
    iterator begin() const;
    iterator end() const;
    // The member of that name, or no value (also when this is no object).
    Node member(std::string_view name) const;
    // The member of that name; errors::ShapeError when there is none.
    Node at(std::string_view name) const;

    // The same value as a Json tree.
    Json to_json() const;

private:
    friend class Document;
    Node(const detail::Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    const detail::Slot& slot() const { return tree_->values[index_]; }

    const detail::Tree* tree_ = nullptr;
    std::uint32_t index_ = 0;
};

// A decoded JSON text held in two flat buffers: the values in document order and the strings'
// bytes. It allocates a few times per document instead of once per value.
class Document {
public:
    // Strict UTF-8 over the whole input, then RFC 8259. A repeated member keeps its last value at
    // the place of its first occurrence; a real beyond double range becomes infinite. With
    // NonFinite::refuse the words NaN, Infinity and -Infinity raise errors::UserError carrying the
    // word; with NonFinite::accept they read as the numbers they name. Raises DecodeError otherwise.
    static Document parse(std::string_view bytes, NonFinite words = NonFinite::refuse);
    // The same value as `value`; errors::ShapeError for binary values, which no JSON text holds.
    static Document of(const Json& value);

    Node root() const { return {tree_.get(), 0}; }

    // Leaves the member `name` out of `object`, a value of this document, in every later walk and
    // look-up, as though it had never been written. Nothing happens when there is no such member.
    void drop_member(Node object, std::string_view name);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

private:
    explicit Document(std::unique_ptr<detail::Tree> tree);

    std::unique_ptr<detail::Tree> tree_;
};

class Node::iterator {
public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    Node operator*() const { return value(); }
    iterator& operator++() {
        if (!members_) {
            at_ = tree_->end_of(at_);
            return *this;
        }
        // Past the key's own value (also when a later one replaced it), then past repeated names.
        at_ = tree_->end_of(at_ + 1);
        while (at_ != end_ && tree_->values[at_].hidden) at_ = tree_->end_of(at_ + 1);
        return *this;
    }
    iterator operator++(int) {
        iterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

    // The member's name; empty for array elements.
    std::string_view key() const { return members_ ? tree_->text(at_) : std::string_view(); }
    Node value() const {
        if (!members_) return {tree_, at_};
        const std::uint32_t replaced = tree_->values[at_].c;
        return {tree_, replaced != 0 ? replaced : at_ + 1};
    }

private:
    friend class Node;
    iterator(const detail::Tree* tree, std::uint32_t at, bool members) : tree_(tree), at_(at), members_(members) {}

    const detail::Tree* tree_ = nullptr;
    std::uint32_t at_ = 0;   // the element, or the member's key
    std::uint32_t end_ = 0;  // one past the container's last slot
    bool members_ = false;
};

inline Node::iterator Node::begin() const {
    if (!is_array() && !is_object()) return end();
    iterator it(tree_, index_ + 1, is_object());
    it.end_ = slot().b;
    // A dropped member may come first.
    if (it.members_ && it.at_ != it.end_ && tree_->values[it.at_].hidden) ++it;
    return it;
}

inline Node::iterator Node::end() const {
    iterator it(tree_, tree_ ? tree_->end_of(index_) : 0, is_object());
    it.end_ = it.at_;
    return it;
}

inline Node Node::member(std::string_view name) const {
    if (!is_object()) return {};
    for (auto it = begin(), last = end(); it != last; ++it) {
        if (it.key() == name) return it.value();
    }
    return {};
}

// Document::parse(bytes, words) as a Json tree.
Json decode(std::string_view bytes, NonFinite words = NonFinite::refuse);

// The manifest decoding rule.
inline Json decode_manifest(std::string_view bytes) { return decode(bytes, NonFinite::refuse); }

// A text is a JSON string. A number is an integer or a real; true/false count as numbers unless a
// rule excludes them (is_plain_number).
inline bool is_text(const Json& v) { return v.is_string(); }
inline bool is_number(const Json& v) { return v.is_number() || v.is_boolean(); }
inline bool is_plain_number(const Json& v) { return v.is_number(); }
inline bool is_text(Node v) { return v.is_string(); }
inline bool is_number(Node v) { return v.is_number() || v.is_boolean(); }
inline bool is_plain_number(Node v) { return v.is_number(); }

// 1 == 1.0 == true; objects compare without regard to member order.
bool equal(const Json& a, const Json& b);
bool equal(Node a, Node b);

// Membership in a fixed set of texts: false for numbers, true/false and null; errors::ShapeError
// for arrays and objects.
bool in_texts(Node value, std::span<const std::string_view> texts);
inline bool in_texts(Node value, std::initializer_list<std::string_view> texts) {
    return in_texts(value, std::span<const std::string_view>(texts.begin(), texts.size()));
}

}  // namespace contract::json
