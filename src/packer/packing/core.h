#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/json.h"
#include "contract/text.h"

// Turns a source folder into a verified package archive and exports it without replacing a file.
namespace packer::packing::core {

using contract::json::Json;
using Bytes = std::string;

// Everything that differs between the package kinds. The program passes the row; a kind's name is
// looked up only where a person or a file writes it.
struct Kind {
    std::string_view name;       // "widget", "tool"
    std::string_view extension;  // ".wg", ".tp", lower case
    // The kind's archive reader: the validated manifest with iconData added.
    Json (*reader)(std::string_view body);
    // The kind's manifest contract: returns when it holds, else raises the first failing rule's error.
    void (*validator)(contract::json::Node manifest);
    const char* items;           // the manifest member listing the package's content
    std::string_view label;      // what a window calls the kind: "Widget-Paket", "Tool-Paket"
    std::string_view item_one;   // one content item in the window's preview: "Widget", "Tool"
    std::string_view item_many;  // several: "Widgets", "Tools"
    std::string_view inspected;  // the inspection's content word, whatever the count: "Widgets", "Tool"
    // Whether the Studio takes a new version only as an additive update of the one its users have,
    // so that --previous and the publish dialog compare against the earlier version.
    bool additive_updates;
};

// In this order wherever kinds are listed.
extern const std::array<Kind, 2> KINDS;
// The rows for code that means one kind (the self-test's demos, tests); code that acts on a kind
// asks the row's fields.
inline constinit const Kind& WIDGET = KINDS[0];
inline constinit const Kind& TOOL = KINDS[1];

// The inspection's content line: "3 Widgets", "1 Tool".
std::string content_of(const Kind& kind, const Json& manifest);

// A manifest member as text: a string as it is, any other value as its JSON text (only a string
// when `strings_only`); nothing when it is missing or the manifest is no object.
std::optional<std::string> member_text(const Json& manifest, const char* key, bool strings_only = false);

// A member the contract requires to be a text (name, id, version, license of an accepted
// manifest); ShapeError when it is not.
std::string required_text(const Json& manifest, const char* key);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256(std::string_view bytes);

// Text from a package as the programs show it: control characters (C0, DEL, C1), the line and
// paragraph separators and the bidirectional formatting characters become visible escapes such
// as "\u001B", so that a shown line is one line and reads in its own order. Bytes that are not
// UTF-8 pass unchanged.
std::string visible(std::string_view text);

// member_text as shown: visible, and `missing` when there is no such text.
std::string shown_member(const Json& manifest, const char* key, bool strings_only = false,
                         std::string_view missing = {});

// The kind of that name, or nullptr.
const Kind* find_kind(std::string_view name);

// The kind whose extension is `extension`, compared without regard to ASCII case, or nullptr.
const Kind* find_kind_by_extension(std::string_view extension);

bool match_export_name(std::string_view s);
inline constexpr contract::text::Pattern EXPORT_NAME{"^[a-z][a-z0-9_-]{0,79}$", &match_export_name};

struct Built {
    Json manifest;  // as the kind's reader returned it
    Bytes body;     // the archive
};

// SOURCE_DATE_EPOCH as the entry found it (nothing when unset): the moment every entry carries.
using Epoch = std::optional<std::string>;

// Raises contract::errors::UserError, contract::errors::IoError, or the contract::errors::ShapeError a reader lets
// pass.
Built build_package(const std::filesystem::path& source, const Kind& kind, const Epoch& epoch = {});

// The file name to export under, without any folder.
std::string output_name(const Json& manifest, const Kind& kind, std::string_view filename = {});

// Writes a package built before into `destination` as export_package does; returns the new file's
// path. For callers that judge the built package before it may be written.
std::filesystem::path export_built(const Built& built, const std::filesystem::path& destination, const Kind& kind,
                                   std::string_view filename = {});

// Builds and writes the package into `destination`; returns the new file's path.
std::filesystem::path export_package(const std::filesystem::path& source, const std::filesystem::path& destination,
                                     const Kind& kind, std::string_view filename = {}, const Epoch& epoch = {});

// The seconds of a SOURCE_DATE_EPOCH value: decimal digits only, within the years 1980 to 2107
// that a ZIP entry's date can hold; else nothing.
std::optional<std::int64_t> parse_source_date_epoch(std::string_view value);

// The seconds of `epoch`: nothing when it is not set; raises contract::errors::UserError when it is set to
// anything parse_source_date_epoch refuses.
std::optional<std::int64_t> source_date_epoch(const Epoch& epoch);

// Line ends normalised to LF (CR LF and lone CR); everything else unchanged.
std::string normalise_line_ends(std::string_view text);

// The command-line packer; returns the exit status.
int main(int argc, char** argv);

}  // namespace packer::packing::core
