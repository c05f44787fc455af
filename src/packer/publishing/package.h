#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/json.h"
#include "packer/publishing/config.h"

namespace packer::packing::core {
struct Kind;
}

// The package snapshot that everything published comes from, and the pure rules for repository
// names, release tags and registration data. Every rejection is an contract::errors::UserError.
namespace packer::publishing {

using contract::json::Json;
using Bytes = std::string;

// One exported package file, read once. Immutable, so the UI thread and the publishing worker read
// it at the same time without locks; hold it by const reference or shared_ptr<const Package>.
struct Package {
    const std::filesystem::path path;  // absolute, every symbolic link resolved
    const packing::core::Kind& kind;   // from the file name's extension
    const Json manifest;               // as the kind's reader returned it, with iconData
    const Bytes body;                  // the whole file

    // 64 lower-case hexadecimal digits, computed from body on every call.
    std::string sha256() const;
    // The last component of path, as UTF-8.
    std::string file_name() const;
};

// The last component of a path as UTF-8.
std::string utf8_name(const std::filesystem::path& path);

inline constexpr std::string_view LOAD_REFUSED = "Eine gültige .wg- oder .tp-Datei mit maximal 2 MB wählen.";
inline constexpr std::string_view REPOSITORY_REFUSED =
    "GitHub-Repository als Besitzer/Repository oder HTTPS-Link angeben.";
inline constexpr std::string_view TAG_REFUSED = "Einen gültigen Release-Tag angeben, z. B. v1.0.0.";

// Raises contract::errors::UserError (LOAD_REFUSED or the reader's sentence), contract::errors::IoError (missing or
// unreadable file), or the contract::errors::ShapeError a reader lets pass.
Package load_package(const std::filesystem::path& path);

// owner/name from "owner/name" or "<origin>/owner/name[/...]"; raises contract::errors::UserError.
std::string repository_name(std::string_view value, std::string_view origin = GITHUB_ORIGIN);

// The tag unchanged (never trimmed); raises contract::errors::UserError.
std::string release_tag(std::string_view value);

// Whole-text patterns, each matched by contract::text::Regex.
inline constexpr std::string_view REPOSITORY_PATTERN = "[A-Za-z0-9][A-Za-z0-9_.-]*/[A-Za-z0-9][A-Za-z0-9_.-]*";
inline constexpr std::string_view TAG_PATTERN = "[A-Za-z0-9][A-Za-z0-9._/-]{0,119}";
inline constexpr std::string_view PACKAGE_FILE_NAME_PATTERN = "[a-z][a-z0-9._-]*\\.(?:wg|tp)";
bool match_repository(std::string_view s);
bool match_tag(std::string_view s);
bool match_package_file_name(std::string_view s);
// [^\s@]+@[^\s@]+\.[^\s@]+ with Unicode white space, whole text.
bool match_email(std::string_view s);

// The registration data, in the order in which its keys were first set (that order decides which
// over-long field is named and the order of the catalog's form fields). Texts are UTF-8.
class Metadata {
public:
    using Value = std::variant<std::string, bool>;
    using Entry = std::pair<std::string, Value>;

    Metadata() = default;
    Metadata(std::initializer_list<Entry> entries);

    // Replaces the value of a key already present, keeping its place; otherwise appends.
    Metadata& set(std::string_view key, Value value);
    // The text of a key; "" when it is absent or holds a flag.
    std::string text(std::string_view key) const;
    // Whether a key holds a set flag; false when it is absent or holds a text.
    bool flag(std::string_view key) const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

inline constexpr std::size_t MAX_LONG_FIELD_BYTES = 4000;  // description, new_functions_description
inline constexpr std::size_t MAX_SHORT_FIELD_BYTES = 500;  // every other text

// The eleven registration rules in their fixed order; raises contract::errors::UserError at the first broken
// one. A link that the URL parser refuses outright is a UserError carrying the parser's message.
void validate_registration(const Package& package, const Metadata& metadata, std::string_view origin = GITHUB_ORIGIN);

}  // namespace packer::publishing
