#pragma once

// One check per fuzz target, shared with the regression test that replays the kept inputs. Each
// returns when the input is accepted or refused with one of the error kinds that its gate may
// raise; any other exception escapes, and a broken invariant throws std::logic_error.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contract/errors.h"
#include "contract/images.h"
#include "contract/json.h"
#include "contract/tool_packages.h"
#include "contract/widget_packages.h"

namespace fuzz_checks {

// The verdict of a manifest rule: the sentence, the kind of failure, or empty when it passed.
template <typename Validate>
std::string verdict(Validate&& validate) {
    try {
        validate();
        return {};
    } catch (const contract::errors::UserError& e) {
        return std::string("UserError ") + e.what();
    } catch (const contract::errors::ShapeError&) {
        return "ShapeError";
    }
}

// Both treatments of NaN/Infinity. A decoded value serialises (dump() throws on invalid UTF-8)
// and its text decodes again; non-finite numbers are written as null. Both contracts judge the
// decoded document as they judge the Json tree made from it, so repeated names and their
// bookkeeping never change a verdict.
inline void manifest_decode(std::string_view bytes) {
    for (const contract::json::NonFinite words :
         {contract::json::NonFinite::refuse, contract::json::NonFinite::accept}) {
        std::optional<contract::json::Document> document;
        try {
            document.emplace(contract::json::Document::parse(bytes, words));
        } catch (const contract::json::DecodeError&) {
            continue;
        } catch (const contract::errors::UserError&) {
            continue;
        }
        const contract::json::Json value = document->root().to_json();
        // Compared as written, since NaN equals nothing.
        const std::string text = value.dump();
        if (contract::json::Document::of(value).root().to_json().dump() != text) {
            throw std::logic_error("a document differs from its Json tree");
        }
        const contract::json::Node root = document->root();
        if (verdict([&] { contract::widget_packages::validate_manifest(root); }) !=
                verdict([&] { contract::widget_packages::validate_manifest(value); }) ||
            verdict([&] { contract::tool_packages::validate_tool_manifest(root); }) !=
                verdict([&] { contract::tool_packages::validate_tool_manifest(value); })) {
            throw std::logic_error("a document and its Json tree are judged apart");
        }
        (void)contract::json::decode(text);
    }
}

// XML line-end normalisation: CR LF and a lone CR read as LF.
inline std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

// An accepted SVG's output sanitises again to the same bytes. The one allowed change: text is
// written with a carriage return as itself (attribute values escape it), so a carriage return that
// came from a character reference reads back as a line feed.
inline void sanitize_svg(std::string_view body) {
    std::string once;
    try {
        once = contract::images::sanitize_svg(body);
    } catch (const contract::errors::UserError&) {
        return;
    } catch (const contract::images::NestingError&) {
        return;
    }
    std::string twice;
    try {
        twice = contract::images::sanitize_svg(once);
    } catch (const std::exception& e) {
        throw std::logic_error("sanitised SVG refused on the second pass (" + std::string(e.what()) + "):\n" + once);
    }
    if (twice != normalise_line_ends(once)) {
        throw std::logic_error("sanitising is not idempotent:\n" + once + "\n---\n" + twice);
    }
}

// An accepted PNG comes back byte for byte.
inline void validate_png(std::string_view body) {
    try {
        if (contract::images::validate_png(body) != body)
            throw std::logic_error("validate_png changed an accepted PNG");
    } catch (const contract::errors::UserError&) {}
}

inline void read_package_zip(std::string_view body) {
    try {
        (void)contract::widget_packages::read_package_zip(body);
    } catch (const contract::errors::UserError&) {
    } catch (const contract::errors::ShapeError&) {}
}

inline void read_tool_package_zip(std::string_view body) {
    try {
        (void)contract::tool_packages::read_tool_package_zip(body);
    } catch (const contract::errors::UserError&) {
    } catch (const contract::errors::ShapeError&) {}
}

}  // namespace fuzz_checks
