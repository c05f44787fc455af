#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "contract/json.h"
#include "contract/text.h"

// The rule steps that the widget and the tool contracts share, so that both kinds judge a member
// the same way.
namespace contract::manifest_rules {

using json::Node;

// Raises errors::UserError with the rule's sentence.
[[noreturn]] void fail(const char* sentence);

// A text equal to `expected`; any other JSON type is not.
bool is_text_equal(Node value, std::string_view expected);

// A text that `pattern` matches as a whole; any other JSON type does not.
bool matches(const text::Pattern& pattern, Node value);

// Required members all present, and nothing beyond them and the optional ones. Names are compared
// exactly.
bool has_members(Node object, std::initializer_list<std::string_view> required,
                 std::initializer_list<std::string_view> optional);

// No `icon` member, or one that matches ICON_PATH.
bool icon_ok(Node object);

// True when value is a text of 1 to limit code points once surrounding white space is ignored.
bool _short_text(Node value, std::size_t limit = 120);

// "{package id}/{slug}": split at the first "/", the prefix equals package_id and the rest matches
// SLUG. A text without "/" is all prefix; a value that is not a text has an empty prefix.
bool _in_namespace(Node value, std::string_view package_id);

}  // namespace contract::manifest_rules
