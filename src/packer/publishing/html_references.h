#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character references of HTML: numeric ones, and the named ones of the standard's whole
// table, with the rules for a reference without its ';'.
namespace packer::publishing::html {

// Decodes the reference that `text` begins with (at its '&') and appends the result to `out`;
// returns how many bytes of `text` it took. Characters that form no reference are appended as
// written. In an attribute value a named reference without ';' followed by '=' or a letter or
// digit stays as written.
std::size_t append_reference(std::string_view text, bool in_attribute, std::string& out);

}  // namespace packer::publishing::html
