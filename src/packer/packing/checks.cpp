#include "packer/packing/checks.h"

#include <algorithm>

#include "contract/errors.h"
#include "contract/packages.h"
#include "contract/zip_archive.h"
#include "packer/packing/core.h"
#include "packer/system/files.h"
#include "packer/system/qt_paths.h"

namespace packer::packing::checks {

using contract::packages::MAX_MANIFEST_BYTES;
using contract::packages::MAX_ZIP_BYTES;

bool Result::ready() const {
    return !checks.empty() &&
           std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.state == State::ok; });
}

bool Result::saved() const {
    return std::any_of(checks.begin(), checks.end(), [](const Check& c) { return c.state == State::saved; }) &&
           std::all_of(checks.begin(), checks.end(),
                       [](const Check& c) { return c.state == State::ok || c.state == State::saved; });
}

std::string group_digits(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
    return out;
}

bool _not_chosen(const std::filesystem::path& path) {
    if (path.empty()) return true;
    const auto normal = path.lexically_normal();
    return normal == "." || normal == "./";
}

namespace {

// Chosen, a folder, and not itself a link (also when the path ends in "/").
bool valid_folder(const std::filesystem::path& path) {
    return !_not_chosen(path) && system::files::status(path).type == system::files::Type::directory;
}

Check wait(const char* label) { return {label, State::wait, ""}; }

contract::json::Document read_source_manifest(const std::filesystem::path& source) {
    // One bounded read: a file that grows meanwhile is refused the same way.
    const std::string bytes = system::files::read_capped(source / "manifest.json", MAX_MANIFEST_BYTES);
    if (bytes.size() > MAX_MANIFEST_BYTES)
        throw contract::errors::UserError(std::string(contract::packages::MANIFEST_TOO_LARGE));
    return contract::json::Document::parse(bytes);
}

Check target_line(const Result& result, std::string_view built) {
    const std::string name = system::qt_paths::to_text(result.target->filename());
    try {
        if (system::files::status(*result.target).type == system::files::Type::missing)
            return {"Zieldatei", State::ok, name};
        if (_same_package_content(built, *result.target)) {
            return {"Zieldatei", State::saved, "Datei gespeichert: " + name};
        }
        return {"Zieldatei", State::error, "Zieldatei existiert bereits: " + name};
    } catch (const contract::errors::IoError& e) {
        return {"Zieldatei", State::error, e.what()};
    }
}

// The entries sorted by name; duplicates stay.
std::vector<const contract::zip_archive::Entry*> sorted_entries(const contract::zip_archive::Reader& reader) {
    std::vector<const contract::zip_archive::Entry*> entries;
    for (const auto& entry : reader.entries()) entries.push_back(&entry);
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const contract::zip_archive::Entry* a, const contract::zip_archive::Entry* b) { return a->name < b->name; });
    return entries;
}

// An entry's data, at most `size` bytes of it: in place when it is stored, else decompressed into
// `buffer`. Reading a target entry only as far as its built twin keeps a small file that inflates
// to gigabytes from costing more than the package limits allow.
std::string_view data_up_to(const contract::zip_archive::Reader& reader, const contract::zip_archive::Entry& entry,
                            std::size_t size, std::string& buffer) {
    if (const auto stored = reader.stored_data(entry)) return *stored;
    buffer = reader.read(entry, size);
    return buffer;
}

}  // namespace

bool _same_package_content(std::string_view built, const std::filesystem::path& target) {
    // A link in the target's place is never the exported file.
    if (system::files::status(target).type != system::files::Type::regular) return false;
    const system::files::Bounded file = system::files::read_bounded(target, MAX_ZIP_BYTES);
    if (!file.read()) return false;
    const std::string& body = file.bytes;
    try {
        // The reader's verdict depends only on the entries' names and data, and the built archive
        // has passed it; so when every entry matches, the target passes it too. Comparing first
        // spares a second full read on every refresh of an exported package.
        const contract::zip_archive::Reader built_reader(built);
        const contract::zip_archive::Reader target_reader(body);
        const auto built_entries = sorted_entries(built_reader);
        const auto target_entries = sorted_entries(target_reader);
        // The built archive never repeats a name, so equal name lists pair the entries one to
        // one. Entries are read pair by pair, and stored ones are compared in place.
        if (!std::equal(built_entries.begin(), built_entries.end(), target_entries.begin(), target_entries.end(),
                        [](const auto* a, const auto* b) { return a->name == b->name; })) {
            return false;
        }
        // The built archive holds stored entries only, each within its limit. A target entry that
        // declares another size differs without being read; one that declares the same size is
        // read whole (CRC-32 and stream end checked), and never further.
        std::string built_buffer;
        std::string target_buffer;
        for (std::size_t i = 0; i < built_entries.size(); ++i) {
            const contract::zip_archive::Entry& built_entry = *built_entries[i];
            const contract::zip_archive::Entry& target_entry = *target_entries[i];
            if (built_entry.uncompressed_size != target_entry.uncompressed_size) return false;
            const auto size = static_cast<std::size_t>(built_entry.uncompressed_size);
            if (data_up_to(built_reader, built_entry, size, built_buffer) !=
                data_up_to(target_reader, target_entry, size, target_buffer)) {
                return false;
            }
        }
        return true;
    } catch (const contract::zip_archive::ArchiveError&) {
        return false;
    }
}

namespace {

// Line 2: the manifest decoded, into `decoded`.
Check manifest_line(const std::filesystem::path& source, std::optional<contract::json::Document>& decoded) {
    const char* const label = "manifest.json";
    const std::string prefix = "Datei fehlt oder JSON ist ungültig: ";
    try {
        decoded = read_source_manifest(source);
        return {label, State::ok, "Gültiges UTF-8-JSON"};
    } catch (const contract::errors::IoError& e) {
        return {label, State::error, prefix + e.what()};
    } catch (const contract::json::DecodeError& e) {
        return {label, State::error, prefix + e.what()};
    } catch (const contract::errors::UserError& e) {
        return {label, State::error, prefix + e.what()};
    }
}

// Line 3: the kind's contract. The validators raise UserError and ShapeError only.
Check contract_line(const packing::core::Kind& kind, const contract::json::Document& decoded) {
    const char* const label = "Paketformat und Definitionen";
    if (const auto failure = contract::errors::failure_of([&] { kind.validator(decoded.root()); })) {
        return {label, State::error, *failure};
    }
    return {label, State::ok, "Vertrag 0.1 erfüllt"};
}

// Line 4: the package built and read back; its manifest and size go into `result`, its bytes
// into `body`.
Check package_line(const std::filesystem::path& source, const packing::core::Kind& kind,
                   const std::optional<std::string>& epoch, Result& result, std::string& body) {
    const char* const label = "Paketdateien und Bilder";
    const auto failure = contract::errors::failure_of([&] {
        packing::core::Built package = packing::core::build_package(source, kind, epoch);
        body = std::move(package.body);
        result.manifest = std::move(package.manifest);
    });
    if (failure) return {label, State::error, *failure};
    result.size = body.size();
    return {label, State::ok, group_digits(result.size) + " Bytes"};
}

// Line 6: the target's name and what it holds; the name goes into `result`.
Check target_check(Result& result, const std::filesystem::path& destination, const packing::core::Kind& kind,
                   std::string_view filename, std::string_view body) {
    // output_name raises UserError only; target_line turns IoError into its line itself.
    if (const auto failure = contract::errors::failure_of(
            [&] { result.target = destination / packing::core::output_name(*result.manifest, kind, filename); })) {
        return {"Zieldatei", State::error, *failure};
    }
    return target_line(result, body);
}

}  // namespace

Result inspect(const std::filesystem::path& source, const std::filesystem::path& destination,
               const packing::core::Kind& kind, std::string_view filename, const std::optional<std::string>& epoch) {
    Result result;
    const bool source_ok = valid_folder(source);
    result.checks.push_back(source_ok ? Check{"Quellordner", State::ok, "Lesbar"}
                                      : Check{"Quellordner", State::error, "Quellordner wählen."});

    std::optional<contract::json::Document> decoded;
    result.checks.push_back(source_ok ? manifest_line(source, decoded) : wait("manifest.json"));
    result.checks.push_back(decoded ? contract_line(kind, *decoded) : wait("Paketformat und Definitionen"));
    const bool contract_ok = result.checks.back().state == State::ok;
    // The build reads and checks the manifest again from the archive; this copy has done its part.
    decoded.reset();

    std::string body;
    result.checks.push_back(contract_ok ? package_line(source, kind, epoch, result, body)
                                        : wait("Paketdateien und Bilder"));
    const bool built = result.checks.back().state == State::ok;

    const bool destination_ok = valid_folder(destination) && system::files::may_write(destination);
    result.checks.push_back(
        destination_ok ? Check{"Exportordner", State::ok, "Beschreibbar"}
                       : Check{"Exportordner", State::error, "Vorhandenen, beschreibbaren Exportordner wählen."});
    result.checks.push_back(built && destination_ok ? target_check(result, destination, kind, filename, body)
                                                    : wait("Zieldatei"));
    return result;
}

const packing::core::Kind* kind_of_file(const std::filesystem::path& path) {
    // Only a name whose one dot leads it (".wg") lacks an extension; "..wg" ends in ".wg".
    const std::string name = system::qt_paths::to_text(path.filename());
    const std::size_t dot = name.rfind('.');
    const std::string_view extension =
        dot == std::string::npos || dot == 0 ? std::string_view() : std::string_view(name).substr(dot);
    return packing::core::find_kind_by_extension(extension);
}

Inspected inspect_archive(const std::filesystem::path& path, std::optional<std::string>* bytes_read) {
    const packing::core::Kind* kind = kind_of_file(path);
    if (!kind) {
        if (bytes_read) {
            try {
                system::files::Bounded file = system::files::read_bounded(path, MAX_ZIP_BYTES);
                if (file.read()) *bytes_read = std::move(file.bytes);
            } catch (const contract::errors::IoError&) {
                // Only the figures stay empty; the verdict below is the same.
            }
        }
        throw contract::errors::UserError("Nur .wg- und .tp-Pakete können geprüft werden.");
    }
    system::files::Bounded file = system::files::read_bounded(path, MAX_ZIP_BYTES);
    if (!bytes_read || !file.read()) return inspect_read(path, file);
    return {kind, kind->reader(bytes_read->emplace(std::move(file.bytes)))};
}

Inspected inspect_read(const std::filesystem::path& name, const system::files::Bounded& file) {
    const packing::core::Kind* kind = kind_of_file(name);
    if (!kind) throw contract::errors::UserError("Nur .wg- und .tp-Pakete können geprüft werden.");
    if (!file.read()) throw contract::errors::UserError("Paket fehlt oder ist größer als 2 MB.");
    return {kind, kind->reader(file.bytes)};
}

}  // namespace packer::packing::checks
