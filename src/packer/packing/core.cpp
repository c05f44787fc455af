/*
 * Turns a source folder into a package archive in memory, checks it and writes it to an export
 * folder. build_package admits only known names, adds up the expected size while collecting,
 * stores the sorted entries and passes the finished bytes to the kind's reader, whose manifest it
 * returns with them. export_built derives the file name from that manifest and makes the one
 * write. The KINDS table supplies the reader, validator, extension and wording for each kind. The
 * remaining helpers turn manifest members into text for display. Refusals in the build and export
 * steps are raised as UserError.
 */
#include "packer/packing/core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include "contract/packages.h"
#include "contract/errors.h"
#include "contract/text.h"
#include "contract/tool_packages.h"
#include "contract/widget_packages.h"
#include "contract/zip_archive.h"
#include "packer/system/calendar.h"
#include "packer/system/files.h"

namespace packer::packing::core {

using contract::packages::MAX_ICON_BYTES;
using contract::packages::MAX_MANIFEST_BYTES;
using contract::packages::MAX_ZIP_BYTES;
using contract::widget_packages::MAX_DOCUMENT_BYTES;

// find_kind and find_kind_by_extension return pointers into this table, so a row can be held for
// the whole run and compared by address. Extensions have to be lower case here, because the lookup
// lowers only the text it is given.
const std::array<Kind, 2> KINDS{{
    {contract::packages::WIDGET.name, contract::packages::WIDGET.extension,
     &contract::widget_packages::read_package_zip, &contract::widget_packages::validate_manifest, "widgets",
     "Widget-Paket", "Widget", "Widgets", "Widgets", true},
    {contract::packages::TOOL.name, contract::packages::TOOL.extension, &contract::tool_packages::read_tool_package_zip,
     &contract::tool_packages::validate_tool_manifest, "tools", "Tool-Paket", "Tool", "Tools", "Tool", false},
}};

std::string content_of(const Kind& kind, const Json& manifest) {
    // end() stands both for a manifest that is no object and for a missing member. Together with a
    // member that is no array, these cases count as 0 instead of raising.
    const auto items = manifest.is_object() ? manifest.find(kind.items) : manifest.end();
    const std::size_t count = items != manifest.end() && items->is_array() ? items->size() : 0;
    return std::to_string(count) + " " + std::string(kind.inspected);
}

// A string comes back without its quotes, any other value as its JSON text, so the number 3 gives
// "3" and a null gives "null". With strings_only such values count as missing.
std::optional<std::string> member_text(const Json& manifest, const char* key, bool strings_only) {
    const auto found = manifest.is_object() ? manifest.find(key) : manifest.end();
    if (found == manifest.end()) return std::nullopt;
    if (found->is_string()) return found->get<std::string>();
    if (strings_only) return std::nullopt;
    return found->dump();
}

std::string required_text(const Json& manifest, const char* key) {
    const auto found = manifest.is_object() ? manifest.find(key) : manifest.end();
    // Raises ShapeError where member_text would return nothing, for callers that cannot go on
    // without the member. A number is refused too, not converted.
    if (found == manifest.end() || !found->is_string()) {
        throw contract::errors::ShapeError(std::string("manifest member is not a text: ") + key);
    }
    return found->get<std::string>();
}

std::string sha256(std::string_view bytes) {
    // The view carries its length, so zero bytes inside an archive are hashed like the others. The
    // result is 64 lower-case hex digits.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

namespace {

// Control characters (tab and line feed included), the line and paragraph separators, and the
// marks that embed, override or isolate text direction. Shown raw, they could break a line or
// reorder the text around them.
bool needs_escape(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        char32_t cp = 0;
        // Success moves i past the code point, which makes start to i its bytes. A byte that does
        // not decode is copied alone and stepped over, so the loop still advances.
        if (!contract::text::next_code_point(text, i, cp)) {
            out.push_back(text[i++]);
            continue;
        }
        if (!needs_escape(cp)) {
            out.append(text.substr(start, i - start));
            continue;
        }
        // Backslash, u, four digits and the closing zero take seven bytes. Four digits are enough
        // because needs_escape accepts nothing above 0x2069.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
        out += escape;
    }
    return out;
}

std::string shown_member(const Json& manifest, const char* key, bool strings_only, std::string_view missing) {
    const auto text = member_text(manifest, key, strings_only);
    // Only the manifest's text is escaped; `missing` is returned as given. A member that holds an
    // empty string is shown empty, not as missing.
    return text ? visible(*text) : std::string(missing);
}

const Kind* find_kind(std::string_view name) {
    for (const auto& kind : KINDS) {
        if (kind.name == name) return &kind;
    }
    return nullptr;
}

const Kind* find_kind_by_extension(std::string_view extension) {
    // Lowers ASCII letters only and so does not depend on the locale. The comparison below also
    // requires equal lengths, so a mere prefix of an extension finds no kind.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& kind : KINDS) {
        if (std::equal(extension.begin(), extension.end(), kind.extension.begin(), kind.extension.end(),
                       [&](char a, char b) { return lower(a) == b; })) {
            return &kind;
        }
    }
    return nullptr;
}

bool match_export_name(std::string_view s) {
    // Built on the first call and kept. The name is judged as it stands, blanks included, whereas
    // output_name strips it first.
    static const contract::text::Regex pattern(EXPORT_NAME.source);
    return pattern.matches(s);
}

// CR LF and a lone CR both become LF: "a\r\nb\rc" gives "a\nb\nc". The result is never longer than
// the input, so a size limit checked before still holds.
std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

namespace {

// Marked noreturn so that functions such as read_entry may end in a handler without returning a
// value.
[[noreturn]] void refuse(const std::string& sentence) { throw contract::errors::UserError(sentence); }

// Reads an entry through the folder, refusing one that was swapped for a link or a non-file after
// it was examined.
Bytes read_entry(const system::files::Folder& folder, const std::string& name, const std::string& shown,
                 std::size_t cap, const std::string& not_regular) {
    try {
        // At most `cap` bytes come back. Callers pass their limit plus one, so an oversized file
        // shows itself by the extra byte. Other errors pass through unchanged.
        return folder.read(name, cap);
    } catch (const system::files::SymlinkError&) {
        refuse("Symbolische Links sind nicht erlaubt: " + shown);
    } catch (const system::files::NotRegularError&) {
        refuse(not_regular);
    }
}

// What the archive of the entries so far will take: stored entries, each with a local header
// (30 bytes) and a central directory record (46 bytes) that both hold its name, then the end record.
// Counted as the files are collected, so that a folder of many images stops at the limit instead of
// being read whole first.
class ArchiveSize {
public:
    void add(const std::string& name, std::uint64_t size) {
        // The name counts twice, once per header. A 1000-byte manifest.json (13 characters) adds
        // 30 + 46 + 26 + 1000 = 1102, which brings a new total from 22 to 1124.
        total_ += 30 + 46 + 2 * std::uint64_t{name.size()} + size;
        if (total_ > MAX_ZIP_BYTES) refuse("Paket ist größer als 2 MB.");
    }

private:
    // Starts with the 22 bytes of the end record, which even an archive without entries needs.
    std::uint64_t total_ = 22;
};

void collect_icons(const system::files::Folder& source, std::vector<contract::zip_archive::NewEntry>& entries,
                   ArchiveSize& archive) {
    system::files::Folder icons;
    if (!icons.open(source, "icons")) {
        // Asked only after opening failed, to choose the message: a link is named as such,
        // anything else is an inadmissible file.
        if (source.status("icons").type == system::files::Type::symlink) {
            refuse("Symbolische Links sind nicht erlaubt: icons");
        }
        refuse("Unzulässige Paketdatei: icons");
    }
    for (const std::string& name : icons.list()) {
        const std::string archive_name = "icons/" + name;
        const system::files::Status st = icons.status(name);
        if (st.type != system::files::Type::regular || !contract::packages::ICON_PATH.matches(archive_name)) {
            refuse("Unzulässige Bilddatei: " + archive_name);
        }
        if (st.size > MAX_ICON_BYTES) refuse("Bild ist größer als 50 KB: " + archive_name);
        // Counted from the examined size before the read, so the image that would exceed the
        // package limit is not loaded. Should the file change afterwards, build_package still
        // measures the finished archive.
        archive.add(archive_name, st.size);
        const std::string invalid = "Unzulässige Bilddatei: " + archive_name;
        Bytes data;
        try {
            data = icons.read(name, MAX_ICON_BYTES + 1);
        } catch (const system::files::SymlinkError&) {
            refuse(invalid);
        } catch (const system::files::NotRegularError&) {
            refuse(invalid);
        }
        // The size examined above may be out of date by now; the bytes actually read decide.
        if (data.size() > MAX_ICON_BYTES) refuse("Bild ist größer als 50 KB: " + archive_name);
        entries.push_back({archive_name, std::move(data)});
    }
}

contract::zip_archive::Timestamp local_now() {
    const std::time_t now = std::time(nullptr);
    const std::tm tm = system::calendar::local(now);
    // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The moment every entry carries: SOURCE_DATE_EPOCH in UTC when it is set, so the same source
// gives the same bytes; else the local time of writing.
contract::zip_archive::Timestamp entry_time(const Epoch& value) {
    // An invalid value raises here, so an empty result can only mean that the variable is not set.
    const std::optional<std::int64_t> epoch = source_date_epoch(value);
    if (!epoch) return local_now();
    const auto seconds = static_cast<std::time_t>(*epoch);
    const std::tm tm = system::calendar::utc(seconds);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

std::optional<std::int64_t> parse_source_date_epoch(std::string_view value) {
    // 1980-01-01 00:00:00 and 2107-12-31 23:59:59 UTC: what a ZIP entry's DOS date can hold.
    constexpr std::int64_t first = 315532800;
    constexpr std::int64_t last = 4354819199;
    // Twelve digits give at most 999999999999, so the sum below cannot overflow. Leading zeros are
    // accepted within that length; a sign or blank is refused in the loop.
    if (value.empty() || value.size() > 12) return std::nullopt;
    std::int64_t seconds = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds < first || seconds > last) return std::nullopt;
    return seconds;
}

// Keeps unset apart from wrong: unset returns nothing and leads to the local time, while a value
// that does not parse, even an empty one, is refused instead of being ignored.
std::optional<std::int64_t> source_date_epoch(const Epoch& value) {
    if (!value) return std::nullopt;
    const auto seconds = parse_source_date_epoch(*value);
    if (!seconds) {
        refuse(
            "SOURCE_DATE_EPOCH muss eine ganze Zahl von Sekunden seit 1970 zwischen 315532800 "
            "(1980) und 4354819199 (2107) sein.");
    }
    return seconds;
}

Built build_package(const std::filesystem::path& source, const Kind& kind, const Epoch& epoch) {
    // A wrong SOURCE_DATE_EPOCH is refused before anything is read or written.
    const contract::zip_archive::Timestamp modified = entry_time(epoch);

    system::files::Folder folder;
    if (!folder.open(source)) refuse("Quellordner ist nicht lesbar oder ist ein symbolischer Link.");

    std::vector<contract::zip_archive::NewEntry> entries;
    ArchiveSize archive;
    bool have_manifest = false;
    // An allow list: each name must match a branch in both name and type. A folder called
    // README.md or a regular file called icons therefore ends in the last branch and is refused.
    for (const std::string& name : folder.list()) {
        const system::files::Status st = folder.status(name);
        if (st.type == system::files::Type::symlink) refuse("Symbolische Links sind nicht erlaubt: " + name);
        const std::string not_allowed = "Unzulässige Paketdatei: " + name;
        if (name == "manifest.json" && st.type == system::files::Type::regular) {
            // One bounded read decides the size, also for a file that grows meanwhile.
            Bytes data = read_entry(folder, name, name, MAX_MANIFEST_BYTES + 1, not_allowed);
            if (data.size() > MAX_MANIFEST_BYTES) refuse(std::string(contract::packages::MANIFEST_TOO_LARGE));
            archive.add(name, data.size());
            entries.push_back({name, std::move(data)});
            have_manifest = true;
        } else if ((name == "README.md" || name == "LICENSE.txt") && st.type == system::files::Type::regular) {
            const std::string too_large = "Paketdokument ist größer als 50 KB: " + name;
            if (st.size > MAX_DOCUMENT_BYTES) refuse(too_large);
            Bytes data = read_entry(folder, name, name, MAX_DOCUMENT_BYTES + 1, not_allowed);
            if (data.size() > MAX_DOCUMENT_BYTES) refuse(too_large);
            if (!contract::text::is_utf8(data)) refuse(name + " ist kein gültiger UTF-8-Text.");
            // The normalised text is what gets stored, so its size, not the file's, is counted
            // next.
            entries.push_back({name, normalise_line_ends(data)});
            archive.add(name, entries.back().data.size());
        } else if (name == "icons" && st.type == system::files::Type::directory) {
            collect_icons(folder, entries, archive);
        } else {
            refuse(not_allowed);
        }
    }
    if (!have_manifest) refuse("manifest.json fehlt im Quellordner.");

    // Fixes the entry order whatever order the folder was listed in; without it, the same source
    // and epoch could give different bytes.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    Bytes body;
    try {
        body = contract::zip_archive::write_stored(entries, modified);
    } catch (const contract::zip_archive::TooLargeError&) {
        // Tens of thousands of entries, far beyond any archive of 2 MB.
        refuse("Paket ist größer als 2 MB.");
    }
    // The archive holds the files now; let their memory go before the reader needs its own.
    std::vector<contract::zip_archive::NewEntry>().swap(entries);
    if (body.size() > MAX_ZIP_BYTES) refuse("Paket ist größer als 2 MB.");
    // The finished bytes go through the reader, so a package it refuses raises here and is never
    // returned. The body is moved out only afterwards, since the reader needs it.
    Json manifest = kind.reader(body);
    return {std::move(manifest), std::move(body)};
}

std::string output_name(const Json& manifest, const Kind& kind, std::string_view filename) {
    std::string stem;
    if (!filename.empty()) {
        // A given name wins over the manifest's id and is stripped before the check, so " my-pack
        // " is judged as "my-pack". The kind's extension is added below and is not part of the
        // input.
        stem = std::string(contract::text::strip(filename));
        if (!EXPORT_NAME.matches(stem)) {
            refuse("Eigener Dateiname darf nur Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten.");
        }
    } else {
        // Relies on a manifest that has passed the kind's reader; there is no fallback for a
        // missing id.
        stem = manifest.at("id").get<std::string>();
    }
    return stem + std::string(kind.extension);
}

std::filesystem::path export_package(const std::filesystem::path& source, const std::filesystem::path& destination,
                                     const Kind& kind, std::string_view filename, const Epoch& epoch) {
    return export_built(build_package(source, kind, epoch), destination, kind, filename);
}

std::filesystem::path export_built(const Built& built, const std::filesystem::path& destination, const Kind& kind,
                                   std::string_view filename) {
    if (system::files::status_followed(destination).type != system::files::Type::directory) {
        refuse("Exportordner ist nicht vorhanden oder nicht lesbar.");
    }
    const std::string name = output_name(built.manifest, kind, filename);
    try {
        return system::files::write_new(destination, name, built.body);
    } catch (const system::files::TargetExistsError&) {
        // The UserError carries the sentence for the user and keeps the TargetExistsError nested
        // inside, so a caller can still tell this case from other refusals.
        std::throw_with_nested(contract::errors::UserError("Zieldatei existiert bereits: " + name));
    }
}

}  // namespace packer::packing::core
