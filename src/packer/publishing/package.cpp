/*
 * Loads a package file into an unchanging snapshot and checks the texts that go with publishing
 * it. load_package tests the name, the kind and the file type before it reads a bounded number of
 * bytes and lets the kind's reader produce the manifest. validate_registration works through the
 * registration data in a fixed order and stops at the first broken rule, using the repository,
 * e-mail and link checks above it. Rules broken here surface as UserError with a sentence for the
 * user, and trouble with the file system as IoError.
 */
#include "packer/publishing/package.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>
#include <QUrl>

#include <system_error>

#include "contract/errors.h"
#include "contract/text.h"
#include "contract/packages.h"
#include "packer/packing/core.h"
#include "packer/system/files.h"
#include "packer/system/qt_paths.h"

namespace packer::publishing {

namespace {

// The contract's white space (general category Zs, or bidirectional class WS, B or S) as the
// inside of a character class.
constexpr std::string_view WHITE_SPACE =
    "\\t-\\r\\x{1c}-\\x{1f} \\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}";

bool has_non_space(std::string_view s) { return !contract::text::strip(s).empty(); }

// Marked noreturn because callers go on as if the test had passed: load_package dereferences kind
// right after refusing a null one.
[[noreturn]] void refuse(std::string_view sentence) { throw contract::errors::UserError(std::string(sentence)); }

constexpr std::string_view FIELDS_REQUIRED =
    "Beschreibung, Lizenzlink, Download-Link und Kontaktadresse sind erforderlich.";
constexpr std::string_view EMAIL_REFUSED = "Kontakt-E-Mail prüfen.";
constexpr std::string_view LINK_REFUSED = "Lizenz- und Download-Link müssen HTTPS-Adressen ohne Zugangsdaten sein.";
constexpr std::string_view EXTENSION_REFUSED = "Download-Link benötigt die passende .wg- oder .tp-Endung.";
constexpr std::string_view CHOICE_REFUSED = "Neue Studio-Funktionen: Nein, Ja oder Unsicher wählen.";
constexpr std::string_view FUNCTIONS_REQUIRED = "Neue oder unsichere Funktionen beschreiben.";
constexpr std::string_view MINIMUM_REQUIRED = "Bei Nein ist eine konkrete Studio-Mindestversion erforderlich.";
constexpr std::string_view MINIMUM_REFUSED = "Studio-Mindestversion angeben, z. B. 0.1.216.";
constexpr std::string_view CONSENT_REQUIRED = "Verarbeitungshinweise und Verteilungsberechtigung bestätigen.";
// Ends in a colon and a space because validate_registration appends the key of the field.
constexpr std::string_view TOO_LONG = "Eingabefeld ist zu lang: ";

// Splits with Qt's URL parser; a link it cannot parse at all is refused with its own message.
QUrl split_link(std::string_view link) {
    // The length is passed along because a string_view need not end in a null character.
    const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())));
    if (!url.isValid()) {
        // Qt appends a dump of the whole link after "; source was"; the reason alone is enough.
        const QString reason = url.errorString().section(QLatin1String("; source was"), 0, 0);
        throw contract::errors::UserError("Link ist keine gültige Adresse: " + reason.toStdString());
    }
    return url;
}

// Only a non-empty user name or password counts as credentials; the port is not examined.
bool secure_link(const QUrl& url) {
    // A non-empty fragment is refused as well, so a link ending in "a.wg#top" fails.
    return url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty() && url.userName().isEmpty() &&
           url.password().isEmpty() && url.fragment().isEmpty();
}

// Changes A to Z only and does not depend on the locale; other bytes stay as they are.
std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::string utf8_name(const std::filesystem::path& path) { return system::qt_paths::to_text(path.filename()); }

std::string Package::sha256() const { return packing::core::sha256(body); }

std::string Package::file_name() const { return utf8_name(path); }

bool match_repository(std::string_view s) {
    // Built on the first call and kept for later ones; C++ makes this initialisation safe between
    // threads. The other match functions do the same.
    static const contract::text::Regex pattern(REPOSITORY_PATTERN);
    return pattern.matches(s);
}

bool match_tag(std::string_view s) {
    static const contract::text::Regex pattern(TAG_PATTERN);
    return pattern.matches(s);
}

bool match_package_file_name(std::string_view s) {
    static const contract::text::Regex pattern(PACKAGE_FILE_NAME_PATTERN);
    return pattern.matches(s);
}

bool match_email(std::string_view s) {
    // No white space, one "@" after at least one character, and after it a dot with at least one
    // character on each side.
    static const std::string no_space = "[^@" + std::string(WHITE_SPACE) + "]";
    static const contract::text::Regex pattern(no_space + "+@" + no_space + "+\\." + no_space + "+");
    return pattern.matches(s);
}

Package load_package(const std::filesystem::path& path) {
    const std::string suffix = utf8_name(path.filename().extension());
    // Case-sensitive here: an upper-case suffix names no kind.
    const packing::core::Kind* kind = packing::core::find_kind_by_extension(suffix);
    // The lookup alone is not enough: the extension must also equal the suffix byte for byte, so
    // "demo.WG" is refused whatever the lookup returns.
    if (!kind || kind->extension != suffix) refuse(LOAD_REFUSED);
    if (!match_package_file_name(utf8_name(path))) refuse(LOAD_REFUSED);
    // A link and a folder are sorted out here, each with its own error. Other things that are not
    // regular files are left to the read below, whose NotRegularError becomes the same refusal.
    const system::files::Status status = system::files::status(path);
    if (status.type == system::files::Type::symlink) refuse(LOAD_REFUSED);
    if (status.type == system::files::Type::directory) {
        throw contract::errors::IoError(std::make_error_code(std::errc::is_a_directory).message() + ": " +
                                        system::qt_paths::to_text(path));
    }

    // The folder with its links resolved, then the file opened in it without following a link
    // and read through that one descriptor: nothing can put a link in its place between the
    // tests above and the read. The file itself being no link, the result's path has none.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::filesystem::path folder_path;
    // Only the parent folder is resolved. Resolving the whole path would follow a link put in the
    // file's place, which the read by name is meant to notice.
    if (!error) folder_path = std::filesystem::canonical(absolute.parent_path(), error);
    if (error) throw contract::errors::IoError(error.message() + ": " + system::qt_paths::to_text(path));
    system::files::Folder folder;
    if (!folder.open(folder_path)) {
        throw contract::errors::IoError(std::make_error_code(std::errc::no_such_file_or_directory).message() + ": " +
                                        system::qt_paths::to_text(folder_path));
    }
    const std::filesystem::path name = path.filename();
    Bytes body;
    try {
        // One bounded read decides the size, also for a file that grows meanwhile.
        body = folder.read(system::qt_paths::to_text(name), contract::packages::MAX_ZIP_BYTES + 1);
    } catch (const system::files::SymlinkError&) {
        refuse(LOAD_REFUSED);
    } catch (const system::files::NotRegularError&) {
        refuse(LOAD_REFUSED);
    }
    // The read may return one byte more than the limit, which tells the two cases apart: a file of
    // exactly MAX_ZIP_BYTES passes, and one byte more is refused instead of being cut short.
    if (body.size() > contract::packages::MAX_ZIP_BYTES) refuse(LOAD_REFUSED);

    // The reader needs the bytes, so it runs before body is moved into the result. Its exceptions
    // pass through to the caller.
    Json manifest = kind->reader(body);
    // Package holds a reference to the kind, not a copy, so the Kind must outlive the snapshot.
    return Package{folder_path / name, *kind, std::move(manifest), std::move(body)};
}

std::string repository_name(std::string_view value, std::string_view origin) {
    std::string_view s = contract::text::strip(value);
    // The size test keeps s[origin.size()] in range, and the '/' test makes sure the origin ends
    // there and is not just the start of a longer host name.
    if (s.size() > origin.size() && s.substr(0, origin.size()) == origin && s[origin.size()] == '/') {
        s.remove_prefix(origin.size() + 1);
    }
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    // The pattern has exactly one slash between two non-empty parts. After the origin is removed,
    // "owner/name/" has become "owner/name" and passes, while "owner/name/tree" is refused.
    if (!match_repository(s)) refuse(REPOSITORY_REFUSED);
    return std::string(s);
}

std::string release_tag(std::string_view value) {
    // match_tag comes first because it rejects an empty text, on which back() would be undefined.
    // "v1..2" and "v1/" fit the pattern and are refused by the other two tests.
    if (!match_tag(value) || value.find("..") != std::string_view::npos || value.back() == '/') refuse(TAG_REFUSED);
    return std::string(value);
}

Metadata::Metadata(std::initializer_list<Entry> entries) {
    // Goes through set, so a key listed twice keeps its first place and takes its last value.
    for (const auto& [key, value] : entries) set(key, value);
}

Metadata& Metadata::set(std::string_view key, Value value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return *this;
        }
    }
    entries_.emplace_back(std::string(key), std::move(value));
    return *this;
}

std::string Metadata::text(std::string_view key) const {
    for (const auto& [k, v] : entries_) {
        if (k == key) return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
    }
    return {};
}

bool Metadata::flag(std::string_view key) const {
    for (const auto& [k, v] : entries_) {
        if (k == key) return std::holds_alternative<bool>(v) && std::get<bool>(v);
    }
    return false;
}

// The order of the checks decides which message the user sees when several fields are wrong.
// Nothing is changed or returned; finishing without an exception means the data passed.
void validate_registration(const Package& package, const Metadata& metadata, std::string_view origin) {
    // Called only for its exception; the shortened name is not used here.
    repository_name(metadata.text("github"), origin);

    for (const char* key : {"description", "license_url", "download", "email"}) {
        // text() gives "" for an absent key, so a missing field and one of nothing but white space
        // are refused alike.
        if (!has_non_space(metadata.text(key))) refuse(FIELDS_REQUIRED);
    }

    if (!match_email(metadata.text("email"))) refuse(EMAIL_REFUSED);

    QUrl download;
    // "download" has to stay last: the variable download keeps the link of the final round, and
    // the extension check below reads it.
    for (const char* key : {"license_url", "download"}) {
        const QUrl url = split_link(metadata.text(key));
        if (!secure_link(url)) refuse(LINK_REFUSED);
        download = url;
    }

    // Only the path counts, so "/files/Demo.WG?x=1" becomes "/files/demo.wg" and is accepted for a
    // kind with the extension ".wg".
    const std::string path = ascii_lower(download.path(QUrl::FullyEncoded).toStdString());
    if (!path.ends_with(package.kind.extension)) refuse(EXTENSION_REFUSED);

    const std::string choice = metadata.text("new_functions");
    if (choice != "no" && choice != "yes" && choice != "unsure") refuse(CHOICE_REFUSED);
    if (choice != "no" && !has_non_space(metadata.text("new_functions_description"))) refuse(FUNCTIONS_REQUIRED);

    const bool minimum_unknown = metadata.flag("minimum_unknown");
    // "yes" and "unsure" may leave the minimum version unknown, and its text is then not checked.
    // "no" always needs a version that match_version accepts.
    if (minimum_unknown && choice == "no") refuse(MINIMUM_REQUIRED);
    if (!minimum_unknown && !contract::text::match_version(metadata.text("minimum"))) refuse(MINIMUM_REFUSED);

    if (!metadata.flag("processing") || !metadata.flag("rights")) refuse(CONSENT_REQUIRED);

    for (const auto& [key, value] : metadata.entries()) {
        const auto* s = std::get_if<std::string>(&value);
        if (!s) continue;
        const bool long_field = key == "description" || key == "new_functions_description";
        // The length is counted in UTF-8 bytes, so "ü" counts as two. A description of 4000 bytes
        // passes and one of 4001 is refused; flags are skipped above.
        if (s->size() > (long_field ? MAX_LONG_FIELD_BYTES : MAX_SHORT_FIELD_BYTES)) {
            throw contract::errors::UserError(std::string(TOO_LONG) + key);
        }
    }
}

}  // namespace packer::publishing
