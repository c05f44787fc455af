// The self-test as a user runs it: the built program, or a copy of its installed layout with
// pictures taken away, started as a real process.
#include "packer/app/smoke.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "packer/packing/core.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// What a finished process left behind. The status stays -1 after a crash or a timeout, which
// matches neither of the expected values 0 and 1.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

fs::path built_program() { return test_support::built_program("tavolin-packer"); }

// Runs `program` with a temporary location of its own (TMPDIR) and throw-away settings and runtime
// folders.
Outcome run_program(const fs::path& program, const QStringList& args, const QString& tmpdir) {
    // Both folders live until this function returns, by which time the process has ended.
    test_support::TempDir config;
    test_support::TempDir runtime;
    // A runtime folder has to belong to its owner alone; Qt complains about one with wider
    // permissions.
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program create its widgets without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
    // Otherwise Qt makes its runtime folder in the temporary location, which must stay empty.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path().string()));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(QString::fromStdString(program.string()), args);
    EXPECT_TRUE(process.waitForStarted(10000));
    // A message box or a running event loop would keep the process alive.
    if (!process.waitForFinished(60000)) {
        // Waiting after kill() lets the process go before its QProcess is destroyed. The empty
        // Outcome returned below then fails the caller's status check as well.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not end";
        return {};
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// The program and its pictures as installed: <root>/bin/tavolin-packer and
// <root>/share/tavolin-packer/assets/*.svg.
fs::path installed_copy(const test_support::TempDir& root) {
    // Rebuilds the installed layout below root, where a test can remove or damage pictures without
    // touching the source tree. Callers must start the returned path, not the built program.
    fs::create_directories(root / "bin");
    const fs::path program = root / "bin" / built_program().filename();
    fs::copy_file(built_program(), program);
    const fs::path assets = root.path() / "share" / "tavolin-packer" / "assets";
    fs::create_directories(assets);
    for (const char* name : {"widget-package.svg", "tool-package.svg"})
        fs::copy_file(test_support::source_dir() / "assets" / name, assets / name);
    return program;
}

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

const QStringList SELF_TEST{QStringLiteral("--self-test")};

// Besides the message and the status, the temporary folder is checked afterwards: whatever the
// self-test creates there must be gone again.
TEST(SelfTest, PassesInTheBuildTreeAndLeavesNothingBehind) {
    test_support::TempDir tmp;
    const Outcome result = run_program(built_program(), SELF_TEST, qpath(tmp.path()));
    EXPECT_EQ(result.out, "Selbsttest bestanden.\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test_support::list_names(tmp.path()), "");
}

// Inspecting a missing package would end with status 1, so success shows that --inspect was
// ignored.
TEST(SelfTest, WinsOverInspectAndShowsNoBox) {
    test_support::TempDir tmp;
    // The missing package would be reported in a box that no one closes.
    const Outcome result = run_program(
        built_program(), {QStringLiteral("--self-test"), QStringLiteral("--inspect"), QStringLiteral("x.wg")},
        qpath(tmp.path()));
    EXPECT_EQ(result.out, "Selbsttest bestanden.\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test_support::list_names(tmp.path()), "");
}

TEST(SelfTest, MissingPicturesOfAnInstalledCopy) {
    // The pictures to take away and the single line that must then appear.
    struct Case {
        std::vector<const char*> removed;
        std::string out;
    };
    const Case cases[] = {
        {{}, "Selbsttest bestanden.\n"},
        {{"tool-package.svg"}, "Selbsttest fehlgeschlagen: Dateityp-Icon fehlt: tool\n"},
        // The widget picture is looked at first.
        {{"tool-package.svg", "widget-package.svg"}, "Selbsttest fehlgeschlagen: Dateityp-Icon fehlt: widget\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // A new copy for each case, so that pictures removed earlier are back.
        test_support::TempDir root;
        const fs::path program = installed_copy(root);
        for (const char* name : c.removed) fs::remove(root.path() / "share" / "tavolin-packer" / "assets" / name);
        test_support::TempDir tmp;
        const Outcome result = run_program(program, SELF_TEST, qpath(tmp.path()));
        EXPECT_EQ(result.out, c.out);
        // The expected status follows from the case: 0 if nothing was removed, otherwise 1.
        EXPECT_EQ(result.status, c.removed.empty() ? 0 : 1) << result.err;
        EXPECT_EQ(test_support::list_names(tmp.path()), "");
    }
}

// A picture that exists but cannot be read as SVG must give the same message as one that is
// absent.
TEST(SelfTest, AnInvalidPictureCountsAsMissing) {
    test_support::TempDir root;
    const fs::path program = installed_copy(root);
    // Replaces the copied picture with an unfinished tag. The file is still there, so a check for
    // its existence alone would not notice.
    root.write("share/tavolin-packer/assets/tool-package.svg", "<svg");
    test_support::TempDir tmp;
    const Outcome result = run_program(program, SELF_TEST, qpath(tmp.path()));
    EXPECT_EQ(result.out, "Selbsttest fehlgeschlagen: Dateityp-Icon fehlt: tool\n");
    EXPECT_EQ(result.status, 1);
}

TEST(SelfTest, UnusableTemporaryLocationGivesThePlatformsMessage) {
    test_support::TempDir dir;
    // TMPDIR leads to a regular file, so creating something below it fails with ENOTDIR. The
    // expected text comes from strerror() and thus fits the platform's own wording.
    const fs::path file = dir.write("not-a-folder", "x");
    const Outcome result = run_program(built_program(), SELF_TEST, qpath(file));
    EXPECT_EQ(result.out, std::string("Selbsttest fehlgeschlagen: ") + std::strerror(ENOTDIR) + "\n");
    EXPECT_EQ(result.status, 1);
    // The file in the way must be neither replaced nor changed.
    EXPECT_EQ(test_support::read_file(file), "x");
}

TEST(SelfTest, DemoManifestsBuildAsTheirKinds) {
    // The fixed data itself: each demo is a valid package of its kind with the id the test expects.
    for (const auto& [manifest, kind] : {std::pair{packer::app::smoke::widget_demo(), &packer::packing::core::WIDGET},
                                         std::pair{packer::app::smoke::tool_demo(), &packer::packing::core::TOOL}}) {
        test_support::TempDir source;
        // The manifest is the only file in the source folder, so a demo that named an icon would
        // refer to a file that is not there.
        source.write("manifest.json", manifest.dump());
        const auto built = packer::packing::core::build_package(source.path(), *kind);
        // The id must come through the build unchanged.
        EXPECT_EQ(built.manifest.at("id"), manifest.at("id"));
        EXPECT_FALSE(manifest.contains("icon"));
    }
    // Compares the complete text, including the order of the keys: format stands before
    // apiVersion, so they are kept as inserted, not sorted. Any change to the demo has to be
    // repeated here.
    EXPECT_EQ(packer::app::smoke::widget_demo().dump(),
              R"({"format":"tavolin-widget-package","apiVersion":"0.1","id":"demo.widgets","name":"Demo Widgets",)"
              R"("version":"1.0.0","license":"MIT","widgets":[{"type":"demo.widgets/label","label":"Label",)"
              R"("defaults":{"text":"Test"},"propertyGroups":[{"label":"Inhalt","fields":[{"key":"text",)"
              R"("label":"Text","type":"text"}]}],"render":{"kind":"text","valueKey":"text"}}]})");
}

}  // namespace
