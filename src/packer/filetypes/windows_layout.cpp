/*
 * Writes one file type's values through the Registry interface: the open-with entry, the icons,
 * the label and open command, then a numbered ProgID for each archiver. The icon already stored
 * for the extension is read first and decides whether that one value is written; the rest are set
 * regardless. Nothing is rolled back when a call throws, so values written before it stay.
 */
#include "packer/filetypes/windows_layout.h"

namespace packer::filetypes {

namespace {
const std::string CLASSES = "Software\\Classes\\";
const std::string EM_DASH = "\xE2\x80\x94";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }
}  // namespace

void write_windows_layout(Registry& registry, const FileType& type, const std::vector<WindowsArchiver>& archivers,
                          const std::string& icon_path, const std::string& viewer_command, const SamePath& same_path) {
    // The extension follows the prefix directly, so it has to bring its own dot: ".wg" gives
    // Software\Classes\.wg.
    const std::string extension = CLASSES + std::string(type.extension);
    const std::string progid(type.progid);
    const std::string label(type.label);

    registry.set_value(extension + "\\OpenWithProgids", progid, "");

    // Another program's icon for the extension stays; ours (in any letter case) or none is
    // (re)written. A value that is not text counts as foreign.
    const std::string extension_icon = extension + "\\DefaultIcon";
    const RegistryValue current = registry.open_and_read(extension_icon, "");
    if (current.state == RegistryValue::State::missing ||
        (current.state == RegistryValue::State::text && (current.text.empty() || same_path(current.text, icon_path))))
        registry.set_value(extension_icon, "", icon_path);

    registry.set_value(CLASSES + progid, "", label);
    registry.set_value(CLASSES + progid + "\\DefaultIcon", "", icon_path);
    registry.set_value(CLASSES + progid + "\\shell\\open\\command", "", viewer_command);

    int number = 0;
    for (const auto& archiver : archivers) {
        // Numbering starts at 1 and follows the list: two archivers under the ProgID X become
        // X.Archive1 and X.Archive2. A shorter list on a later run leaves the higher numbers
        // untouched.
        const std::string archive_progid = progid + ".Archive" + std::to_string(++number);
        registry.set_value(extension + "\\OpenWithProgids", archive_progid, "");
        registry.set_value(CLASSES + archive_progid, "", label + " " + EM_DASH + " " + archiver.name);
        // Both parts are quoted because paths may hold spaces; the shell puts the opened file's
        // path in place of %1.
        registry.set_value(CLASSES + archive_progid + "\\shell\\open\\command", "",
                           quoted(archiver.path) + " " + quoted("%1"));
    }
}

}  // namespace packer::filetypes
