/*
 * Turns the bytes of a tool package archive into its manifest tree with icon data added: size and
 * entry names are checked first, then the manifest is validated, and the icons it names decide
 * which entries must be present and which images are embedded.
 */
#include <utility>

#include "contract/package_reading.h"
#include "contract/tool_packages.h"
#include "contract/packages.h"

namespace contract::tool_packages {

Json read_tool_package_zip(std::string_view body) {
    if (body.empty() || body.size() > packages::MAX_ZIP_BYTES) {
        throw errors::UserError("Tool-Paket ist leer oder größer als 2 MB.");
    }
    return package_reading::guarded("Tool-Paket ist kein gültiges ZIP mit UTF-8-Manifest.", [&] {
        const zip_archive::Reader archive(body);
        package_reading::check_entry_names(
            archive, false, "Tool-Paket darf nur manifest.json und referenzierte SVG-/PNG-Bilder enthalten.");
        package_reading::Manifest manifest = package_reading::read_valid_manifest(
            archive, "Tool-Paketmanifest ist größer als 200 KB.", &validate_tool_manifest, "tools");
        package_reading::check_entry_set(archive, manifest.icons, {},
                                         "Tool-Paketbild fehlt oder wird im Manifest nicht verwendet.");
        package_reading::add_icon_data(manifest.tree, "tools", images::embed_icons(archive, manifest.icons));
        // Without the move the tree would be copied, as a member of a local is not moved
        // implicitly.
        return std::move(manifest.tree);
    });
}

}  // namespace contract::tool_packages
