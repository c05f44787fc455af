/*
 * Tests single values and member sets of a manifest and answers with a bool, leaving the raising
 * to fail; the functions that read a text check is_string first, so another JSON type is refused.
 */
#include "contract/manifest_rules.h"

#include <algorithm>
#include <string>

#include "contract/errors.h"
#include "contract/packages.h"

namespace contract::manifest_rules {

namespace {

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return name == n; });
}

}  // namespace

void fail(const char* sentence) { throw errors::UserError(sentence); }

bool is_text_equal(Node value, std::string_view expected) { return value.is_string() && value.text() == expected; }

bool matches(const text::Pattern& pattern, Node value) { return value.is_string() && pattern.matches(value.text()); }

bool has_members(Node object, std::initializer_list<std::string_view> required,
                 std::initializer_list<std::string_view> optional) {
    // One pass over the members: an object holds each name once, so matching every required name
    // once means all are there.
    std::size_t required_seen = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (is_one_of(it.key(), required)) {
            ++required_seen;
        } else if (!is_one_of(it.key(), optional)) {
            return false;
        }
    }
    // required must list no name twice: an object counts it once, so the totals would never match.
    return required_seen == required.size();
}

bool icon_ok(Node object) {
    const Node icon = object.member("icon");
    return !icon || matches(packages::ICON_PATH, icon);
}

bool _short_text(Node value, std::size_t limit) {
    if (!value.is_string()) return false;
    // Stripping comes before counting, so white space alone gives 0 and is refused, while 120
    // letters between two spaces pass the default limit.
    const std::size_t n = text::length(text::strip(value.text()));
    return n >= 1 && n <= limit;
}

bool _in_namespace(Node value, std::string_view package_id) {
    std::string_view prefix;
    std::string_view rest;
    if (value.is_string()) {
        const std::string_view whole = value.text();
        const auto slash = whole.find('/');
        // Without a slash this takes the whole text and rest stays empty, which SLUG refuses;
        // "a.b/c/d" splits into "a.b" and "c/d", refused for its second slash.
        prefix = whole.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : whole.substr(slash + 1);
    }
    return prefix == package_id && packages::SLUG.matches(rest);
}

}  // namespace contract::manifest_rules
