/*
 * Finds the SVG picture of a kind and renders it into a Windows ICO file. All PNG images are
 * encoded in memory first, because the ICO directory states each image's length and offset ahead
 * of the image data. Only then is the finished file written.
 */
#include "packer/filetypes/icons.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "contract/errors.h"
#include "packer/filetypes/plan.h"
#include "packer/filetypes/types.h"
#include "packer/system/qt_paths.h"

namespace packer::filetypes {

namespace {

constexpr std::array<int, 3> ICO_SIZES = {32, 48, 256};

// ICO numbers are little-endian, so the low byte goes first: 1 becomes 01 00.
void put16(QByteArray& out, unsigned value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

void put32(QByteArray& out, unsigned long value) {
    for (int shift = 0; shift < 32; shift += 8) out.append(static_cast<char>((value >> shift) & 0xff));
}

}  // namespace

std::filesystem::path svg_path(const std::filesystem::path& assets, std::string_view kind) {
    // The name is built from the table entry, so an unknown kind throws in file_type before a path
    // exists.
    return assets / (std::string(file_type(kind).kind) + "-package.svg");
}

std::filesystem::path write_ico(const std::filesystem::path& assets, std::string_view kind,
                                const std::filesystem::path& target) {
    QSvgRenderer renderer(system::qt_paths::to_qt(svg_path(assets, kind)));
    if (!renderer.isValid()) throw contract::errors::UserError("SVG-Dateityp-Icon ist ungültig.");

    std::array<QByteArray, ICO_SIZES.size()> images;
    for (std::size_t i = 0; i < ICO_SIZES.size(); ++i) {
        QImage image(ICO_SIZES[i], ICO_SIZES[i], QImage::Format_ARGB32);
        // A new QImage has undefined content; without the fill, areas the SVG leaves open would
        // show it.
        image.fill(QColor(0, 0, 0, 0));
        QPainter painter(&image);
        renderer.render(&painter);
        // The painter must let go of the image before it is encoded.
        painter.end();
        QBuffer buffer(&images[i]);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            throw contract::errors::UserError("PNG-Icon konnte nicht erzeugt werden.");
    }

    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, static_cast<unsigned>(ICO_SIZES.size()));
    // The image data starts after the 6-byte header and three 16-byte entries, at 54. If the first
    // image had 1000 bytes, the second would start at 1054.
    unsigned long offset = 6 + 16 * ICO_SIZES.size();
    for (std::size_t i = 0; i < ICO_SIZES.size(); ++i) {
        const int size = ICO_SIZES[i];
        ico.append(static_cast<char>(size == 256 ? 0 : size));  // 0 stands for 256
        ico.append(static_cast<char>(size == 256 ? 0 : size));
        ico.append('\0');
        ico.append('\0');
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, static_cast<unsigned long>(images[i].size()));
        put32(ico, offset);
        offset += static_cast<unsigned long>(images[i].size());
    }
    // Must keep the order of the directory entries, whose offsets were summed in that order.
    for (const auto& image : images) ico.append(image);

    // A bare file name has no parent path, so there is no folder to create.
    if (const auto parent = target.parent_path(); !parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) throw contract::errors::IoError(error.message() + ": " + path_text(parent));
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out) out.write(ico.constData(), ico.size());
    // Closing writes out buffered data and can fail itself, so it comes before the last test.
    if (out) out.close();
    if (!out) throw contract::errors::IoError(std::string(std::strerror(errno)) + ": " + path_text(target));
    return target;
}

}  // namespace packer::filetypes
