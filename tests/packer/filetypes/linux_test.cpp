// The texts of the Linux registration and the data folder rule.
#include "packer/filetypes/linux.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "filetypes_fixtures.h"
#include "support/environment.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace packer::filetypes;

namespace {

// XDG_DATA_HOME wins over the home folder, and an empty value counts as not set.
TEST(LinuxDataHome, FromXdgOrHome) {
    Environment environment;
    environment.home = "/home/anna";
    environment.xdg_data_home = "/srv/data";
    EXPECT_EQ(_linux_data_home(environment), fs::path("/srv/data"));
    environment.xdg_data_home.clear();
    EXPECT_EQ(_linux_data_home(environment), fs::path("/home/anna/.local/share"));
    // "~/share" is refused as well: expanding the tilde is the shell's work, and without it the
    // path is relative.
    for (const char* relative : {"data", "./share", "~/share"}) {
        environment.xdg_data_home = relative;
        try {
            _linux_data_home(environment);
            ADD_FAILURE() << relative;
        } catch (const contract::errors::UserError& e) {
            EXPECT_STREQ(e.what(), "XDG_DATA_HOME muss ein absoluter Pfad sein.");
        }
    }
}

TEST(LinuxDataHome, ProcessEnvironmentIsReadOnce) {
    test_support::TempDir home;
    test_support::Environment env;
    env.set("HOME", home.path().string());
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(_linux_data_home(filetypes_test::environment()), home / ".local" / "share");
    env.set("XDG_DATA_HOME", (home / "data").string());
    EXPECT_EQ(_linux_data_home(filetypes_test::environment()), home / "data");
    // Bytes that are not UTF-8 stay as they are.
    env.set("XDG_DATA_HOME", (home / "da\xfften").string());
    // Comparing native() compares the stored bytes without any conversion. The byte FF can never
    // occur in UTF-8, so a detour through a Unicode string would alter it.
    EXPECT_EQ(_linux_data_home(filetypes_test::environment()).native(), (home / "da\xfften").native());
}

TEST(LinuxTexts, ViewerEntryOfTheWidgetKind) {
    // The command quotes the program's path even when it has no special characters; %f stays
    // outside the quotes, where the launcher puts the single file.
    const std::string command = _viewer_command(OperatingSystem::linux, filetypes_test::environment().program);
    EXPECT_EQ(_desktop_file("Korvo Widget-Paket im Packer prüfen", _icon_name(TYPES[0].mime),
                            std::string(TYPES[0].mime), command),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "NoDisplay=true\n"
              "Name=Korvo Widget-Paket im Packer prüfen\n"
              "Icon=application-x-korvo-widget-package\n"
              "Exec=\"" +
                  QCoreApplication::applicationFilePath().toStdString() +
                  "\" --inspect %f\n"
                  "MimeType=application/x-korvo-widget-package;\n"
                  "Terminal=false\n");
    // The icon name is the MIME type with its slash turned into a hyphen, since a slash cannot be
    // part of a file name.
    EXPECT_EQ(_icon_name(TYPES[1].mime), "application-x-korvo-tool-package");
}

// The types appear in the order of TYPES, widget before tool. Both are subclasses of
// application/zip, so programs that handle ZIP files can still be offered for them.
TEST(LinuxTexts, MimePackageByteForByte) {
    EXPECT_EQ(_mime_package(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-korvo-widget-package\">\n"
              "    <comment>Korvo Widget-Paket</comment>\n"
              "    <sub-class-of type=\"application/zip\"/>\n"
              "    <icon name=\"application-x-korvo-widget-package\"/>\n"
              "    <glob pattern=\"*.wg\"/>\n"
              "  </mime-type>\n"
              "  <mime-type type=\"application/x-korvo-tool-package\">\n"
              "    <comment>Korvo Tool-Paket</comment>\n"
              "    <sub-class-of type=\"application/zip\"/>\n"
              "    <icon name=\"application-x-korvo-tool-package\"/>\n"
              "    <glob pattern=\"*.tp\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
}

// The Debian package registers the same types system-wide; its viewer entries start the program
// from the search path.
TEST(LinuxTexts, PackagedFilesAreWhatTheRegistrationWrites) {
    // The packaged files are compared byte for byte with the generated texts, so a change to the
    // generator's wording or line order needs the same change in the packaging folder.
    const fs::path packaging = test_support::source_dir() / "packaging";
    EXPECT_EQ(test_support::read_file(packaging / "korvo-packer.xml"), _mime_package());
    for (const auto& type : TYPES) {
        // The one difference from a user's own registration is the command: a bare program name
        // without quotes instead of a full path.
        EXPECT_EQ(test_support::read_file(packaging / _viewer_entry_name(type.kind)),
                  _desktop_file(std::string(type.label) + " im Packer prüfen", _icon_name(type.mime),
                                std::string(type.mime), "tavolin-packer --inspect %f"));
    }
}

}  // namespace
