/*
 * Tests the packer's entry point in two ways. The command line is checked on the built program,
 * started as a process without a display, by its exit status and both output streams. Inspection
 * and the main window run inside the test process through run_main(), while a Recorder collects
 * the message boxes so that their content can be compared. Packages for these tests are built on
 * the spot from manifests by package_file().
 */
#include "packer/app/app.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStyle>
#include <QTimer>

#include <gtest/gtest.h>

#include "packer/gui/gui_fixtures.h"
#include "support/packages.h"
#include "packer/packing/core.h"
#include "packer/gui/packer_window.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using gui_test::Recorder;

namespace {

// The pointers lead into the strings of args, which is taken by value and so lives until main()
// returns. The closing null pointer belongs to argv by convention but is not counted in argc.
int run_main(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return packer::app::main(static_cast<int>(args.size()), argv.data());
}

// Builds a package from `manifest` and writes it as `name`.
fs::path package_file(const test_support::TempDir& dir, const std::string& manifest,
                      const packer::packing::core::Kind& kind, const std::string& name) {
    // The source folder is needed only while the package is built and vanishes on return; the
    // package itself stays in dir.
    test_support::TempDir source;
    test_support::write_source(source.path(), manifest);
    const auto built = packer::packing::core::build_package(source.path(), kind);
    return dir.write(name, built.body);
}

// Starts the program once per case with no display to connect to. Options that need none must
// still work, and the others must end with a single sentence instead of a crash.
TEST(AppProcess, CommandLineWithoutADisplayFromAnyFolder) {
    test_support::TempDir dir;
    // A valid package, so that only the missing display can make its inspection fail.
    const auto valid = package_file(dir, test_support::widget_manifest(3), packer::packing::core::WIDGET, "demo.wg");
    const QString no_display = QString::fromUtf8(packer::app::NO_DISPLAY) + QLatin1Char('\n');
    struct Case {
        QStringList args;
        int status;
        QString out;  // contained in standard output; all of it for a failure
        QString err;  // contained in standard error
    };
    const QString help = QStringLiteral("Vorhandenes .wg- oder .tp-Paket nur lesen und prüfen");
    const Case cases[] = {
        {{QStringLiteral("--bogus")}, 2, {}, QStringLiteral(": Unbekannte Option 'bogus'.\n")},
        {{QStringLiteral("--inspect")}, 2, {}, QStringLiteral("inspect")},
        {{QStringLiteral("stray.wg")}, 2, {}, QStringLiteral(": Unerwartetes Argument „stray.wg“.\n")},
        {{QStringLiteral("--help")}, 0, help, {}},
        {{QStringLiteral("--help-all")}, 0, help, {}},
        {{QStringLiteral("--help")}, 0, QStringLiteral("Gebündelte Paketprüfungen und Oberfläche testen"), {}},
        // The window and the inspection box need a display: one sentence, no crash.
        {{}, 1, {}, no_display},
        {{QStringLiteral("--inspect"), QString::fromStdString(valid.string())}, 1, {}, no_display},
        // The self-test reports it as any failure of its own: its line on standard output.
        {{QStringLiteral("--self-test")},
         1,
         QStringLiteral("Selbsttest fehlgeschlagen: ") + QString::fromUtf8(packer::app::NO_DISPLAY) + QLatin1Char('\n'),
         {}},
    };
    test_support::TempDir config;
    const QString program = QString::fromStdString((test_support::binary_dir() / "bin" / "tavolin-packer").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables Qt finds neither X11 nor Wayland, and no platform such as
        // offscreen is forced on it by the environment of the test run.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        // An empty settings folder keeps the user's own settings out of the test.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
        // The expected texts are German although the locale is English, so the program's language
        // must not depend on it.
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        process.setProcessEnvironment(env);
        // From the root folder, nothing can be found by a path relative to the source or build
        // folder.
        process.setWorkingDirectory(QStringLiteral("/"));
        process.start(program, c.args);
        ASSERT_TRUE(process.waitForStarted(10000)) << program.toStdString();
        // A window would keep the process running; none may open on these paths.
        if (!process.waitForFinished(30000)) {
            // The process is ended and waited for first, because FAIL() leaves the test at once
            // and would otherwise destroy a QProcess that is still running.
            process.kill();
            process.waitForFinished();
            FAIL() << "the program did not end";
        }
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        // An empty expectation is contained in any text, so this line and the next check nothing
        // for streams the case leaves open.
        EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
        if (c.status == 0) {
            EXPECT_TRUE(out.contains(QStringLiteral("Tavolin Packer")));
            EXPECT_TRUE(out.contains(QStringLiteral("--inspect <PATH>")));
            EXPECT_TRUE(out.contains(QStringLiteral("Optionen:")));
        } else {
            // On failure the whole output must match; for most failing cases that means nothing at
            // all was printed.
            EXPECT_EQ(out, c.out);
        }
        // The missing display must be the only thing reported. Other errors are checked by a part
        // of their text, since more stands before it.
        if (c.err == no_display) {
            EXPECT_EQ(err, no_display);
        }
    }
}

// Calls --inspect on good and bad files and expects exactly one message box each time, with the
// matching status, icon, title and text.
TEST(AppInspect, ReportsThePackageInOneBoxWithoutParent) {
    test_support::TempDir dir;
    const auto widgets = package_file(dir, test_support::widget_manifest(3), packer::packing::core::WIDGET, "demo.wg");
    // The upper-case extension must be accepted like the lower-case one.
    const auto single = package_file(dir, test_support::widget_manifest(1), packer::packing::core::WIDGET, "PACK.WG");
    const auto tool = package_file(dir, test_support::tool_manifest(), packer::packing::core::TOOL, "demo.tp");
    const QString markup =
        QStringLiteral("<b>Fett</b> <font color=\"red\">Rot</font> <a href=\"https://example.org/\">Link</a>");
    // Changing just the name in a parsed manifest keeps the rest valid, so the package still
    // builds.
    contract::json::Json marked_manifest = contract::json::Json::parse(test_support::widget_manifest(1));
    marked_manifest["name"] = markup.toStdString();
    const auto marked = package_file(dir, marked_manifest.dump(), packer::packing::core::WIDGET, "markup.wg");
    // A name that would forge lines and reorder the box's text, were it shown raw.
    contract::json::Json forging_manifest = contract::json::Json::parse(test_support::widget_manifest(1));
    forging_manifest["name"] = "Uhr\nID: fremd.id\u001b[1A\u202Egnirts";
    const auto forging = package_file(dir, forging_manifest.dump(), packer::packing::core::WIDGET, "forging.wg");
    // The same bytes under other names: demo.zip is refused for its extension, wrong-kind.tp
    // because a widget package is offered as a tool package.
    fs::copy_file(widgets, dir / "demo.zip");
    fs::copy_file(widgets, dir / "wrong-kind.tp");
    // Begins with the signature of a ZIP entry, but no archive follows.
    dir.write("broken.wg", "PK\x03\x04 not really");

    const QString valid_end = QStringLiteral("\n\nFormat und Bilder sind gültig.");
    struct Case {
        std::string path;
        int status;
        QMessageBox::Icon icon;
        QString title;
        QString text;  // empty: any text
    };
    const QString checked = QStringLiteral("Paket geprüft");
    const QString invalid = QStringLiteral("Ungültiges Paket");
    const Case cases[] = {
        {widgets.string(), 0, QMessageBox::Information, checked,
         QStringLiteral("Paket: Demo\nID: demo.widgets\nVersion: 1.0.0\nInhalt: 3 Widgets") + valid_end},
        {single.string(), 0, QMessageBox::Information, checked,
         QStringLiteral("Paket: Demo\nID: demo.widgets\nVersion: 1.0.0\nInhalt: 1 Widgets") + valid_end},
        {tool.string(), 0, QMessageBox::Information, checked,
         QStringLiteral("Paket: Demo Tools\nID: demo.tools\nVersion: 1.0.0\nInhalt: 1 Tool") + valid_end},
        {marked.string(), 0, QMessageBox::Information, checked,
         QStringLiteral("Paket: ") + markup + QStringLiteral("\nID: demo.widgets\nVersion: 1.0.0\nInhalt: 1 Widgets") +
             valid_end},
        {forging.string(), 0, QMessageBox::Information, checked,
         QStringLiteral("Paket: Uhr\\u000AID: fremd.id\\u001B[1A\\u202Egnirts\nID: demo.widgets\nVersion: "
                        "1.0.0\nInhalt: 1 Widgets") +
             valid_end},
        {(dir / "demo.zip").string(), 1, QMessageBox::Warning, invalid,
         QStringLiteral("Nur .wg- und .tp-Pakete können geprüft werden.")},
        {"", 1, QMessageBox::Warning, invalid, QStringLiteral("Nur .wg- und .tp-Pakete können geprüft werden.")},
        {(dir / "missing.wg").string(), 1, QMessageBox::Warning, invalid,
         QStringLiteral("Paket fehlt oder ist größer als 2 MB.")},
        {(dir / "wrong-kind.tp").string(), 1, QMessageBox::Warning, invalid, {}},
        {(dir / "broken.wg").string(), 1, QMessageBox::Warning, invalid, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new Recorder for each case, so that boxes of earlier cases are not counted again.
        Recorder dialogs;
        EXPECT_EQ(run_main({"tavolin-packer", "--inspect", c.path}), c.status);
        // Has to be fatal, because the lines below read the first element.
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].parent, nullptr);
        EXPECT_EQ(dialogs.boxes[0].icon, c.icon);
        EXPECT_EQ(dialogs.boxes[0].title, c.title);
        EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // With plain text the markup in a package name is shown as typed; rich text would turn it
        // into bold type and a link.
        EXPECT_EQ(dialogs.boxes[0].format, Qt::PlainText);
        // Without a given text the wording is left open, but the box may not be blank.
        if (!c.text.isEmpty()) EXPECT_EQ(dialogs.boxes[0].text, c.text);
        else EXPECT_FALSE(dialogs.boxes[0].text.trimmed().isEmpty());
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return qobject_cast<packer::gui::PackerWindow*>(w); }));
    }
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tavolin Packer"));
    // The boxes look like the window: one style and the window's colours for the whole program.
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(QStringLiteral("#171d22")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Button), QColor(QStringLiteral("#29383e")));
    // Qt's own button texts must be German as well, which requires a loaded translation for them.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

// Runs the program without options, closes its window from within the event loop and expects a
// normal end without any message box.
TEST(AppWindow, WithoutOptionsRunsTheWindowUntilItIsClosed) {
    Recorder dialogs;
    bool shown = false;
    // The timer is set before run_main() blocks and fires once an event loop is running, when the
    // window should already exist.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<packer::gui::PackerWindow*>(w)) {
                // Noted before close(), since a closed window is no longer visible. Closing the
                // last window ends the event loop.
                shown = window->isVisible();
                window->close();
            }
    });
    // Should closing fail to end the loop, end it anyway with a status the test rejects.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // 20 seconds are the limit for the whole run. The timer is local, so it stops with the test
    // and cannot end a later event loop.
    guard.start(20000);

    EXPECT_EQ(run_main({"tavolin-packer"}), 0);
    // Status 0 alone would also fit a program that ended without ever opening the window.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
