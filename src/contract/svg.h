#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contract/errors.h"
#include "contract/text.h"

// SVG images of a package: rebuilt from their parsed tree as inert geometry.
namespace contract::images {

inline constexpr std::string_view SVG_NS = "http://www.w3.org/2000/svg";

inline constexpr std::array<std::string_view, 10> SVG_TAGS{"svg",     "g",    "path",     "rect",    "circle",
                                                           "ellipse", "line", "polyline", "polygon", "title"};

inline constexpr std::array<std::string_view, 24> SVG_ATTRIBUTES{"d",
                                                                 "r",
                                                                 "x",
                                                                 "y",
                                                                 "cx",
                                                                 "cy",
                                                                 "rx",
                                                                 "ry",
                                                                 "x1",
                                                                 "x2",
                                                                 "y1",
                                                                 "y2",
                                                                 "fill",
                                                                 "width",
                                                                 "height",
                                                                 "points",
                                                                 "stroke",
                                                                 "opacity",
                                                                 "viewBox",
                                                                 "transform",
                                                                 "stroke-width",
                                                                 "stroke-linecap",
                                                                 "stroke-linejoin",
                                                                 "stroke-dasharray"};

// ^[a-zA-Z0-9#.,%+\-\s()]*$ over UTF-8, where \s is text::is_white_space; any other non-ASCII
// character (and invalid UTF-8) fails.
bool match_svg_value(std::string_view utf8);
inline constexpr text::Pattern SVG_VALUE{"^[a-zA-Z0-9#.,%+\\-\\s()]*$", &match_svg_value};

// Deepest element nesting that sanitize_svg accepts; the root counts as level 1.
inline constexpr std::size_t MAX_SVG_DEPTH = 256;

// An SVG nested deeper than MAX_SVG_DEPTH. Deliberately not a UserError: the readers report it
// with their invalid-archive sentence.
struct NestingError : errors::ShapeError {
    using errors::ShapeError::ShapeError;
};

// Returns the sanitised SVG (UTF-8, deterministic for a given parsed tree). Raises
// errors::UserError with the sentence of the first failing rule, or NestingError.
std::string sanitize_svg(std::string_view body);

}  // namespace contract::images
