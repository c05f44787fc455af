/*
 * Scans a catalog page for the form token and the management link, and turns page text into a
 * short message. feed() hands the page to the tokenizer, which calls back start_tag() and text()
 * on the same object, and these fill csrf, manage and pieces. Nothing resets those, so one parser
 * serves one page.
 */
#include "packer/publishing/catalog_form.h"

#include <algorithm>
#include <utility>

#include "contract/text.h"
#include "packer/publishing/html_tokenizer.h"

namespace packer::publishing {

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The value of the last attribute named `name`; nothing when the tag has none.
const std::string* last_value(const std::vector<html::Attribute>& attributes, std::string_view name) {
    // Searching from the back makes the last duplicate win. The result points into `attributes`
    // and lives no longer than that vector.
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        if (it->name == name) return &it->value;
    }
    return nullptr;
}

}  // namespace

FormParser::FormParser(std::string catalog) : catalog_(std::move(catalog)) {}

void FormParser::feed(std::string_view page) { html::tokenize(page, *this); }

void FormParser::start_tag(std::string_view tag, const std::vector<html::Attribute>& attributes) {
    if (tag == "input") {
        const std::string* name = last_value(attributes, "name");
        if (name != nullptr && *name == "csrf") {
            const std::string* value = last_value(attributes, "value");
            // An input without a value clears a token found earlier on the page.
            csrf = value != nullptr ? *value : std::string();
        }
    } else if (tag == "a") {
        const std::string* href = last_value(attributes, "href");
        if (href != nullptr && is_management_path(*href)) manage = catalog_ + *href;
    }
}

void FormParser::text(std::string_view piece) { pieces.emplace_back(piece); }

bool is_management_path(std::string_view href) {
    constexpr std::string_view prefix = "/manage/";
    // The total must be 8 + 64 = 72 characters, so a slash or query after the digits fails.
    if (href.size() != prefix.size() + 64 || href.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(href.begin() + prefix.size(), href.end(), is_lower_hex);
}

std::string one_line(const std::vector<std::string>& pieces) {
    std::string joined;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) joined += ' ';
        joined += pieces[k];
    }
    std::u32string out;
    bool in_space = false;
    for (char32_t cp : contract::text::code_points(joined)) {
        if (contract::text::is_white_space(cp)) {
            in_space = true;
            continue;
        }
        // The space waits for a following visible character, so " a \n b " gives "a b".
        if (in_space && !out.empty()) out += U' ';
        in_space = false;
        out += cp;
    }
    return contract::text::to_utf8(out);
}

std::string first_characters(std::string_view utf8, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < utf8.size() && seen < count; ++seen) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length, so no character is cut: the first two of "aé€"
        // take 1 + 2 = 3 bytes.
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return std::string(utf8.substr(0, std::min(i, utf8.size())));
}

}  // namespace packer::publishing
