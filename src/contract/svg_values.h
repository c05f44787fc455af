#pragma once

#include <string>
#include <string_view>

// Attribute values of an SVG: whether one may stay, and how it is written out again.
namespace contract::images::svg_values {

enum class Value { refused, plain, escaped };

// SVG_VALUE as a whole and no url( reference in any letter case; an allowed value is told apart
// by whether it must be written escaped.
Value judge_value(std::string_view value);

// The value as it stands between double quotes: markup characters and the white space that only
// a character reference can bring are written as references.
void append_attribute_escaped(std::string& out, std::string_view value);

}  // namespace contract::images::svg_values
