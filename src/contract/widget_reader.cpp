/*
 * Turns the bytes of a widget archive into its validated manifest tree with the images embedded.
 * The steps build on each other: the manifest yields the icons and the loop the document names,
 * and both go into the entry-set check before any image is embedded.
 */
#include <utility>

#include "contract/package_reading.h"
#include "contract/widget_packages.h"

namespace contract::widget_packages {

Json read_package_zip(std::string_view body) {
    if (body.empty() || body.size() > MAX_ZIP_BYTES) {
        throw errors::UserError("Widget-Paket ist leer oder größer als 2 MB.");
    }
    return package_reading::guarded("Widget-Paket ist kein gültiges ZIP mit UTF-8-Manifest.", [&] {
        const zip_archive::Reader archive(body);
        package_reading::check_entry_names(archive, true,
                                           "Paket darf nur manifest.json, referenzierte SVG-/PNG-Bilder und optionale "
                                           "LICENSE.txt/README.md enthalten.");
        package_reading::Manifest manifest = package_reading::read_valid_manifest(
            archive, packages::MANIFEST_TOO_LARGE.data(), &validate_manifest, "widgets");
        std::set<std::string> documents;
        for (const auto& entry : archive.entries()) {
            if (entry.name != "README.md" && entry.name != "LICENSE.txt") continue;
            documents.insert(entry.name);
            if (entry.uncompressed_size > MAX_DOCUMENT_BYTES) {
                throw errors::UserError("Paketdokument ist größer als 50 KB.");
            }
            // The size check above keeps the declared size within the cap, so read() takes the
            // whole entry and verifies its CRC-32. The text itself is then dropped.
            if (!text::is_utf8(archive.read(entry, MAX_DOCUMENT_BYTES))) {
                throw json::DecodeError(entry.name + " is not valid UTF-8");
            }
        }
        package_reading::check_entry_set(archive, manifest.icons, documents,
                                         "Paketbild fehlt oder wird im Manifest nicht verwendet.");
        package_reading::add_icon_data(manifest.tree, "widgets", images::embed_icons(archive, manifest.icons));
        // A member of a local is not moved implicitly on return, so the move is spelled out.
        return std::move(manifest.tree);
    });
}

}  // namespace contract::widget_packages
