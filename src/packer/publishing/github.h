#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "packer/publishing/config.h"
#include "packer/publishing/package.h"
#include "packer/system/files.h"

class QTemporaryDir;

// Publishes a package snapshot as a GitHub release file through the user's own gh client; the
// packer never sees a token. Publishing only adds: no file is replaced, no draft touched, and a
// release is created only from a tag that already exists.
namespace packer::publishing {

struct GitHubSettings {
    std::string host{GITHUB_HOST};
    std::string origin{GITHUB_ORIGIN};
    std::string cli_home{GITHUB_CLI_HOME};
    std::chrono::milliseconds timeout{GH_TIMEOUT};  // per gh process
    // Where gh is looked for (PATH's form) and the environment it starts from: the program's own.
    std::string search_path;
    std::map<std::string, std::string> environment;
    // Where the copies to upload and the downloads go, each in a folder of its own: the
    // Environment's temporary folder. Needed by publish, check_upload and fetch.
    std::filesystem::path temp;
};

// What the release holds under the package's name after an upload.
struct UploadCheck {
    enum class State { equal, different, unreadable };
    State state = State::unreadable;
    std::string found_sha256;  // different: the digest of the file on GitHub
    std::string failure;       // unreadable: why
};

inline constexpr std::string_view UPLOAD_VERIFIED = "Auf GitHub geprüft: SHA-256 stimmt überein.";

inline constexpr std::string_view GH_TIMED_OUT =
    "GitHub-Zeitüberschreitung. Release auf GitHub prüfen, bevor du erneut veröffentlichst.";
inline constexpr std::string_view GH_FAILED =
    "GitHub-Aktion fehlgeschlagen. Anmeldung mit gh auth login, Repository-Rechte und Release prüfen.";
inline constexpr std::string_view NOT_PUBLIC = "Für den Katalog ein öffentliches, aktives GitHub-Repository verwenden.";
inline constexpr std::string_view RELEASE_IS_DRAFT = "Der Release ist ein Entwurf. Zuerst auf GitHub veröffentlichen.";
inline constexpr std::string_view FILE_EXISTS =
    "Diese Release-Datei existiert bereits. Sie wird nicht überschrieben; eine neue Paketversion verwenden.";
inline constexpr std::string_view RELEASE_MISSING =
    "Release fehlt. Vorhandenen Release wählen oder die Erstellung aktivieren.";

// Every operation blocks until gh has finished; meant for the publish worker thread. Failures:
// contract::errors::UserError (the sentences above and those of the rules), contract::errors::IoError (gh cannot be
// started, the temporary copy cannot be written), contract::errors::ShapeError (an answer of another shape,
// output that is not UTF-8, or, as json::DecodeError with the decoder's message, not JSON).
class GitHub {
public:
    // Looks gh up on the search path now; raises contract::errors::UserError when there is none.
    explicit GitHub(GitHubSettings settings = {});

    const std::filesystem::path& executable() const { return executable_; }
    const GitHubSettings& settings() const { return settings_; }

    // gh with `arguments`, each one argument, no shell; its standard output. Its error output is
    // never shown.
    std::string run(const std::vector<std::string>& arguments) const;

    // The repository object, after the login check; refuses a private, archived or disabled one.
    Json check(std::string_view repository) const;

    // check, then the first page (at most 100) of releases, as GitHub answered.
    Json releases(std::string_view repository) const;

    // Uploads the snapshot's bytes to the release `tag` (created from the existing tag when it is
    // missing and `create` is set); returns the file's download link.
    std::string publish(const Package& package, std::string_view repository, std::string_view tag,
                        bool create = false) const;

    // After an upload: the release's file of the package's name, downloaded back through gh into a
    // folder of its own (removed on every path), compared by SHA-256 with the snapshot. Raises
    // nothing; a download that fails or a file that cannot be read is `unreadable`.
    UploadCheck check_upload(const Package& package, std::string_view repository, std::string_view tag) const;

    // The release file `name` of `tag` in `repo` (owner/name), downloaded through gh into a
    // folder of its own (`folder_prefix`-XXXXXX) that is gone afterwards, read once within the
    // package limit.
    system::files::Bounded fetch(const std::string& repo, const std::string& tag, const std::string& name,
                                 const char* folder_prefix) const;

private:
    std::unique_ptr<QTemporaryDir> temporary_folder(const char* prefix) const;

    GitHubSettings settings_;
    std::filesystem::path executable_;
};

// GitHub's release list (an array) and one release of it (an object with a tag_name) as they are
// read here; ShapeError otherwise. A search checks each release as it reaches it, so one that ends
// early never reads the rest.
const Json& checked_releases(const Json& list);
const Json& checked_release(const Json& release);
// The whole list checked, every tag_name a text: what the publish dialog offers.
Json release_list(Json releases);

// The asset of `release` (one of release_list's) named `file_name`, or nullptr when it has none;
// assets of another shape are a ShapeError.
const Json* asset_named(const Json& release, std::string_view file_name);

// Whether GitHub marks the release as a draft: a flag of any type counts unless it is false, null,
// zero or empty, so a flag of an unexpected type never makes a draft look published.
bool is_draft(const Json& release);

// UTF-8 bytes with everything but ASCII letters, digits and "_.-~" written as %XX (upper case);
// "/" included.
std::string percent_encode(std::string_view text);

}  // namespace packer::publishing
