/*
 * Moves JSON between the Json model and a flat tree of slots, and compares values in either form.
 * Document::of lays a value out in document order: a container's slot comes first, its contents
 * follow, and an object's members are a key slot and then the value. In a container slot `a`
 * counts the members and `b` is the index just past the contents; in a string slot they are length
 * and offset into the shared characters. Nodes are a tree pointer plus an index, so dropping a
 * member hides slots rather than moving them.
 */
#include "contract/json.h"
#include "contract/json_keyed_hash.h"

#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "contract/errors.h"

namespace contract::json {

using detail::Slot;
using detail::Tree;

Document::Document(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}
// The tree stays at its heap address when its owner moves, so nodes taken before the move still
// point at it.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

// Appends `value` to `tree` in document order; Json objects hold each name once.
void append(Tree& tree, std::string& chars, const Json& value) {
    // Example: {"x":[1,2]} gives five slots: 0 the object (a=1, b=5), 1 the key "x", 2 the array
    // (a=2, b=5), 3 and 4 the numbers.
    auto& values = tree.values;
    auto add_text = [&](std::string_view s) {
        // Offset and length are stored in 32 bits, so the joined text must end within that range
        // before either is narrowed.
        if (chars.size() + s.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw errors::ShapeError("JSON value too large");
        }
        values.push_back(
            {Type::string, false, static_cast<std::uint32_t>(s.size()), static_cast<std::uint32_t>(chars.size()), 0});
        chars.append(s);
    };
    switch (value.type()) {
    case Json::value_t::null: values.push_back({Type::null, false, 0, 0, 0}); return;
    case Json::value_t::boolean: values.push_back({Type::boolean, false, value.get<bool>() ? 1u : 0u, 0, 0}); return;
    case Json::value_t::number_integer: {
        const auto v = value.get<std::int64_t>();
        values.push_back(detail::number_slot(Type::integer, &v));
        return;
    }
    case Json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        values.push_back(detail::number_slot(Type::unsigned_integer, &v));
        return;
    }
    case Json::value_t::number_float: {
        const auto v = value.get<double>();
        values.push_back(detail::number_slot(Type::real, &v));
        return;
    }
    case Json::value_t::string: add_text(value.get_ref<const std::string&>()); return;
    case Json::value_t::array:
    case Json::value_t::object: {
        // Kept as an index because the recursion below can reallocate `values`, which would leave
        // a reference to this slot dangling.
        const auto own = values.size();
        values.push_back(
            {value.is_array() ? Type::array : Type::object, false, static_cast<std::uint32_t>(value.size()), 0, 0});
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Only object iterators have a key; asking an array iterator for one throws.
            if (value.is_object()) add_text(it.key());
            append(tree, chars, it.value());
        }
        // Known only now that the contents are appended. An empty container gets own + 1.
        values[own].b = static_cast<std::uint32_t>(values.size());
        return;
    }
    // Json also has binary and discarded values, for which the tree has no slot type.
    default: throw errors::ShapeError(std::string("no JSON value of type ") + value.type_name());
    }
}

// The two models seen alike by the one comparison below.
std::string_view text_of(Node v) { return v.text(); }
std::string_view text_of(const Json& v) { return v.get_ref<const std::string&>(); }

long double numeric_value(Node v) {
    switch (v.type()) {
    case Type::boolean: return v.boolean() ? 1.0L : 0.0L;
    case Type::integer: return static_cast<long double>(v.integer());
    case Type::unsigned_integer: return static_cast<long double>(v.unsigned_integer());
    default: return static_cast<long double>(v.real());
    }
}

long double numeric_value(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0L : 0.0L;
    // Must precede the signed test: is_number_integer() also holds for unsigned values, and
    // reading 18446744073709551615 as int64 would give -1.
    if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
    return static_cast<long double>(v.get<double>());
}

template <typename Value>
bool equal_values(const Value& a, const Value& b) {
    // Numbers compare across types, so integer 1 equals real 1.0. A NaN equals nothing, not even
    // itself, and makes the container holding it unequal too.
    if (is_number(a) && is_number(b)) {
        // long double holds every int64, uint64 and double exactly, so this compares exact values.
        return numeric_value(a) == numeric_value(b);
    }
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
    if (a.is_string() || b.is_string()) return a.is_string() && b.is_string() && text_of(a) == text_of(b);
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        // Checking only `ia` for the end is enough, since the sizes were found equal.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
            if (!equal_values(*ia, *ib)) return false;
        }
        return true;
    }
    // Mixed kinds, such as an array against an object or a number against a string, have ended in
    // false by here.
    if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
    // Members usually come in the same order; fall back to a lookup table otherwise.
    bool same_order = true;
    // Member order does not matter for equality. {"a":1,"b":2} against {"b":2,"a":1} leaves this
    // loop at the first pair and is settled by look-up.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key()) {
            same_order = false;
            break;
        }
        if (!equal_values(ia.value(), ib.value())) return false;
    }
    if (same_order) return true;
    // Keyed: names that collide under std::hash would make this quadratic.
    detail::MemberIndex<decltype(b.begin())> members;
    members.reserve(b.size());
    for (auto it = b.begin(); it != b.end(); ++it) members.emplace(it.key(), it);
    // With equal sizes and distinct names, finding each member of `a` in `b` leaves none of `b`
    // unmatched.
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto found = members.find(it.key());
        if (found == members.end() || !equal_values(it.value(), found->second.value())) return false;
    }
    return true;
}

}  // namespace

Document Document::of(const Json& value) {
    auto tree = std::make_unique<Tree>();
    // Slots record offsets, not pointers, so this buffer may grow while appending and be copied
    // once into the tree's exact-size array.
    std::string chars;
    append(*tree, chars, value);
    tree->chars = std::make_unique_for_overwrite<char[]>(chars.size());
    std::copy(chars.begin(), chars.end(), tree->chars.get());
    return Document(std::move(tree));
}

// Gives false for a value of another type. The number getters below make no such test here, so
// callers choose by type() first, as numeric_value and to_json do.
bool Node::boolean() const { return is_boolean() && tree_->values[index_].a != 0; }
std::int64_t Node::integer() const { return detail::number_of<std::int64_t>(tree_->values[index_]); }
std::uint64_t Node::unsigned_integer() const { return detail::number_of<std::uint64_t>(tree_->values[index_]); }
double Node::real() const { return detail::number_of<double>(tree_->values[index_]); }

std::size_t Node::size() const {
    switch (type()) {
    case Type::null: return 0;
    case Type::array:
    // Excludes dropped members, because drop_member lowers this count.
    case Type::object: return tree_->values[index_].a;
    default: return 1;
    }
}

Node Node::at(std::string_view name) const {
    const Node found = member(name);
    if (!found) throw errors::ShapeError("no member " + std::string(name) + " in a JSON value");
    return found;
}

void Document::drop_member(Node object, std::string_view name) {
    // An index has meaning only in its own tree; in another it would hide unrelated slots.
    if (object.tree_ != tree_.get()) throw std::invalid_argument("the value belongs to another document");
    if (!object.is_object()) return;
    auto& values = tree_->values;
    // Hiding leaves every slot in place, so this bound and the indices held by other nodes remain
    // valid.
    const std::uint32_t end = values[object.index_].b;
    bool visible = false;
    // Every key of that name: the first and the repeats that it replaced.
    for (std::uint32_t k = object.index_ + 1; k != end; k = tree_->end_of(k + 1)) {
        if (tree_->text(k) != name) continue;
        visible = visible || !values[k].hidden;
        values[k].hidden = true;
    }
    // Repeats of a name count as one member, so the count falls by one at most. Dropping the same
    // name again finds only hidden keys and changes nothing.
    if (visible) --values[object.index_].a;
}

// Builds an independent copy by recursion, so a later drop_member on the document does not affect
// it. The manifest listing relies on this to return iconData that its validated copy lacks.
Json Node::to_json() const {
    switch (type()) {
    case Type::null: return nullptr;
    case Type::boolean: return boolean();
    case Type::integer: return integer();
    case Type::unsigned_integer: return unsigned_integer();
    case Type::real: return real();
    case Type::string: return Json(text());
    case Type::array: {
        Json array(Json::value_t::array);
        auto& elements = array.get_ref<Json::array_t&>();
        elements.reserve(size());
        for (const Node element : *this) elements.push_back(element.to_json());
        return array;
    }
    case Type::object: {
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        members.reserve(size());
        // Names are distinct here, so the object's own look-up for repeats is not needed.
        for (auto it = begin(); it != end(); ++it) {
            members.emplace_back(std::piecewise_construct, std::forward_as_tuple(it.key()),
                                 std::forward_as_tuple(it.value().to_json()));
        }
        return object;
    }
    }
    // Reached only for a type without a case above.
    return nullptr;
}

bool equal(Node a, Node b) { return equal_values(a, b); }
bool equal(const Json& a, const Json& b) { return equal_values(a, b); }

// Containers raise even when `texts` is empty, since their type is tested first. Other values that
// are not strings simply do not match: the number 1 is not found in {"1"}.
bool in_texts(Node value, std::span<const std::string_view> texts) {
    if (value.is_array() || value.is_object()) {
        throw errors::ShapeError(std::string("unhashable value of type ") + (value.is_array() ? "array" : "object") +
                                 " in a membership test");
    }
    if (!value.is_string()) return false;
    const std::string_view s = value.text();
    for (auto t : texts) {
        if (s == t) return true;
    }
    return false;
}

}  // namespace contract::json
