#include "contract/package_reading.h"
#include "contract/tool_packages.h"
#include "contract/widget_packages.h"

namespace tool_packages {

Json read_tool_package_zip(std::string_view body) {
    if (body.empty() || body.size() > widget_packages::MAX_ZIP_BYTES) {
        throw errors::UserError("Tool-Paket ist leer oder größer als 2 MB.");
    }
    return package_reading::guarded("Tool-Paket ist kein gültiges ZIP mit UTF-8-Manifest.", [&] {
        const zip_archive::Reader archive(body);
        package_reading::check_entry_names(
            archive, false, "Tool-Paket darf nur manifest.json und referenzierte SVG-/PNG-Bilder enthalten.");
        // The flat document goes before the images are read; only the tree is returned.
        Json manifest;
        std::set<std::string> icons;
        {
            const json::Document document = package_reading::read_manifest(archive, "Tool-Paketmanifest ist größer als 200 KB.");
            validate_tool_manifest(document.root());
            icons = package_reading::icon_names(document.root(), "tools");
            manifest = document.root().to_json();
        }
        package_reading::check_entry_set(archive, icons, {},
                                         "Tool-Paketbild fehlt oder wird im Manifest nicht verwendet.");
        package_reading::add_icon_data(manifest, "tools", images::embed_icons(archive, icons));
        return manifest;
    });
}

}  // namespace tool_packages
