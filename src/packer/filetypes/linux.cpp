/*
 * Writes the per-user files that make a Linux desktop know both package types, then lets the
 * system's cache tools read them. _register_linux drives everything: it finds the required tool,
 * creates three folders below the data home, writes picture and desktop entries for each kind,
 * then the MIME package, and runs the tools last. The icon name built by _icon_name ties these
 * files together, since the picture's file name, the desktop entries and the MIME package must all
 * agree on it.
 */
#include "packer/filetypes/linux.h"

#include <climits>
#include <system_error>

#include "contract/errors.h"
#include "packer/filetypes/icons.h"
#include "packer/system/files.h"
#include "packer/system/process.h"
#include "packer/system/qt_paths.h"

namespace packer::filetypes {

namespace {

// Every file is replaced in one step (system::files::write_replacing): a read-only file from an
// earlier copy or a package manager neither blocks the run nor passes its mode on, and no
// half-written file ever has the name. Names keep their bytes, also where they are not UTF-8.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    system::files::write_replacing(path, bytes);
}

// The pictures are small; anything beyond this is no picture of ours.
constexpr std::size_t MAX_PICTURE_BYTES = 4 * 1024 * 1024;

std::string read_file(const std::filesystem::path& path) {
    std::string bytes = system::files::read_capped(path, MAX_PICTURE_BYTES);
    // The limit itself is allowed: 4194304 bytes pass, one byte more raises.
    if (bytes.size() > MAX_PICTURE_BYTES) throw contract::errors::IoError("File too large: " + path_text(path));
    return bytes;
}

void make_folder(const std::filesystem::path& path) {
    std::error_code error;
    // A folder that already exists is no error here. The error_code form is needed because
    // register_current_user catches UserError and IoError, and a std::filesystem::filesystem_error
    // would pass both handlers.
    std::filesystem::create_directories(path, error);
    if (error) throw contract::errors::IoError(error.message() + ": " + path_text(path));
}

// Runs a cache tool on one folder; its output is not shown.
void run_tool(const std::filesystem::path& program, const std::filesystem::path& folder,
              const Environment& environment) {
    system::process::Options options;
    options.base = environment.variables;
    // INT_MAX milliseconds are a little under 25 days.
    options.timeout = std::chrono::milliseconds(INT_MAX);  // no time limit worth the name
    const auto result = system::process::run(program, {path_text(folder)}, options);
    if (result.timed_out || result.status != 0)
        throw contract::errors::IoError(path_text(program) + " " + path_text(folder) + " endete mit dem Status " +
                                        std::to_string(result.status) + ".");
}

}  // namespace

std::filesystem::path _linux_data_home(const Environment& environment) {
    std::filesystem::path home = environment.xdg_data_home;
    if (home.empty()) home = environment.home / ".local" / "share";
    // The check also covers the fallback: with an empty home the path would be the relative
    // .local/share, and the files would land below the current folder.
    if (!home.is_absolute()) throw contract::errors::UserError("XDG_DATA_HOME muss ein absoluter Pfad sein.");
    return home;
}

// A slash cannot be part of a file name, so application/x-korvo-widget-package becomes
// application-x-korvo-widget-package.
std::string _icon_name(std::string_view mime) {
    std::string name(mime);
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

std::string _viewer_entry_name(std::string_view kind) {
    return "korvo-packer-inspect-" + std::string(file_type(kind).kind) + ".desktop";
}

// The number is the archiver's position in the plan, counted from 1, and is not tied to a certain
// program. An unknown kind raises in file_type before it can become part of a file name.
std::string _archiver_entry_name(std::string_view kind, int number) {
    return "korvo-packer-" + std::string(file_type(kind).kind) + "-archive-" + std::to_string(number) + ".desktop";
}

// The values go in as they are, so the command must arrive already quoted and a label must not
// hold a line break. MimeType is a list, hence the semicolon after its single item.
std::string _desktop_file(const std::string& label, const std::string& icon, const std::string& mime,
                          const std::string& command) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "NoDisplay=true\n"
           "Name=" +
           label +
           "\n"
           "Icon=" +
           icon +
           "\n"
           "Exec=" +
           command +
           "\n"
           "MimeType=" +
           mime +
           ";\n"
           "Terminal=false\n";
}

std::string _mime_package() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    // Nothing is escaped for XML here; a label or MIME type added to TYPES must not contain
    // characters such as & or <.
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

void _register_linux(const RegistrationPlan& plan, const Environment& environment) {
    // Looked up before the first folder is made, so a missing tool leaves the data folder
    // untouched.
    const auto update_mime = system::process::find_program("update-mime-database", environment.search_path);
    if (!update_mime)
        throw contract::errors::UserError("update-mime-database fehlt; MIME-Typen wurden nicht registriert.");
    const auto data = _linux_data_home(environment);
    const auto packages = data / "mime" / "packages";
    const auto icons = data / "icons" / "hicolor" / "scalable" / "mimetypes";
    const auto applications = data / "applications";
    for (const auto& folder : {packages, icons, applications}) make_folder(folder);

    for (const auto& type : TYPES) {
        const std::string kind(type.kind);
        const std::string label(type.label);
        const std::string mime(type.mime);
        const std::string icon = _icon_name(type.mime);

        write_file(icons / (icon + ".svg"), read_file(svg_path(environment.assets, kind)));
        write_file(applications / _viewer_entry_name(kind),
                   _desktop_file(label + " im Packer prüfen", icon, mime,
                                 _viewer_command(OperatingSystem::linux, environment.program)));
        // Counting restarts for each kind, and the increment comes before the use, so the first
        // archiver gets 1.
        int number = 0;
        for (const auto& [name, path] : plan.archivers()) {
            // The %f is appended outside the quoting, because _desktop_quote would turn it into a
            // literal %%f.
            write_file(applications / _archiver_entry_name(kind, ++number),
                       _desktop_file(label + " mit " + name + " öffnen", icon, mime,
                                     _desktop_program(path_text(path)) + " %f"));
        }
    }
    write_file(packages / "korvo-packer.xml", _mime_package());

    // The tool takes the mime folder, not packages below it, and must run after the package file
    // is written to pick it up.
    run_tool(*update_mime, data / "mime", environment);
    // This tool is optional: when it is not found the step is skipped, but when it is found and
    // fails, the whole registration counts as failed.
    if (const auto update_desktop = system::process::find_program("update-desktop-database", environment.search_path))
        run_tool(*update_desktop, applications, environment);
}

}  // namespace packer::filetypes
