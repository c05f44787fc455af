#include <QByteArray>

#include "contract/errors.h"
#include "contract/images.h"
#include "contract/widget_packages.h"

namespace images {

// Standard Base64 (RFC 4648) with "=" padding and no line breaks.
std::string data_uri(std::string_view media_type, std::string_view bytes) {
    const QByteArray encoded =
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    std::string uri;
    uri.reserve(5 + media_type.size() + 8 + static_cast<std::size_t>(encoded.size()));
    uri.append("data:").append(media_type).append(";base64,");
    uri.append(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return uri;
}

std::map<std::string, std::string> embed_icons(const zip_archive::Reader& archive,
                                               const std::set<std::string>& icon_names) {
    using widget_packages::MAX_ICON_BYTES;
    std::map<std::string, std::string> uris;
    for (const std::string& name : icon_names) {
        const zip_archive::Entry* entry = archive.find(name);
        if (entry->uncompressed_size > MAX_ICON_BYTES) throw errors::UserError("Paketbild ist größer als 50 KB.");
        // A stored image is checked in place; the declared size bounds it already.
        std::string copy;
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

}  // namespace images
