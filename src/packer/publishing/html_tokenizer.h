#pragma once

#include <string>
#include <string_view>
#include <vector>

// The tokenizer of the HTML standard, reduced to the events a page reader needs: start tags with
// their attributes and pieces of text, in source order. It runs in the calling thread, in time and
// memory linear in the page, and accepts any bytes.
namespace packer::publishing::html {

struct Attribute {
    std::string name;   // lower case
    std::string value;  // character references decoded; empty for an attribute without a value
};

class TokenHandler {
public:
    virtual ~TokenHandler() = default;
    // A start tag (also a self-closing one) with its lower-case name and every attribute as
    // written, in source order. A repeated name is kept each time, so that the reader decides
    // which one counts.
    virtual void start_tag(std::string_view name, const std::vector<Attribute>& attributes) = 0;
    // Character data between two pieces of markup, references decoded (also the contents of
    // script, style and the other raw text elements). Never empty.
    virtual void text(std::string_view piece) = 0;
};

// Tokenizes `page` (UTF-8; other bytes pass through unchanged) and reports to `handler`.
void tokenize(std::string_view page, TokenHandler& handler);

}  // namespace packer::publishing::html
