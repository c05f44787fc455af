/*
 * Works out what a registration would offer and builds the command lines that it stores. make_plan
 * searches for archivers on the given or running system and returns a plan whose description() is
 * the text for the user; it changes nothing on disk. The command half is used later, when the plan
 * is applied: _viewer_command and _desktop_program build commands, and on Linux both rely on
 * _desktop_quote for escaping.
 */
#include "packer/filetypes/plan.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QtGlobal>

#include <system_error>

#include "contract/errors.h"
#include "contract/text.h"
#include "packer/system/process.h"
#include "packer/system/qt_paths.h"

#include <QSysInfo>

namespace packer::filetypes {

const std::vector<std::pair<std::string, std::string>> WINDOWS_ARCHIVERS = {
    {"7-Zip", "7zFM.exe"},
    {"WinRAR", "WinRAR.exe"},
};

const std::vector<std::pair<std::string, std::string>> LINUX_ARCHIVERS = {
    {"Archive Manager", "file-roller"},
    {"Ark", "ark"},
    {"Engrampa", "engrampa"},
    {"Xarchiver", "xarchiver"},
};

const std::vector<std::string> CLI_TOOLS = {"7z", "unzip", "unrar"};

namespace {

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (const auto& part : parts) {
        if (!result.empty()) result += separator;
        result += part;
    }
    return result;
}

// The search goes on behind the inserted text. Otherwise replacing one backslash by two would find
// its own output again and never end. An empty `from` would not end either.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// On Linux the bytes of the name come through unchanged, so the result may not be valid UTF-8
// there; _desktop_quote checks for that.
std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string RegistrationPlan::description() const {
    std::vector<std::string> lines = {
        "Für den aktuellen Benutzer registrieren:",
        "• .wg — Widget-Paket mit eigenem Icon",
        "• .tp — Tool-Paket mit eigenem Icon",
        "• Packer als sichere Leseoption für beide Dateitypen",
        "• Vorhandenes Standardprogramm bleibt unverändert.",
    };
    if (archivers_.empty()) {
        lines.emplace_back("Kein grafisches Archivprogramm gefunden; der Packer kann Pakete prüfen.");
    } else {
        std::vector<std::string> names;
        for (const auto& archiver : archivers_) names.push_back(archiver.first);
        lines.push_back("Zusätzliche Öffnen-mit-Programme: " + join(names, ", "));
    }
    if (!cli_tools_.empty()) lines.push_back("Archivwerkzeuge für die Kommandozeile: " + join(cli_tools_, ", "));
    return join(lines, "\n");
}

OperatingSystem running_system() {
    // Qt names the kernel it was built for: "winnt", "linux", "darwin", "freebsd" ...
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("winnt")) return OperatingSystem::windows;
    if (kernel == QLatin1String("linux")) return OperatingSystem::linux;
    return OperatingSystem::other;
}

RegistrationPlan make_plan(std::optional<OperatingSystem> os, const Environment& environment) {
    const OperatingSystem name = os.value_or(running_system());
    if (name == OperatingSystem::windows) {
        Archivers archivers;
        // Programs that are not found are left out, and an empty list is still a valid plan, for
        // which description() has its own line.
        for (const auto& [display, executable] : WINDOWS_ARCHIVERS)
            if (auto found = _find_windows(executable, environment)) archivers.emplace_back(display, *found);
        return RegistrationPlan(name, std::move(archivers));
    }
    if (name == OperatingSystem::linux) {
        const auto& path = environment.search_path;
        if (!system::process::find_program("update-mime-database", path))
            throw contract::errors::UserError("update-mime-database fehlt; bitte shared-mime-info installieren.");
        Archivers archivers;
        for (const auto& [display, executable] : LINUX_ARCHIVERS)
            if (auto found = system::process::find_program(executable, path)) archivers.emplace_back(display, *found);
        std::vector<std::string> tools;
        // Just the names are kept, since these tools only appear in description() and get no
        // open-with entry.
        for (const auto& tool : CLI_TOOLS)
            if (system::process::find_program(tool, path)) tools.push_back(tool);
        return RegistrationPlan(name, std::move(archivers), std::move(tools));
    }
    throw contract::errors::UserError("Dateityp-Registrierung wird nur unter Windows und Linux unterstützt.");
}

std::optional<std::filesystem::path> _find_windows(const std::string& name, const Environment& environment) {
    if (auto found = system::process::find_program(name, environment.search_path)) {
        std::error_code error;
        auto resolved = std::filesystem::canonical(*found, error);
        // If the path cannot be resolved, the program found still counts and its absolute path is
        // used.
        if (!error) return resolved;
        return std::filesystem::absolute(*found, error);
    }
    for (const auto& root : {environment.program_files, environment.program_files_x86}) {
        // With an unset folder the candidate would be relative, such as 7-Zip/7zFM.exe, and would
        // be looked for below the current folder.
        if (root.empty()) continue;
        // Every name other than 7zFM.exe is looked for in the WinRAR folder, so a new row in
        // WINDOWS_ARCHIVERS needs its own folder here.
        const auto candidate = root / (name == "7zFM.exe" ? "7-Zip" : "WinRAR") / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::string _viewer_command(OperatingSystem os, const std::filesystem::path& program) {
    // Qt spells the path with forward slashes; the registry wants the system's own.
    const std::string text = path_text(std::filesystem::path(program).make_preferred());
    // The quotes around %1 keep a package path with spaces together as one argument.
    if (os == OperatingSystem::windows) return "\"" + text + "\" --inspect \"%1\"";
    return _desktop_program(text) + " --inspect %f";
}

std::string _desktop_program(const std::string& path) {
    if (path.find('%') == std::string::npos) return _desktop_quote(path);
    // The shell takes the first word after the script as $0 and the rest as $@, so the path is
    // never parsed as script text. For /opt/50%/ark the last word is "/opt/50%%/ark", and exec
    // replaces the shell with that program.
    return "/bin/sh -c " + _desktop_quote("exec \"$0\" \"$@\"") + " " + _desktop_quote(path);
}

std::string _desktop_quote(const std::string& value) {
    if (value.find_first_of("\n\r") != std::string::npos)
        throw contract::errors::UserError("Pfad enthält einen Zeilenumbruch.");
    // Desktop entries are UTF-8: a path with other bytes would be written as a command that no
    // launcher reads back as that path.
    if (!contract::text::is_utf8(value)) throw contract::errors::UserError(NOT_UTF8_PATH);
    std::string text = value;
    // The quoting rule: backslashes first, so that the ones inserted next stay single.
    replace_all(text, "\\", "\\\\");
    replace_all(text, "\"", "\\\"");
    replace_all(text, "$", "\\$");
    replace_all(text, "`", "\\`");
    // A single percent sign would start a field code such as %f.
    replace_all(text, "%", "%%");
    // Readers undo the file format's string escapes before the quoting rule, so every backslash
    // is doubled once more (a literal backslash ends up as four). Escaping one level only lets a
    // path like /opt/a\" /tmp/evil \"b/x split into several arguments.
    replace_all(text, "\\", "\\\\");
    // This must follow the last doubling, or the backslash of \t would be doubled too and a reader
    // would see a backslash and a t instead of a tab.
    replace_all(text, "\t", "\\t");
    return "\"" + text + "\"";
}

}  // namespace packer::filetypes
