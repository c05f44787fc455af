#include "contract/json.h"

#include <unordered_map>

#include "contract/errors.h"

namespace json {

namespace {

long double numeric_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return v.get<bool>() ? 1.0L : 0.0L;
        case Json::value_t::number_integer: return static_cast<long double>(v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return static_cast<long double>(v.get<std::uint64_t>());
        default: return static_cast<long double>(v.get<double>());
    }
}

}  // namespace

bool equal(const Json& a, const Json& b) {
    if (is_number(a) && is_number(b)) {
        // long double holds every int64, uint64 and double exactly, so this compares exact values.
        return numeric_value(a) == numeric_value(b);
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::null: return true;
        case Json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!equal(a[i], b[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            // Members usually come in the same order; fall back to a lookup table otherwise.
            auto ia = a.items().begin();
            auto ib = b.items().begin();
            bool same_order = true;
            for (; ia != a.items().end(); ++ia, ++ib) {
                if (ia.key() != ib.key()) {
                    same_order = false;
                    break;
                }
                if (!equal(ia.value(), ib.value())) return false;
            }
            if (same_order) return true;
            std::unordered_map<std::string_view, const Json*> members;
            members.reserve(b.size());
            for (auto it = b.begin(); it != b.end(); ++it) members.emplace(it.key(), &it.value());
            for (auto it = a.begin(); it != a.end(); ++it) {
                auto found = members.find(it.key());
                if (found == members.end() || !equal(it.value(), *found->second)) return false;
            }
            return true;
        }
        case Json::value_t::binary: return a == b;
        default: return false;
    }
}

bool in_texts(const Json& value, std::span<const std::string_view> texts) {
    if (value.is_array() || value.is_object()) {
        throw errors::ShapeError(std::string("unhashable value of type ") + value.type_name() +
                                 " in a membership test");
    }
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    for (auto t : texts) {
        if (s == t) return true;
    }
    return false;
}

}  // namespace json
