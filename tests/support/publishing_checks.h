#pragma once

// The checks of the publishing fuzz targets, shared with the regression test that replays the kept
// inputs. Like fuzz_checks.h: a broken invariant throws std::logic_error, and any exception that
// the code under test is not documented to raise escapes.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract/text.h"
#include "fuzz_input.h"
#include "packer/packing/core.h"
#include "packer/publishing/catalog_form.h"
#include "packer/publishing/multipart.h"

namespace fuzz_checks {

inline void require(bool holds, const std::string& what) {
    if (!holds) throw std::logic_error(what);
}

// Bytes for a failure message, everything but printable ASCII as \xNN.
inline std::string shown(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

inline bool has(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The page as the tokenizer reads an attribute value without references: CR LF and a lone CR
// read as LF, and U+0000 reads as U+FFFD.
inline std::string preprocessed_html(std::string_view page) {
    std::string out;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\r') {
            out += '\n';
            if (i + 1 < page.size() && page[i + 1] == '\n') ++i;
        } else if (page[i] == '\0') {
            out += "\xef\xbf\xbd";
        } else {
            out += page[i];
        }
    }
    return out;
}

inline constexpr std::string_view FUZZ_CATALOG = "https://katalog.example:8443";

// One page through the parser as the catalog client uses it: only valid UTF-8 reaches it (the
// client refuses anything else first), and it raises nothing. Its results are valid UTF-8, no text
// piece is empty, the output stays within three bytes for each byte of the page (no reference
// grows by more than a fifth; U+FFFD for U+0000 takes three), a management link has its one
// shape, and without character references nothing appears that the page does not spell out. The
// text made into the answer line is one line of single spaces and the message's cut keeps whole
// characters.
inline void catalog_form(std::string_view page) {
    if (!contract::text::is_utf8(page)) return;
    packer::publishing::FormParser parser{std::string(FUZZ_CATALOG)};
    parser.feed(page);

    require(contract::text::is_utf8(parser.csrf), "token is not valid UTF-8: " + shown(parser.csrf));
    std::size_t output = parser.csrf.size();
    for (const std::string& piece : parser.pieces) {
        require(contract::text::is_utf8(piece), "text piece is not valid UTF-8: " + shown(piece));
        require(!piece.empty(), "empty text piece");
        output += piece.size();
    }
    require(output <= 3 * page.size(), "output out of proportion to the page");
    if (!parser.manage.empty()) {
        const std::string_view manage(parser.manage);
        require(manage.starts_with(FUZZ_CATALOG) &&
                    packer::publishing::is_management_path(manage.substr(FUZZ_CATALOG.size())),
                "management link of the wrong shape: " + parser.manage);
    }
    if (!has(page, "&")) {
        const std::string seen = preprocessed_html(page);
        require(parser.csrf.empty() || has(page, "csrf"), "token without an input named csrf");
        require(has(seen, parser.csrf), "token not written in the page: " + shown(parser.csrf));
        if (!parser.manage.empty()) {
            require(has(page, parser.manage.substr(FUZZ_CATALOG.size())), "management link not written in the page");
        }
    }

    const std::string line = packer::publishing::one_line(parser.pieces);
    require(contract::text::is_utf8(line), "answer line is not valid UTF-8");
    require(line.empty() || (line.front() != ' ' && line.back() != ' '), "answer line not trimmed");
    require(!has(line, "  "), "answer line keeps a run of spaces");
    for (const char32_t cp : contract::text::code_points(line)) {
        require(cp == U' ' || !contract::text::is_white_space(cp), "answer line keeps white space other than a space");
    }
    constexpr std::size_t cut = 1200;
    const std::string answer = packer::publishing::first_characters(line, cut);
    require(std::string_view(line).starts_with(answer), "cut answer is not a prefix of the line");
    require(contract::text::length(answer) == std::min(cut, contract::text::length(line)),
            "cut answer has the wrong length");
}

// One part of a multipart body as an independent reader sees it.
struct SplitPart {
    std::string name;
    bool has_file_name = false;
    std::string file_name;
    bool has_content_type = false;
    std::string content_type;
    std::string content;
};

// Reads `"value"` at the front of `rest`; the builder never escapes, so the value ends at the next
// double quote.
inline std::string quoted(std::string_view& rest, const char* what) {
    require(rest.starts_with('"'), std::string(what) + " not quoted");
    const std::size_t end = rest.find('"', 1);
    require(end != std::string_view::npos, std::string("unterminated ") + what);
    std::string value(rest.substr(1, end - 1));
    rest.remove_prefix(end + 1);
    return value;
}

// Takes a body apart by the boundary named in its Content-Type header value, as a server does.
inline std::vector<SplitPart> split_multipart(std::string_view content_type, std::string_view body) {
    constexpr std::string_view media = "multipart/form-data; boundary=";
    require(content_type.starts_with(media), "unexpected Content-Type");
    const std::string boundary(content_type.substr(media.size()));
    const std::string first = "--" + boundary + "\r\n";
    const std::string delimiter = "\r\n--" + boundary;
    require(body.starts_with(first), "body does not open with the boundary");
    std::vector<SplitPart> parts;
    std::size_t at = first.size();
    for (;;) {
        const std::size_t end = body.find(delimiter, at);
        require(end != std::string_view::npos, "part without a closing boundary");
        const std::string_view part = body.substr(at, end - at);
        const std::size_t headers_end = part.find("\r\n\r\n");
        require(headers_end != std::string_view::npos, "part without an empty line after its headers");
        SplitPart out;
        std::string_view headers = part.substr(0, headers_end);
        out.content = std::string(part.substr(headers_end + 4));
        bool disposition = false;
        while (!headers.empty()) {
            const std::size_t eol = std::min(headers.find("\r\n"), headers.size());
            const std::string_view header = headers.substr(0, eol);
            headers.remove_prefix(std::min(eol + 2, headers.size()));
            constexpr std::string_view form_data = "Content-Disposition: form-data; name=";
            if (header.starts_with(form_data)) {
                require(!disposition, "two Content-Disposition headers");
                disposition = true;
                std::string_view rest = header.substr(form_data.size());
                out.name = quoted(rest, "name");
                if (rest.starts_with("; filename=")) {
                    rest.remove_prefix(11);
                    out.has_file_name = true;
                    out.file_name = quoted(rest, "file name");
                }
                require(rest.empty(), "unexpected disposition parameters: " + shown(rest));
            } else if (header.starts_with("Content-Type: ")) {
                require(!out.has_content_type, "two Content-Type headers");
                out.has_content_type = true;
                out.content_type = std::string(header.substr(14));
            } else {
                throw std::logic_error("unexpected part header: " + shown(header));
            }
        }
        require(disposition, "part without Content-Disposition");
        require(!has(part, boundary), "boundary inside a part");
        parts.push_back(std::move(out));
        at = end + delimiter.size();
        if (body.substr(at) == "--\r\n") return parts;
        require(body.substr(at, 2) == "\r\n", "boundary line not ended by CR LF");
        at += 2;
    }
}

// Field names are the client's own fixed identifiers; the format carries no double quote or line
// break in a name (they are written unescaped), so the fuzzer's names leave those out.
inline std::string field_name(FuzzInput& in) {
    std::string name = in.random_length_string(40);
    for (char& c : name) {
        if (c == '"' || c == '\r' || c == '\n') c = '_';
    }
    return name;
}

// Fuzzed field names and values (any bytes in values, line breaks and "--" included), a package
// id of the contract's shape, a kind and the package bytes go through multipart(); the body must
// split back into exactly those parts.
inline void multipart(std::string_view bytes) {
    namespace pub = packer::publishing;
    FuzzInput in(bytes);
    pub::Fields fields(in.integral_in_range<std::size_t>(0, 20));
    for (auto& [name, value] : fields) {
        name = field_name(in);
        value = in.random_length_string(400);
    }
    // Odd: a widget package, as the seeds were written; even: a tool package.
    const packer::packing::core::Kind& kind =
        in.integral_in_range(0, 8) % 2 == 1 ? packer::packing::core::WIDGET : packer::packing::core::TOOL;
    std::string id = in.random_length_string(40);
    if (!contract::text::match_package_id(id)) id = "demo.widgets";
    const pub::Package package{"/fuzz/" + id, kind, pub::Json{{"id", id}}, in.remaining()};
    const pub::MultipartBody made = pub::multipart(fields, package);

    const std::string_view boundary(made.boundary);
    require(boundary.size() == 39 && boundary.starts_with("studio-") &&
                std::all_of(boundary.begin() + 7, boundary.end(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }),
            "boundary of the wrong shape: " + made.boundary);

    const std::vector<SplitPart> parts = split_multipart("multipart/form-data; boundary=" + made.boundary, made.body);
    require(parts.size() == fields.size() + 1, "wrong number of parts");
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const SplitPart& part = parts[k];
        require(part.name == fields[k].first, "field name changed: " + fields[k].first);
        require(part.content == fields[k].second, "value of " + fields[k].first + " changed");
        require(!part.has_file_name && !part.has_content_type, "text part with file headers");
    }
    const SplitPart& file = parts.back();
    require(file.name == "package", "file part not named package");
    require(file.has_file_name && file.file_name == id + std::string(kind.extension),
            "wrong file name: " + file.file_name);
    require(file.has_content_type && file.content_type == "application/zip", "wrong file content type");
    require(file.content == package.body, "package bytes changed");
}

}  // namespace fuzz_checks
