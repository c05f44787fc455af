/*
 * Compares a package with the version of the same file in an earlier release and reports the
 * outcome as a state with a sentence for the user. The release list is searched for a matching
 * asset, that file is fetched and its manifest read, and the two manifests are compared.
 * Downloading and comparing both run inside contract::errors::failure_of, so a failure it reports
 * ends as the state unavailable. A package kind without additive updates gets no result at all.
 */
#include "packer/publishing/previous_version.h"

#include <utility>

#include "contract/errors.h"
#include "contract/packages.h"
#include "packer/packing/checks.h"
#include "packer/packing/core.h"
#include "packer/system/files.h"
#include "packer/packing/update_check.h"

namespace packer::publishing {

namespace {

// The tag is a copy, but asset is only a pointer to what asset_named found, so the release list
// has to stay alive and unchanged while a Found is in use.
struct Found {
    std::string tag;
    const Json* asset = nullptr;
};

// A release whose assets have another shape holds no earlier version.
const Json* earlier_file(const Json& release, const std::string& name) {
    try {
        return asset_named(release, name);
    } catch (const contract::errors::ShapeError&) {
        // Null makes previous_release go on to the next release instead of ending the search.
        return nullptr;
    }
}

// GitHub lists releases newest first, so the first match is the version users most likely have.
std::optional<Found> previous_release(const Json& releases, const std::string& file_name, std::string_view chosen) {
    if (!releases.is_array()) return std::nullopt;
    for (const Json& release : releases) {
        if (!release.is_object() || is_draft(release)) continue;
        const auto tag = release.find("tag_name");
        // The type is tested before get_ref, which throws on anything but a string. The chosen tag
        // is skipped so that the package is not compared with the release it is meant for.
        if (tag == release.end() || !tag->is_string() || tag->get_ref<const std::string&>() == chosen) continue;
        // With v3 chosen, v2 lacking the file and v1 holding it, the result is v1.
        if (const Json* asset = earlier_file(release, file_name)) return Found{tag->get<std::string>(), asset};
    }
    return std::nullopt;
}

// The earlier version's manifest, fetched into a folder of its own that goes on every path.
Json download(const GitHub& github, const std::string& repository, const Found& found, const std::string& name) {
    // A tag from GitHub must not read as one of gh's options.
    if (!match_tag(found.tag)) throw contract::errors::UserError("Der Release-Tag hat eine unerwartete Form.");
    // Known to be too large before a byte is fetched.
    const auto size = found.asset->find("size");
    // An entry with no size, or one that is not a number, passes this test, and the file is
    // fetched.
    if (size != found.asset->end() && size->is_number() && size->get<double>() > contract::packages::MAX_ZIP_BYTES) {
        throw contract::errors::UserError("Paket fehlt oder ist größer als 2 MB.");
    }
    const system::files::Bounded file = github.fetch(repository, found.tag, name, "studio-previous");
    auto [kind, manifest] = packing::checks::inspect_read(name, file);
    if (!kind->additive_updates) throw contract::errors::UserError("Die frühere Version ist kein Widget-Paket.");
    // The move is needed: manifest is a structured binding, which a plain return would copy.
    return std::move(manifest);
}

}  // namespace

std::optional<PreviousVersion> check_previous_version(const GitHub& github, std::string_view repository,
                                                      const Json& releases, const Package& package,
                                                      std::string_view chosen_tag) {
    if (!package.kind.additive_updates) return std::nullopt;
    const std::string name = package.file_name();
    const std::optional<Found> found = previous_release(releases, name, chosen_tag);
    // Having no earlier version is a result with its own sentence, unlike the empty optional
    // above, which means that the check does not apply.
    if (!found) return PreviousVersion{PreviousVersion::State::none, {}, std::string(NO_PREVIOUS_VERSION)};

    const std::string origin = "Release " + found->tag;
    std::optional<Json> previous;
    std::optional<std::string> failure;
    // repository_name is called inside the lambda so that its exception is handled like one from
    // the download.
    failure = contract::errors::failure_of(
        [&] { previous = download(github, repository_name(repository, github.settings().origin), *found, name); });
    if (failure) {
        return PreviousVersion{PreviousVersion::State::unavailable, found->tag,
                               "Frühere Version aus " + origin + " konnte nicht geladen werden: " + *failure};
    }

    std::optional<packing::update_check::Comparison> comparison;
    failure =
        contract::errors::failure_of([&] { comparison = packing::update_check::compare(*previous, package.manifest); });
    if (failure) {
        return PreviousVersion{PreviousVersion::State::unavailable, found->tag,
                               "Frühere Version aus " + origin + " konnte nicht geprüft werden: " + *failure};
    }
    // An incompatible update is returned as a state with a warning text and not thrown, so the
    // caller decides what follows.
    if (!comparison->ok()) {
        return PreviousVersion{PreviousVersion::State::refused, found->tag,
                               "Warnung: " + packing::update_check::refusal(*comparison, origin)};
    }
    return PreviousVersion{PreviousVersion::State::accepted, found->tag,
                           packing::update_check::summary(*comparison, origin)};
}

}  // namespace packer::publishing
