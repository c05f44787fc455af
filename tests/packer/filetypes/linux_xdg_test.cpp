// The Linux registration against the desktop's real tools: update-mime-database and
// update-desktop-database rebuild their caches in a temporary data folder, and independent tools
// (desktop-file-validate, gio) read the result back.
#include "packer/filetypes/linux.h"

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "filetypes_fixtures.h"
#include "packer/filetypes/flow.h"
#include "packer/filetypes/icons.h"
#include "packer/system/process.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace packer::filetypes;
using filetypes_test::make_program;
using filetypes_test::ScopedEnv;
using filetypes_test::snapshot;

namespace {

const RegistrationResult ALL_OK = {{"widget", "OK"}, {"tool", "OK"}};

fs::path tool(const std::string& name) {
    const auto found = packer::process::find_program(name);
    if (!found) throw std::runtime_error(name + " is not installed; run scripts/install-deps.sh");
    return *found;
}

packer::process::Result run(const std::string& name, const std::vector<std::string>& args, const fs::path& data) {
    packer::process::Options options;
    options.environment["XDG_DATA_HOME"] = data.string();
    options.timeout = std::chrono::seconds(60);
    return packer::process::run(tool(name), args, options);
}

class LinuxDesktop : public testing::Test {
protected:
    test_support::TempDir dir;
    const fs::path data = dir / "data";
    ScopedEnv env{"XDG_DATA_HOME", data.string()};
    const fs::path applications = data / "applications";
};

TEST_F(LinuxDesktop, RealToolsAcceptAndFindBothTypes) {
    // An archiver path that needs quoting on the Exec line.
    const fs::path ark = make_program(dir / "Archiv Programme" / "100% ark");
    const RegistrationPlan plan("Linux", {{"Ark", ark}});
    ASSERT_EQ(register_current_user(plan), ALL_OK);

    const std::vector<std::string> entries = {"korvo-packer-tool-archive-1.desktop", "korvo-packer-tool.desktop",
                                              "korvo-packer-widget-archive-1.desktop", "korvo-packer-widget.desktop"};
    for (const auto& entry : entries) {
        const auto checked = run("desktop-file-validate", {(applications / entry).string()}, data);
        EXPECT_EQ(checked.status, 0) << entry << "\n" << checked.out << checked.err;
        EXPECT_EQ(checked.out + checked.err, "") << entry;
    }
    EXPECT_NE(test_support::read_file(applications / "korvo-packer-widget-archive-1.desktop")
                  .find("Name=Korvo Widget-Paket mit Ark öffnen\n"),
              std::string::npos);
    EXPECT_NE(test_support::read_file(applications / "korvo-packer-tool-archive-1.desktop")
                  .find("Exec=\"" + (dir / "Archiv Programme").string() + "/100%% ark\" %f\n"),
              std::string::npos);

    EXPECT_EQ(test_support::read_file(data / "icons/hicolor/scalable/mimetypes/application-x-korvo-widget-package.svg"),
              test_support::read_file(svg_path("widget")));
    EXPECT_EQ(test_support::read_file(data / "icons/hicolor/scalable/mimetypes/application-x-korvo-tool-package.svg"),
              test_support::read_file(svg_path("tool")));

    const std::string cache = test_support::read_file(applications / "mimeinfo.cache");
    const std::string glob = test_support::read_file(data / "mime" / "globs2");
    for (const auto& [kind, ext] : {std::pair<std::string, std::string>{"widget", "wg"}, {"tool", "tp"}}) {
        SCOPED_TRACE(kind);
        const std::string mime = "application/x-korvo-" + kind + "-package";
        const fs::path file = dir.write("x." + ext, std::string("PK\3\4", 4));
        const auto info = run("gio", {"info", "-a", "standard::content-type,standard::icon", file.string()}, data);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("standard::content-type: " + mime + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("standard::icon: application-x-korvo-" + kind + "-package"), std::string::npos) << info.out;
        EXPECT_NE(glob.find(mime + ":*." + ext), std::string::npos);
        const auto line = cache.find(mime + "=");
        ASSERT_NE(line, std::string::npos) << cache;
        const std::string listed = cache.substr(line, cache.find('\n', line) - line);
        EXPECT_NE(listed.find("korvo-packer-" + kind + ".desktop;"), std::string::npos) << listed;
        EXPECT_NE(listed.find("korvo-packer-" + kind + "-archive-1.desktop;"), std::string::npos) << listed;
    }
}

TEST_F(LinuxDesktop, SecondRunGivesIdenticalFiles) {
    const RegistrationPlan plan("Linux", {{"Ark", "/usr/bin/ark"}, {"Xarchiver", "/usr/bin/xarchiver"}});
    ASSERT_EQ(register_current_user(plan), ALL_OK);
    const auto first = snapshot(data);
    EXPECT_EQ(first.count("mime/packages/korvo-packer.xml"), 1u);
    EXPECT_EQ(first.at("mime/packages/korvo-packer.xml"), _mime_package());
    ASSERT_EQ(register_current_user(plan), ALL_OK);
    EXPECT_EQ(snapshot(data), first);
}

TEST_F(LinuxDesktop, NoArchiverWritesTwoEntries) {
    ASSERT_EQ(register_current_user(RegistrationPlan("Linux", {})), ALL_OK);
    std::vector<std::string> desktop;
    for (const auto& entry : fs::directory_iterator(applications))
        if (entry.path().extension() == ".desktop") desktop.push_back(entry.path().filename().string());
    std::sort(desktop.begin(), desktop.end());
    EXPECT_EQ(desktop, (std::vector<std::string>{"korvo-packer-tool.desktop", "korvo-packer-widget.desktop"}));
}

TEST_F(LinuxDesktop, WithoutUpdateDesktopDatabaseTheMimeDatabaseIsEnough) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_symlink(tool("update-mime-database"), bin / "update-mime-database");
    env.set("PATH", bin.string());
    ASSERT_EQ(register_current_user(RegistrationPlan("Linux", {})), ALL_OK);
    EXPECT_TRUE(fs::is_regular_file(data / "mime" / "mime.cache"));
    EXPECT_FALSE(fs::exists(applications / "mimeinfo.cache"));
}

TEST_F(LinuxDesktop, FailingMimeDatabaseFailsBothKindsAndKeepsTheFiles) {
    const fs::path bin = dir / "bin";
    make_program(bin / "update-mime-database", "#!/bin/sh\necho broken >&2\nexit 1\n");
    env.set("PATH", bin.string() + ":" + qEnvironmentVariable("PATH").toStdString());
    const RegistrationResult result = register_current_user(RegistrationPlan("Linux", {{"Ark", "/usr/bin/ark"}}));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].first, "widget");
    EXPECT_EQ(result[1].first, "tool");
    EXPECT_EQ(result[0].second, result[1].second);
    EXPECT_EQ(result[0].second, (bin / "update-mime-database").string() + " " + (data / "mime").string() +
                                    " endete mit dem Status 1.");
    EXPECT_TRUE(fs::is_regular_file(data / "mime" / "packages" / "korvo-packer.xml"));
    EXPECT_TRUE(fs::is_regular_file(applications / "korvo-packer-tool-archive-1.desktop"));
    EXPECT_FALSE(fs::exists(applications / "mimeinfo.cache")) << "the run stopped at the first failure";
}

TEST_F(LinuxDesktop, PreconditionsCreateNothing) {
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    env.set("XDG_DATA_HOME", "relative/share");
    const RegistrationResult relative = register_current_user(RegistrationPlan("Linux", {}));
    fs::current_path(before);
    EXPECT_EQ(relative, (RegistrationResult{{"widget", "XDG_DATA_HOME muss ein absoluter Pfad sein."},
                                            {"tool", "XDG_DATA_HOME muss ein absoluter Pfad sein."}}));
    EXPECT_TRUE(fs::is_empty(work));

    env.set("XDG_DATA_HOME", data.string());
    env.set("PATH", (dir / "nothing").string());
    const RegistrationResult missing = register_current_user(RegistrationPlan("Linux", {}));
    EXPECT_EQ(missing[0].second, "update-mime-database fehlt; MIME-Typen wurden nicht registriert.");
    EXPECT_EQ(missing[1].second, missing[0].second);
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(LinuxDesktop, LineBreakInAnArchiverPathStopsTheRun) {
    const RegistrationResult result = register_current_user(RegistrationPlan("Linux", {{"Ark", "/opt/a\nb/ark"}}));
    EXPECT_EQ(result, (RegistrationResult{{"widget", "Pfad enthält einen Zeilenumbruch."},
                                          {"tool", "Pfad enthält einen Zeilenumbruch."}}));
    EXPECT_FALSE(fs::exists(data / "mime" / "packages" / "korvo-packer.xml"));
}

}  // namespace
