/*
 * Lays out a new package source folder on disk: a manifest, one icon and, for widget packages, two
 * text files. The manifest is first built in memory from the caller's id and name and put before
 * the kind's validator, so a refused id or name leaves the disk untouched. Then the target folder
 * is examined, and only after that are folders made and files written. Failures leave as
 * exceptions, which the command line turns into its error line.
 */
#include "packer/packing/scaffold.h"

#include <string>
#include <system_error>

#include "contract/errors.h"
#include "contract/json.h"
#include "packer/system/files.h"
#include "packer/system/qt_paths.h"

namespace packer::packing::scaffold {

namespace {

using contract::json::Json;

// A plain square in the look's accent colour: inert geometry, as the image check wants it.
constexpr std::string_view ICON =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
    "<rect x=\"8\" y=\"8\" width=\"48\" height=\"48\" rx=\"10\" fill=\"#27c7b6\"/></svg>\n";
// Both manifests refer to the icon by this path, while write_new_source spells folder and file
// name out separately; change them together.
constexpr std::string_view ICON_PATH = "icons/package.svg";

// The key "text" ties three places together: the field edits it, "defaults" fills it and "render"
// reads it through valueKey. With the id "anna.uhren" the widget's type becomes "anna.uhren/text".
Json widget_manifest(std::string_view id, std::string_view name) {
    Json field = {{"key", "text"}, {"type", "text"}, {"label", "Text"}};
    Json widget = Json::object();
    widget["type"] = std::string(id) + "/text";
    widget["label"] = "Text";
    widget["icon"] = ICON_PATH;
    widget["render"] = {{"kind", "text"}, {"valueKey", "text"}};
    widget["defaults"] = {{"text", "Text"}};
    widget["propertyGroups"] = Json::array({{{"label", "Inhalt"}, {"fields", Json::array({field})}}});
    Json manifest = Json::object();
    manifest["id"] = id;
    manifest["name"] = name;
    manifest["format"] = "tavolin-widget-package";
    manifest["license"] = "MIT";
    manifest["version"] = "0.1.0";
    manifest["apiVersion"] = "0.1";
    manifest["icon"] = ICON_PATH;
    manifest["widgets"] = Json::array({widget});
    return manifest;
}

Json tool_manifest(std::string_view id, std::string_view name) {
    Json tool = Json::object();
    tool["id"] = std::string(id) + "/hintergrund";
    tool["definitionVersion"] = "0.1";
    tool["label"] = "Seitenhintergrund setzen";
    tool["description"] = "Setzt die Hintergrundfarbe der aktuellen Seite.";
    tool["context"] = "page";
    tool["capabilities"] = Json::array({"project.read", "project.write"});
    tool["icon"] = ICON_PATH;
    tool["action"] = {{"kind", "set-page-background"}, {"defaultColor", "#224466"}};
    Json manifest = Json::object();
    manifest["format"] = "tavolin-tool-package";
    manifest["apiVersion"] = "0.1";
    manifest["id"] = id;
    manifest["name"] = name;
    manifest["version"] = "0.1.0";
    manifest["license"] = "MIT";
    manifest["icon"] = ICON_PATH;
    manifest["tools"] = Json::array({tool});
    return manifest;
}

void make_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is no error here, and missing parents are made along with it.
    std::filesystem::create_directories(folder, error);
    if (error) throw contract::errors::IoError(error.message() + ": " + system::qt_paths::to_text(folder));
}

void write(const std::filesystem::path& folder, const std::string& name, std::string_view text) {
    system::files::write_new(folder, name, std::string(text));
}

}  // namespace

void write_new_source(const core::Kind& kind, const std::filesystem::path& folder, std::string_view id,
                      std::string_view name) {
    // This one flag picks the manifest and, further down, whether README.md and LICENSE.txt are
    // written.
    const bool widgets = kind.additive_updates;
    const Json manifest = widgets ? widget_manifest(id, name) : tool_manifest(id, name);
    // The contract's own sentence for an id or name it refuses, before anything is made.
    kind.validator(contract::json::Document::of(manifest).root());

    std::error_code error;
    // The link itself is examined, not its target, so a link to an empty folder is refused as
    // well.
    const auto status = std::filesystem::symlink_status(folder, error);
    if (!error && std::filesystem::exists(status)) {
        // The order matters: is_empty is asked only of a real folder, and one that cannot be
        // listed is refused with the same sentence.
        if (!std::filesystem::is_directory(status) || !std::filesystem::is_empty(folder, error) || error) {
            throw contract::errors::UserError(std::string(NOT_EMPTY) + system::qt_paths::to_text(folder));
        }
    }
    // Makes the package folder too, as the parent of "icons", so the writes into it below find it.
    make_folder(folder / "icons");
    write(folder / "icons", "package.svg", ICON);
    write(folder, "manifest.json", manifest.dump(2) + "\n");
    if (widgets) {
        write(folder, "README.md", "# " + std::string(name) + "\n\nWas die Widgets dieses Pakets zeigen.\n");
        write(folder, "LICENSE.txt", "MIT-Lizenz\n\nHier den vollständigen Lizenztext einfügen.\n");
    }
}

}  // namespace packer::packing::scaffold
