/*
 * Builds a form upload in memory: one part for each text field, then the package's bytes as the
 * last part, then the closing boundary. multipart() makes the boundary and the file name and
 * leaves the layout to multipart_body(), whose output depends on its arguments alone.
 */
#include "packer/publishing/multipart.h"

#include <QUuid>

#include "contract/errors.h"
#include "packer/packing/core.h"

namespace packer::publishing {

Bytes multipart_body(const Fields& fields, std::string_view boundary, std::string_view file_name,
                     std::string_view content) {
    // Only an estimate to avoid repeated growth; append() still grows the body if it is too small.
    std::size_t size = content.size() + 2 * boundary.size() + file_name.size() + 200;
    for (const auto& [name, value] : fields) size += boundary.size() + name.size() + value.size() + 60;
    Bytes body;
    body.reserve(size);
    for (const auto& [name, value] : fields) {
        body.append("--").append(boundary).append("\r\n");
        body.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n");
        body.append("\r\n");
        body.append(value).append("\r\n");
    }
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"package\"; filename=\"").append(file_name).append("\"\r\n");
    body.append("Content-Type: application/zip\r\n");
    body.append("\r\n");
    body.append(content);
    // The line break before the boundary belongs to the delimiter, not to the file's content.
    body.append("\r\n--").append(boundary).append("--\r\n");
    return body;
}

MultipartBody multipart(const Fields& fields, const Package& package) {
    const std::string id = package.manifest.at("id").get<std::string>();
    const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::Id128);
    std::string boundary = "studio-" + uuid.toStdString();
    Bytes body = multipart_body(fields, boundary, id + std::string(package.kind.extension), package.body);
    // The boundary is moved only now, after multipart_body() has read it.
    return {std::move(boundary), std::move(body)};
}

}  // namespace packer::publishing
