/*
 * Judges whether a source folder can be exported, and checks finished package files. The inspect
 * function works through source folder, manifest, contract, trial build, destination and target
 * file in that order, and a stage whose input is missing gets a "wait" line, so the report keeps
 * its six lines. The built archive stays in memory and is compared with an existing target entry
 * by entry, which lets a repeated export show as "saved" instead of as a conflict. The
 * inspect_archive function starts from a finished package and hands its bytes to the reader that
 * the file extension selects.
 */
#include "packer/checks.h"

#include <algorithm>

#include "contract/errors.h"
#include "contract/tool_packages.h"
#include "contract/widget_packages.h"
#include "contract/zip_archive.h"
#include "packer/core.h"
#include "packer/fs.h"

namespace packer::checks {

using widget_packages::MAX_MANIFEST_BYTES;
using widget_packages::MAX_ZIP_BYTES;

// std::all_of is true for an empty list, so the emptiness test keeps a default Result from
// counting as ready. A "saved" line also makes this false, so ready() and saved() cannot both be
// true.
bool Result::ready() const {
    return !checks.empty() &&
           std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.state == "ok"; });
}

// Needs at least one "saved" line, which also rules out an empty report; a single "wait" or
// "error" line makes it false.
bool Result::saved() const {
    return std::any_of(checks.begin(), checks.end(), [](const Check& c) { return c.state == "saved"; }) &&
           std::all_of(checks.begin(), checks.end(),
                       [](const Check& c) { return c.state == "ok" || c.state == "saved"; });
}

std::string group_digits(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes before a digit when the digits still to come are a multiple of three: 1234567
        // gets one at i = 1 (6 left) and at i = 4 (3 left). The test i > 0 keeps 123456 from
        // starting with a dot.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
    return out;
}

bool _not_chosen(std::string_view path) {
    if (path.empty()) return true;
    // Works on the text alone, without touching the disk, so "a/.." also becomes "." and counts as
    // not chosen.
    const auto normal = std::filesystem::path(path).lexically_normal().string();
    return normal == "." || normal == "./";
}

namespace {

bool valid_folder(std::string_view path) {
    // The current folder is refused here although it exists, because an unset path field can turn
    // into ".".
    return !_not_chosen(path) && fs::status(std::filesystem::path(path)).type == fs::Type::directory;
}

Check wait(const char* label) { return {label, "wait", ""}; }

Json read_source_manifest(const std::filesystem::path& source) {
    const auto path = source / "manifest.json";
    // An oversized file is refused before its content is read.
    if (fs::status_followed(path).size > MAX_MANIFEST_BYTES) {
        throw errors::UserError("Manifest ist größer als 200 KB.");
    }
    const std::string bytes = fs::read_capped(path, MAX_MANIFEST_BYTES);
    // Tested again on the bytes that were read, because the file can grow between the status call
    // and the read.
    if (bytes.size() > MAX_MANIFEST_BYTES) throw errors::UserError("Manifest ist größer als 200 KB.");
    return json::decode_manifest(bytes);
}

void validate(const Json& manifest, std::string_view kind) {
    if (kind == "widget") {
        widget_packages::validate_manifest(manifest);
    } else if (kind == "tool") {
        tool_packages::validate_tool_manifest(manifest);
    } else {
        // Inside inspect this becomes the error line of the contract stage, so an unknown kind
        // never reaches the build.
        throw errors::UserError("Unbekannte Paketart.");
    }
}

// Needs result.target to be set. A free name is "ok", a file with the same entries is "saved", and
// a file with other content is an error, which keeps ready() false.
Check target_line(const Result& result, std::string_view built, std::string_view kind) {
    const std::string name = result.target->filename().string();
    try {
        if (fs::status(*result.target).type == fs::Type::missing) return {"Zieldatei", "ok", name};
        if (_same_package_content(built, *result.target, kind)) {
            return {"Zieldatei", "saved", "Datei gespeichert: " + name};
        }
        return {"Zieldatei", "error", "Zieldatei existiert bereits: " + name};
    } catch (const errors::IoError& e) {
        return {"Zieldatei", "error", e.what()};
    }
}

// The entries sorted by name; duplicates stay.
std::vector<const zip_archive::Entry*> sorted_entries(const zip_archive::Reader& reader) {
    // The pointers refer to entries owned by the reader, so the reader must outlive the list.
    std::vector<const zip_archive::Entry*> entries;
    for (const auto& entry : reader.entries()) entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const zip_archive::Entry* a, const zip_archive::Entry* b) { return a->name < b->name; });
    return entries;
}

// An entry's whole data: in place when it is stored, else decompressed into `buffer`.
std::string_view whole_data(const zip_archive::Reader& reader, const zip_archive::Entry& entry, std::string& buffer) {
    // The view points either into the archive's bytes or into `buffer`, so it is valid only until
    // that buffer is filled again.
    if (const auto stored = reader.stored_data(entry)) return *stored;
    buffer = reader.read(entry, static_cast<std::size_t>(entry.uncompressed_size));
    return buffer;
}

}  // namespace

bool _same_package_content(std::string_view built, const std::filesystem::path& target,
                           [[maybe_unused]] std::string_view kind) {
    const fs::Status st = fs::status(target);
    // Anything but a regular file within the size limit cannot equal a built package and is not
    // read at all.
    if (st.type != fs::Type::regular || st.size > MAX_ZIP_BYTES) return false;
    const std::string body = fs::read_capped(target, MAX_ZIP_BYTES);
    if (body.size() > MAX_ZIP_BYTES) return false;
    try {
        // The reader's verdict depends only on the entries' names and data, and the built archive
        // has passed it; so when every entry matches, the target passes it too. Comparing first
        // spares a second full read on every refresh of an exported package.
        const zip_archive::Reader built_reader(built);
        const zip_archive::Reader target_reader(body);
        const auto built_entries = sorted_entries(built_reader);
        const auto target_entries = sorted_entries(target_reader);
        // The built archive never repeats a name, so equal name lists pair the entries one to
        // one. Entries are read pair by pair, and stored ones are compared in place.
        if (!std::equal(built_entries.begin(), built_entries.end(), target_entries.begin(), target_entries.end(),
                        [](const auto* a, const auto* b) { return a->name == b->name; })) {
            return false;
        }
        // Each side has its own buffer: when both entries are compressed, a shared one would be
        // overwritten while the first view is still needed for the comparison.
        std::string built_buffer;
        std::string target_buffer;
        // One index serves both lists, because std::equal over two full ranges also fails when
        // their lengths differ.
        for (std::size_t i = 0; i < built_entries.size(); ++i) {
            if (whole_data(built_reader, *built_entries[i], built_buffer) !=
                whole_data(target_reader, *target_entries[i], target_buffer)) {
                return false;
            }
        }
        return true;
    } catch (const zip_archive::ArchiveError&) {
        // A target that cannot be read as an archive counts as different content, so target_line
        // reports it as an existing file.
        return false;
    }
}

Result inspect(std::string_view source_text, std::string_view destination_text, std::string_view kind,
               std::string_view filename) {
    Result result;
    const std::filesystem::path source(source_text);
    const std::filesystem::path destination(destination_text);

    const bool source_ok = valid_folder(source_text);
    result.checks.push_back(source_ok ? Check{"Quellordner", "ok", "Lesbar"}
                                      : Check{"Quellordner", "error", "Quellordner wählen."});

    // Holds a value only after a successful decode, and so decides whether the contract stage runs
    // or waits.
    std::optional<Json> decoded;
    if (source_ok) {
        try {
            decoded = read_source_manifest(source);
            result.checks.push_back({"manifest.json", "ok", "Gültiges UTF-8-JSON"});
        } catch (const errors::IoError& e) {
            result.checks.push_back({"manifest.json", "error", std::string("Datei fehlt oder JSON ist ungültig: ") + e.what()});
        } catch (const json::DecodeError& e) {
            result.checks.push_back({"manifest.json", "error", std::string("Datei fehlt oder JSON ist ungültig: ") + e.what()});
        } catch (const errors::UserError& e) {
            result.checks.push_back({"manifest.json", "error", std::string("Datei fehlt oder JSON ist ungültig: ") + e.what()});
        }
    } else {
        result.checks.push_back(wait("manifest.json"));
    }

    bool contract_ok = false;
    if (decoded) {
        try {
            validate(*decoded, kind);
            // Reached only when validate did not throw; the build below depends on it.
            contract_ok = true;
            result.checks.push_back({"Paketformat und Definitionen", "ok", "Vertrag 0.1 erfüllt"});
        } catch (const errors::UserError& e) {
            result.checks.push_back({"Paketformat und Definitionen", "error", e.what()});
        } catch (const errors::ShapeError& e) {
            result.checks.push_back({"Paketformat und Definitionen", "error", e.what()});
        }
    } else {
        result.checks.push_back(wait("Paketformat und Definitionen"));
    }
    // The build reads and checks the manifest again from the archive; this copy has done its part.
    decoded.reset();

    std::string body;
    bool built = false;
    if (contract_ok) {
        try {
            core::Built package = core::build_package(source, kind);
            // The bytes are kept for the comparison with an existing target, and the manifest for
            // the output name.
            body = std::move(package.body);
            result.manifest = std::move(package.manifest);
            result.size = body.size();
            // Set after the manifest is stored, so the target stage may dereference
            // result.manifest.
            built = true;
            result.checks.push_back({"Paketdateien und Bilder", "ok", group_digits(result.size) + " Bytes"});
        } catch (const errors::IoError& e) {
            result.checks.push_back({"Paketdateien und Bilder", "error", e.what()});
        } catch (const errors::UserError& e) {
            result.checks.push_back({"Paketdateien und Bilder", "error", e.what()});
        } catch (const errors::ShapeError& e) {
            result.checks.push_back({"Paketdateien und Bilder", "error", e.what()});
        }
    } else {
        result.checks.push_back(wait("Paketdateien und Bilder"));
    }

    // Checked whatever the earlier stages gave, so a bad export folder shows up together with a
    // bad source. The folder test comes first, and may_write is asked only about an existing
    // folder.
    const bool destination_ok = valid_folder(destination_text) && fs::may_write(destination);
    result.checks.push_back(destination_ok
                                ? Check{"Exportordner", "ok", "Beschreibbar"}
                                : Check{"Exportordner", "error", "Vorhandenen, beschreibbaren Exportordner wählen."});

    if (built && destination_ok) {
        try {
            // Assigned before target_line, which reads it. The target stays set when its line is
            // an error, but remains empty when output_name throws.
            result.target = destination / core::output_name(*result.manifest, kind, filename);
            result.checks.push_back(target_line(result, body, kind));
        } catch (const errors::UserError& e) {
            result.checks.push_back({"Zieldatei", "error", e.what()});
        } catch (const errors::IoError& e) {
            result.checks.push_back({"Zieldatei", "error", e.what()});
        }
    } else {
        result.checks.push_back(wait("Zieldatei"));
    }
    return result;
}

std::pair<std::string, Json> inspect_archive(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    // Leading dots do not begin an extension: for ".wg" first is 1 and dot is 0, so the extension
    // is empty and the file is refused. For "a.b.WG" dot is 3, which gives ".WG" and then ".wg".
    const std::size_t first = name.find_first_not_of('.');
    const std::size_t dot = first == std::string::npos ? std::string::npos : name.rfind('.');
    std::string extension = dot == std::string::npos || dot < first ? "" : name.substr(dot);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of a UTF-8 name can have as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const core::Kind* kind = nullptr;
    for (const auto& k : core::KINDS) {
        if (k.extension == extension) kind = &k;
    }
    // Refused by name alone, before the file is looked at.
    if (!kind) throw errors::UserError("Nur .wg- und .tp-Pakete können geprüft werden.");

    const fs::Status st = fs::status_followed(path);
    if (st.type != fs::Type::regular || st.size > MAX_ZIP_BYTES) {
        throw errors::UserError("Paket fehlt oder ist größer als 2 MB.");
    }
    const std::string body = fs::read_capped(path, MAX_ZIP_BYTES);
    // Repeats the limit for a file that grew after the status call.
    if (body.size() > MAX_ZIP_BYTES) throw errors::UserError("Paket fehlt oder ist größer als 2 MB.");
    // The kind's reader does the actual verification, and what it throws goes on to the caller.
    return {std::string(kind->name), kind->reader(body)};
}

}  // namespace packer::checks
