#include "packer/filetypes/linux.h"

#include <QDir>
#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <system_error>

#include "contract/errors.h"
#include "packer/filetypes/icons.h"
#include "packer/system/process.h"
#include "packer/system/qt_paths.h"

namespace packer::filetypes {

namespace {

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.close();
    if (!out) throw errors::IoError(std::string(std::strerror(errno)) + ": " + path.string());
}

void make_folder(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) throw errors::IoError(error.message() + ": " + path.string());
}

// Runs a cache tool on one folder; its output is not shown.
void run_tool(const std::filesystem::path& program, const std::filesystem::path& folder) {
    process::Options options;
    options.timeout = std::chrono::milliseconds(INT_MAX);  // no time limit worth the name
    const auto result = process::run(program, {path_text(folder)}, options);
    if (result.timed_out || result.status != 0)
        throw errors::IoError(path_text(program) + " " + path_text(folder) + " endete mit dem Status " +
                              std::to_string(result.status) + ".");
}

}  // namespace

std::filesystem::path _linux_data_home() {
    std::filesystem::path home = qt_paths::to_path(qEnvironmentVariable("XDG_DATA_HOME"));
    if (home.empty()) home = qt_paths::to_path(QDir::homePath()) / ".local" / "share";
    if (!home.is_absolute()) throw errors::UserError("XDG_DATA_HOME muss ein absoluter Pfad sein.");
    return home;
}

std::string _icon_name(std::string_view mime) {
    std::string name(mime);
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

std::string _desktop_file(const std::string& label, const std::string& icon, const std::string& mime,
                          const std::string& command) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "NoDisplay=true\n"
           "Name=" + label + "\n"
           "Icon=" + icon + "\n"
           "Exec=" + command + "\n"
           "MimeType=" + mime + ";\n"
           "Terminal=false\n";
}

std::string _mime_package() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const auto& type : TYPES) {
        text += "  <mime-type type=\"" + std::string(type.mime) + "\">\n";
        text += "    <comment>" + std::string(type.label) + "</comment>\n";
        text += "    <sub-class-of type=\"application/zip\"/>\n";
        text += "    <icon name=\"" + _icon_name(type.mime) + "\"/>\n";
        text += "    <glob pattern=\"*" + std::string(type.extension) + "\"/>\n";
        text += "  </mime-type>\n";
    }
    return text + "</mime-info>\n";
}

void _register_linux(const RegistrationPlan& plan) {
    const auto update_mime = process::find_program("update-mime-database");
    if (!update_mime)
        throw errors::UserError("update-mime-database fehlt; MIME-Typen wurden nicht registriert.");
    const auto data = _linux_data_home();
    const auto packages = data / "mime" / "packages";
    const auto icons = data / "icons" / "hicolor" / "scalable" / "mimetypes";
    const auto applications = data / "applications";
    for (const auto& folder : {packages, icons, applications}) make_folder(folder);

    for (const auto& type : TYPES) {
        const std::string kind(type.kind);
        const std::string label(type.label);
        const std::string mime(type.mime);
        const std::string icon = _icon_name(type.mime);

        std::error_code error;
        std::filesystem::copy_file(svg_path(kind), icons / (icon + ".svg"),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) throw errors::IoError(error.message() + ": " + svg_path(kind).string());

        write_text(applications / ("korvo-packer-" + kind + ".desktop"),
                   _desktop_file(label + " im Packer prüfen", icon, mime, _viewer_command("Linux")));
        int number = 0;
        for (const auto& [name, path] : plan.archivers()) {
            write_text(applications / ("korvo-packer-" + kind + "-archive-" + std::to_string(++number) + ".desktop"),
                       _desktop_file(label + " mit " + name + " öffnen", icon, mime,
                                     _desktop_quote(path_text(path)) + " %f"));
        }
    }
    write_text(packages / "korvo-packer.xml", _mime_package());

    run_tool(*update_mime, data / "mime");
    if (const auto update_desktop = process::find_program("update-desktop-database"))
        run_tool(*update_desktop, applications);
}

}  // namespace packer::filetypes
