/*
 * Turns every named archive entry into a data URI stored under the entry's name. The declared size
 * is tested before any bytes are fetched, which are then viewed in place or unpacked. Names ending
 * in ".svg" are embedded as the sanitiser rewrites them; all others must pass the PNG check. One
 * throw discards the whole map.
 */
#include "contract/errors.h"
#include "contract/images.h"
#include "contract/packages.h"

namespace contract::images {

std::map<std::string, std::string> embed_icons(const zip_archive::Reader& archive,
                                               const std::set<std::string>& icon_names) {
    using packages::MAX_ICON_BYTES;
    std::map<std::string, std::string> uris;
    for (const std::string& name : icon_names) {
        const zip_archive::Entry* entry = archive.find(name);
        if (entry->uncompressed_size > MAX_ICON_BYTES) throw errors::UserError("Paketbild ist größer als 50 KB.");
        // A stored image is checked in place; the declared size bounds it already.
        std::string copy;
        // May view `copy`, which is therefore declared outside the branch that fills it.
        std::string_view body;
        if (const auto stored = archive.stored_data(*entry)) {
            body = *stored;
        } else {
            copy = archive.read(*entry, MAX_ICON_BYTES + 1);
            body = copy;
        }
        if (name.ends_with(".svg")) {
            uris.emplace(name, data_uri("image/svg+xml", sanitize_svg(body)));
        } else {
            check_png(body);  // the bytes are encoded as they are
            uris.emplace(name, data_uri("image/png", body));
        }
    }
    return uris;
}

}  // namespace contract::images
