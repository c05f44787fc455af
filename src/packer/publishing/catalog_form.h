#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "packer/publishing/html_tokenizer.h"

// Reading the catalog's HTML pages: the form's CSRF token, the management link of a stored
// submission, and the page's text for messages.
namespace packer::publishing {

// Start tags and text pieces of one page, in page order, from the HTML tokenizer.
class FormParser : public html::TokenHandler {
public:
    // `catalog` is the base address that a management path is joined to.
    explicit FormParser(std::string catalog);

    // The whole page at once, valid UTF-8. Runs in the calling thread; no page makes it fail.
    void feed(std::string_view page);

    // The tokenizer's two events, which the parser reacts to. Tag and attribute names are lower
    // case; character references are decoded; of a repeated attribute the last one counts.
    void start_tag(std::string_view tag, const std::vector<html::Attribute>& attributes) override;
    void text(std::string_view piece) override;

    std::string csrf;                 // the last input named "csrf" counts, even with an empty value
    std::string manage;               // catalog + the last management path on the page
    std::vector<std::string> pieces;  // every piece of character data, in page order

private:
    std::string catalog_;
};

// "/manage/" and 64 lower-case hexadecimal digits, and nothing else.
bool is_management_path(std::string_view href);

// The pieces joined with single spaces, every run of white space made one space, ends trimmed.
std::string one_line(const std::vector<std::string>& pieces);

// The first `count` code points of valid UTF-8 text.
std::string first_characters(std::string_view utf8, std::size_t count);

}  // namespace packer::publishing
