/*
 * Publishes a package snapshot as a release asset by running the gh program, and checks an asset
 * by downloading it and comparing SHA-256 sums. publish() goes through releases() and check()
 * first, so the login and the repository's state are tested before a release is created or added
 * to. Commands go through run(), which turns a time-out, a failed exit or output that is not UTF-8
 * into an exception. The methods share only the settings and the path of gh found at construction;
 * a temporary folder lasts for one call.
 */
#include "packer/publishing/github.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <stdexcept>

#include "contract/errors.h"
#include "contract/text.h"
#include "contract/packages.h"
#include "packer/packing/core.h"
#include "packer/system/files.h"
#include "packer/system/process.h"
#include "packer/system/qt_paths.h"

namespace packer::publishing {

namespace {

std::string missing_gh(const std::string& cli_home) {
    QString host = QUrl(QString::fromStdString(cli_home)).host();
    // An address without a scheme parses with an empty host; the message then shows the configured
    // text as it is.
    if (host.isEmpty()) host = QString::fromStdString(cli_home);
    return "GitHub CLI (gh) fehlt. Von " + host.toStdString() + " installieren und mit gh auth login anmelden.";
}

Json parse(const std::string& output) { return contract::json::decode(output, contract::json::NonFinite::accept); }

// What a flag of GitHub's answer counts as: anything but false, null, zero and empty is set, so a
// flag of an unexpected type refuses rather than publishes.
bool is_set(const Json* value) {
    if (!value || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    // The string "false" therefore counts as set, while "", [] and {} do not.
    return !value->empty() && !(value->is_string() && value->get_ref<const std::string&>().empty());
}

// The pointer refers into `object`, so it must not outlive or survive a change of that value.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The release whose tag_name is `tag`, or nullptr; the list is read in GitHub's order.
const Json* find_release(const Json& list, const std::string& tag) {
    // Entries are checked only up to the match: a malformed release before it raises ShapeError,
    // one after it goes unnoticed. A tag_name that is not a string is passed over here, whereas
    // release_list() refuses it.
    for (const Json& release : checked_releases(list)) {
        const Json& name = checked_release(release).at("tag_name");
        if (name.is_string() && name.get_ref<const std::string&>() == tag) return &release;
    }
    return nullptr;
}

// An argument naming `path` as the system writes it.
std::string path_argument(const std::filesystem::path& path) {
    return system::qt_paths::to_bytes(QDir::toNativeSeparators(system::qt_paths::to_qt(path)));
}

}  // namespace

bool is_draft(const Json& release) { return release.is_object() && is_set(member(release, "draft")); }

const Json& checked_releases(const Json& list) {
    if (!list.is_array())
        throw contract::errors::ShapeError(std::string("release list is not an array but ") + list.type_name());
    return list;
}

const Json& checked_release(const Json& release) {
    if (!release.is_object())
        throw contract::errors::ShapeError(std::string("release is not an object but ") + release.type_name());
    if (!member(release, "tag_name")) throw contract::errors::ShapeError("release without tag_name");
    return release;
}

Json release_list(Json releases) {
    for (const Json& release : checked_releases(releases)) {
        if (!checked_release(release).at("tag_name").is_string())
            throw contract::errors::ShapeError("release without tag_name");
    }
    return releases;
}

// Missing or null assets mean that the release has none, but any other type than an array raises
// ShapeError. An asset without a string name cannot match and is skipped.
const Json* asset_named(const Json& release, std::string_view file_name) {
    const Json* assets = member(release, "assets");
    if (!assets || assets->is_null()) return nullptr;
    if (!assets->is_array())
        throw contract::errors::ShapeError(std::string("assets is not an array but ") + assets->type_name());
    for (const Json& asset : *assets) {
        if (!asset.is_object())
            throw contract::errors::ShapeError(std::string("asset is not an object but ") + asset.type_name());
        const Json* name = member(asset, "name");
        if (name && name->is_string() && name->get_ref<const std::string&>() == file_name) return &asset;
    }
    return nullptr;
}

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Encoding works byte by byte, so "ä" (C3 A4 in UTF-8) becomes "%C3%A4". The unsigned
        // value keeps the shift below from giving a negative index for bytes above 0x7F.
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '_' || b == '.' || b == '-' || b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
        }
    }
    return out;
}

GitHub::GitHub(GitHubSettings settings) : settings_(std::move(settings)) {
    // The search happens once, here, so an object that exists has a program to run.
    const auto found = system::process::find_program("gh", settings_.search_path);
    if (!found) throw contract::errors::UserError(missing_gh(settings_.cli_home));
    executable_ = *found;
}

std::string GitHub::run(const std::vector<std::string>& arguments) const {
    system::process::Options options;
    options.base = settings_.environment;
    // No one can answer a prompt or leave a pager here, so both are turned off. GH_HOST directs
    // the release commands, which are given no --hostname.
    options.environment = {{"GH_PROMPT_DISABLED", "1"}, {"GH_HOST", settings_.host}, {"GH_PAGER", "cat"}};
    options.timeout = settings_.timeout;
    const system::process::Result result = system::process::run(executable_, arguments, options);
    // Tested before the exit status, so a process that ran out of time is reported as such and not
    // as a general failure.
    if (result.timed_out) throw contract::errors::UserError(std::string(GH_TIMED_OUT));
    // gh's error output may hold anything (hosts, tokens in URLs); the user gets our sentence only.
    if (result.status != 0) throw contract::errors::UserError(std::string(GH_FAILED));
    if (auto fault = contract::text::utf8_fault(result.out)) throw contract::errors::ShapeError(*fault);
    return result.out;
}

Json GitHub::check(std::string_view repository) const {
    // releases() and publish() pass on a name that has already been through repository_name(), so
    // that function has to accept its own result.
    const std::string repo = repository_name(repository, settings_.origin);
    run({"auth", "status", "--hostname", settings_.host});
    Json answer = parse(run({"api", "repos/" + repo, "--hostname", settings_.host}));
    if (!answer.is_object()) {
        throw contract::errors::ShapeError(std::string("repository answer is not an object but ") + answer.type_name());
    }
    for (const char* key : {"private", "archived", "disabled"}) {
        // A missing or null flag does not refuse; true, or a non-empty value of an unexpected
        // type, does.
        if (is_set(member(answer, key))) throw contract::errors::UserError(std::string(NOT_PUBLIC));
    }
    return answer;
}

Json GitHub::releases(std::string_view repository) const {
    const std::string repo = repository_name(repository, settings_.origin);
    // Called for its exceptions only; the repository answer is dropped. The list returned below
    // has not had its shape checked, which is left to find_release() or release_list().
    check(repo);
    return parse(run({"api", "repos/" + repo + "/releases?per_page=100", "--hostname", settings_.host}));
}

std::string GitHub::publish(const Package& package, std::string_view repository, std::string_view tag_value,
                            bool create) const {
    const std::string repo = repository_name(repository, settings_.origin);
    const std::string tag = release_tag(tag_value);
    const std::string name = package.file_name();

    // Every refusal comes before anything is written or uploaded.
    const Json list = releases(repo);
    // Points into `list`, which therefore has to stay alive and unchanged while `existing` is in
    // use.
    const Json* existing = find_release(list, tag);
    if (existing && is_draft(*existing)) throw contract::errors::UserError(std::string(RELEASE_IS_DRAFT));
    if (existing && asset_named(*existing, name)) throw contract::errors::UserError(std::string(FILE_EXISTS));
    // `create` matters only when no listed release has the tag; an existing one is added to either
    // way.
    if (!existing && !create) throw contract::errors::UserError(std::string(RELEASE_MISSING));

    std::vector<std::string> arguments;
    if (!existing) {
        const std::string version = packing::core::required_text(package.manifest, "version");
        // The empty fourth argument is a place for the file's path, which is known only once the
        // copy is written. Both argument lists keep it at index 3, so a new argument must go after
        // it. With --verify-tag gh stops if the tag is not in the repository instead of creating
        // it.
        arguments = {"release",
                     "create",
                     tag,
                     "",
                     "--repo",
                     repo,
                     "--verify-tag",
                     "--title",
                     packing::core::required_text(package.manifest, "name") + " " + version,
                     "--notes",
                     "Studio-Paket " + packing::core::required_text(package.manifest, "id") + " " + version +
                         "\nSHA-256: " + package.sha256()};
    } else {
        // Without --clobber gh does not overwrite an asset of the same name, which also covers one
        // added since the list was read.
        arguments = {"release", "upload", tag, "", "--repo", repo};
    }

    {
        // The uploaded bytes are the snapshot's, never the file on disk read again. The folder and
        // its copy go on every path, the upload's failure included.
        const auto folder = temporary_folder("studio-publish");
        // gh names the asset after the file, so the copy carries the package's own file name and
        // the random part stays in the folder's name.
        QFile copy(folder->filePath(QString::fromStdString(name)));
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw contract::errors::IoError(copy.errorString().toStdString());
        const auto size = static_cast<qint64>(package.body.size());
        // A write may only reach QFile's buffer, so a full disk can show up first in flush(). Both
        // must succeed before gh reads the copy.
        if (copy.write(package.body.data(), size) != size || !copy.flush()) {
            throw contract::errors::IoError(copy.errorString().toStdString());
        }
        copy.close();
        arguments[3] = path_argument(system::qt_paths::to_path(QFileInfo(copy).absoluteFilePath()));
        // Has to stay inside this block, because leaving it deletes the folder with the copy.
        run(arguments);
    }

    // The address is put together here, not read from gh's output. Tag and name are encoded
    // separately, so a slash inside either becomes %2F and cannot split the path.
    return settings_.origin + "/" + repo + "/releases/download/" + percent_encode(tag) + "/" + percent_encode(name);
}

UploadCheck GitHub::check_upload(const Package& package, std::string_view repository, std::string_view tag) const {
    UploadCheck check;
    // An exception caught by failure_of() comes back as text and ends as the state `unreadable`,
    // so a failed download is a result for the caller and not an error to catch.
    const auto failure = contract::errors::failure_of([&] {
        const std::string repo = repository_name(repository, settings_.origin);
        const std::string release = release_tag(tag);
        const std::string name = package.file_name();
        const system::files::Bounded bytes = fetch(repo, release, name, "studio-verify");
        // The file type is tested before read(), so that a download that left no regular file is
        // not reported as one that is too large.
        if (bytes.status.type != system::files::Type::regular) {
            throw contract::errors::UserError("gh hat keine Datei " + name + " geladen.");
        }
        if (!bytes.read()) throw contract::errors::UserError("Die Datei auf GitHub ist größer als 2 MB.");
        // Stored before the comparison, so a result of `different` also tells which sum was found.
        check.found_sha256 = packing::core::sha256(bytes.bytes);
        check.state =
            check.found_sha256 == package.sha256() ? UploadCheck::State::equal : UploadCheck::State::different;
    });
    if (failure) {
        check.state = UploadCheck::State::unreadable;
        check.failure = *failure;
    }
    return check;
}

std::unique_ptr<QTemporaryDir> GitHub::temporary_folder(const char* prefix) const {
    // An empty base would make the path relative and put the folder in the current working
    // directory.
    if (settings_.temp.empty()) throw std::invalid_argument("GitHubSettings.temp is empty");
    auto folder =
        std::make_unique<QTemporaryDir>(system::qt_paths::to_qt(settings_.temp / (std::string(prefix) + "-XXXXXX")));
    if (!folder->isValid()) throw contract::errors::IoError(folder->errorString().toStdString());
    return folder;
}

system::files::Bounded GitHub::fetch(const std::string& repo, const std::string& tag, const std::string& name,
                                     const char* folder_prefix) const {
    const auto folder = temporary_folder(folder_prefix);
    const std::filesystem::path file = system::qt_paths::to_path(folder->filePath(QString::fromStdString(name)));
    // File names of packages hold no glob characters, so the pattern matches this one file only.
    run({"release", "download", tag, "--repo", repo, "--pattern", name, "--output", path_argument(file)});
    // The bytes are read before the return, since the folder and the download go with it. The size
    // limit bounds what is read, not what gh downloads.
    return system::files::read_bounded(file, contract::packages::MAX_ZIP_BYTES);
}

}  // namespace packer::publishing
