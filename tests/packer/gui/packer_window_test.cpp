/*
 * Drives the packer window through its own fields and buttons and compares its report, preview,
 * status line and dialogs with what a user should see. Most tests write a package source to a
 * temporary folder, put the folders into the fields and read the result at once, since a changed
 * field is expected to run the check before the setter returns. The fixture supplies a recorder in
 * place of dialogs, two temporary folders and an emptied settings store, which windows share and
 * which therefore has to be cleared before a window is made. The layout tests show the window
 * first, because geometry and visibility mean nothing before that. The last test leaves the
 * fixture out and looks at a real message box.
 */
#include "packer/gui/packer_window.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <string_view>

#include <fstream>

#include "contract/json.h"
#include "gui_fixtures.h"
#include "wheel.h"
#include "support/packages.h"
#include "packer/packing/core.h"
#include "packer/system/translations.h"
#include "packer/widgets/look.h"
#include "support/paths.h"
#include "support/temp_dir.h"
#include "support/real_boxes.h"
#include "support/widgets.h"

namespace fs = std::filesystem;
using gui_test::Recorder;
using packer::gui::PackerWindow;
using test_support::WindowParts;

namespace {

// Reads the path's narrow bytes as UTF-8, so a folder such as "Pakete für Räume" survives only
// where the platform's narrow encoding is UTF-8.
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// QSettings cannot be copied. Returning it works because the unnamed object is built directly in
// the caller, so it must not become a named local first.
QSettings store() { return QSettings(QStringLiteral("Korvo"), QStringLiteral("Tavolin Packer")); }

// A fresh fixture is made for each test. Its members outlive the window, which is a local of the
// test body, so the recorder and the folders are still there while the window is destroyed.
class WindowTest : public testing::Test {
protected:
    // Runs before the test body makes its window. A new window takes its export folder from this
    // store, so a value left by an earlier test would fill the field and change the first report.
    void SetUp() override {
        QSettings s(QStringLiteral("Korvo"), QStringLiteral("Tavolin Packer"));
        s.clear();
    }

    // Fills source and export folder; the source gets `manifest` and the named images.
    void fill(PackerWindow& window, const std::string& manifest, const std::vector<std::string>& icons = {}) {
        // The files have to be there before the source field is set, because setting it triggers
        // the check. The source comes last, so that the final check sees both folders.
        test_support::write_source(source.path(), manifest, icons);
        const WindowParts ui(window);
        ui.destination->setText(q(out.path()));
        ui.source->setText(q(source.path()));
    }

    // The texts come in report order, and the tests rely on the positions: 0 source folder, 1
    // manifest.json, 2 format and definitions, 3 files and images, 4 export folder, 5 target file.
    QStringList items(const PackerWindow& window) {
        const WindowParts ui(window);
        QStringList texts;
        for (int i = 0; i < ui.check_list->count(); ++i) texts << ui.check_list->item(i)->text();
        return texts;
    }

    // The text a reader gets: the path label shows it elided, the whole of it is its description.
    QString preview(const PackerWindow& window, const char* key) {
        QLabel* label = WindowParts(window).preview(key);
        // The string_view makes this a comparison of characters; == on two char pointers would
        // compare addresses.
        return std::string_view(key) == "target" ? label->accessibleDescription() : label->text();
    }

    // Takes the place of real dialogs, which would block the test until somebody answered. A
    // chooser with nothing queued counts as cancelled.
    Recorder dialogs;
    test_support::TempDir source;
    test_support::TempDir out;
};

// Covers the state with an empty store and no input: two checks fail because a folder is missing,
// and the other four wait without a verdict.
TEST_F(WindowTest, FirstStartShowsTheEmptyReport) {
    PackerWindow window;
    const WindowParts ui(window);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Packer 0.3.1 – Widget-Paket erstellen"));
    // The sizes asked for, unless the layout needs more (see NothingOverlaps...).
    EXPECT_EQ(window.minimumSize(), QSize(760, 620).expandedTo(window.layout()->totalMinimumSize()));
    // expandedTo takes the larger value of each dimension. If the layout needed 900 x 700, the
    // minimum would be 900 x 700 and the initial size 900 x 750.
    EXPECT_EQ(window.size(), QSize(840, 750).expandedTo(window.minimumSize()));
    // The window's rules unchanged, then those for states they leave out.
    EXPECT_EQ(window.styleSheet(), packer::gui::STYLE + packer::gui::STATE_STYLE);
    // Milliseconds. The timer has to repeat and run from the start, but the tests do not wait for
    // it: they change a field or call refresh().
    EXPECT_EQ(ui.timer->interval(), 2000);
    EXPECT_TRUE(ui.timer->isActive());
    EXPECT_FALSE(ui.timer->isSingleShot());
    EXPECT_EQ(ui.mode->count(), 2);
    EXPECT_EQ(ui.mode->currentText(), QStringLiteral("Widget-Paket"));
    EXPECT_TRUE(ui.destination->text().isEmpty());

    struct Row {
        const char* text;
        const char* colour;
        const char* tooltip;
    };
    // A cross marks a failed check and repeats its detail as the tooltip. A dot marks a check that
    // could not run yet, so it has neither detail nor tooltip.
    const Row rows[] = {
        {"✕  Quellordner — Quellordner wählen.", "#ff867d", "Quellordner wählen."},
        {"•  manifest.json", "#8da0a5", ""},
        {"•  Paketformat und Definitionen", "#8da0a5", ""},
        {"•  Paketdateien und Bilder", "#8da0a5", ""},
        {"✕  Exportordner — Vorhandenen, beschreibbaren Exportordner wählen.", "#ff867d",
         "Vorhandenen, beschreibbaren Exportordner wählen."},
        {"•  Zieldatei", "#8da0a5", ""},
    };
    // Stops here on a different count, because item(i) returns null past the end and the loop
    // dereferences it.
    ASSERT_EQ(ui.check_list->count(), 6);
    for (int i = 0; i < 6; ++i) {
        const QListWidgetItem* item = ui.check_list->item(i);
        EXPECT_EQ(item->text(), QString::fromUtf8(rows[i].text));
        EXPECT_EQ(item->foreground().color(), QColor(QString::fromLatin1(rows[i].colour))) << i;
        EXPECT_EQ(item->toolTip(), QString::fromUtf8(rows[i].tooltip)) << i;
    }
    // The value labels share a prefix in their object names. The count is asserted first, since a
    // loop over no labels would pass without checking anything.
    const auto values = window.findChildren<QLabel*>(QRegularExpression(QStringLiteral("^preview_")));
    ASSERT_EQ(values.size(), 7);
    for (const QLabel* label : values)
        EXPECT_EQ(label->text(), QStringLiteral("—")) << label->objectName().toStdString();
    EXPECT_FALSE(ui.export_button->isEnabled());
    EXPECT_EQ(ui.status->text(), QStringLiteral("Bitte rote Prüfungen korrigieren."));
    // Missing input is reported in the list and the status line alone; opening the window must not
    // raise a box.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(WindowTest, TextsAndLayoutAsTheUserSeesThem) {
    PackerWindow window;
    const WindowParts ui(window);
    EXPECT_EQ(ui.source->placeholderText(), QStringLiteral("Ordner mit manifest.json"));
    EXPECT_EQ(ui.destination->placeholderText(), QStringLiteral("Vorhandenen Exportordner wählen"));
    EXPECT_EQ(ui.filename->placeholderText(), QStringLiteral("Automatisch: Paket-ID"));
    // In a button's text a single & marks a shortcut letter, so it is doubled to show one. The
    // status line after an export names the same button with one &.
    EXPECT_EQ(ui.publish_button->text(), QStringLiteral("GitHub && Katalog …"));
    EXPECT_EQ(ui.publish_button->toolTip(),
              QStringLiteral("Geprüfte .wg- oder .tp-Datei veröffentlichen und direkt zur "
                             "Katalogprüfung einreichen."));
    EXPECT_EQ(ui.register_button->text(), QStringLiteral("Endungen registrieren"));
    EXPECT_EQ(ui.register_button->toolTip(),
              QStringLiteral("Registriert .wg und .tp für den aktuellen Benutzer, ohne das "
                             "Standardprogramm zu ändern."));
    EXPECT_EQ(ui.export_button->text(), QStringLiteral("Exportieren"));
    EXPECT_EQ(ui.export_button->objectName(), QStringLiteral("primary"));
    EXPECT_EQ(ui.export_button->minimumWidth(), 130);
    EXPECT_EQ(ui.check_list->minimumHeight(), 190);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Paket-Packer"));
    for (auto* button : {window.findChild<QPushButton*>(QStringLiteral("choose_source")),
                         window.findChild<QPushButton*>(QStringLiteral("choose_destination"))})
        EXPECT_EQ(button->text(), QStringLiteral("Wählen …"));

    EXPECT_EQ(window.layout()->contentsMargins(), QMargins(20, 18, 20, 18));
    EXPECT_EQ(window.layout()->spacing(), 14);
    // findChildren follows the order in which children were added, so the form panel is expected
    // first and the preview panel second. Swapping their creation would break the two casts below.
    const auto panels = window.findChildren<QFrame*>(QStringLiteral("panel"));
    ASSERT_EQ(panels.size(), 2);
    auto* form = qobject_cast<QGridLayout*>(panels[0]->layout());
    auto* grid = qobject_cast<QGridLayout*>(panels[1]->layout());
    ASSERT_TRUE(form && grid);
    EXPECT_EQ(form->contentsMargins(), QMargins(16, 14, 16, 14));
    EXPECT_EQ(form->horizontalSpacing(), 10);
    EXPECT_EQ(form->verticalSpacing(), 10);
    EXPECT_EQ(grid->contentsMargins(), QMargins(16, 12, 16, 12));
    EXPECT_EQ(grid->horizontalSpacing(), 18);
    // The stretch gives spare width to the value column, where long values need it.
    EXPECT_EQ(grid->columnStretch(1), 1);
    // In grid row order. Index 6, the target file, is the row treated differently in the loop.
    const char* captions[] = {"Paket-ID", "Name", "Version", "Lizenz", "Inhalt", "Bilder", "Zieldatei"};
    for (int row = 0; row < 7; ++row) {
        auto* caption = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        auto* value = qobject_cast<QLabel*>(grid->itemAtPosition(row, 1)->widget());
        ASSERT_TRUE(caption && value);
        EXPECT_EQ(caption->text(), QString::fromUtf8(captions[row]));
        EXPECT_EQ(caption->objectName(), QStringLiteral("muted"));
        EXPECT_EQ(value->textInteractionFlags(), Qt::TextSelectableByMouse);
        // Every value wraps but the path, which is elided instead.
        EXPECT_EQ(value->wordWrap(), row != 6);
    }
}

// Follows one package through the whole path: all checks pass, the click writes the file, the box
// reports it, and the window then shows the file as saved.
TEST_F(WindowTest, ValidFolderIsReadyAndExportShowsItSaved) {
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());

    const QStringList ready = items(window);
    ASSERT_EQ(ready.size(), 6);
    for (const QString& text : ready) EXPECT_TRUE(text.startsWith(QStringLiteral("✓  "))) << text.toStdString();
    // With the file name field left empty the name comes from the package ID: demo.widgets plus
    // .wg gives demo.widgets.wg.
    EXPECT_EQ(ready[5], QStringLiteral("✓  Zieldatei — demo.widgets.wg"));
    EXPECT_EQ(preview(window, "id"), QStringLiteral("demo.widgets"));
    EXPECT_EQ(preview(window, "name"), QStringLiteral("Demo"));
    EXPECT_EQ(preview(window, "version"), QStringLiteral("1.0.0"));
    EXPECT_EQ(preview(window, "license"), QStringLiteral("MIT"));
    EXPECT_EQ(preview(window, "count"), QStringLiteral("1 Widget"));
    EXPECT_EQ(preview(window, "images"), QStringLiteral("0"));
    const fs::path target = out.path() / "demo.widgets.wg";
    EXPECT_EQ(preview(window, "target"), q(target));
    EXPECT_TRUE(ui.export_button->isEnabled());
    EXPECT_EQ(ui.status->text(), QStringLiteral("Bereit zum Export."));

    // The information box comes only after the window shows the file as saved.
    QString status_at_box;
    // Runs while the box is being shown and notes the status line at that moment. Reading it after
    // the click could not tell whether the window was updated before or after the box.
    dialogs.on_box = [&] { status_at_box = ui.status->text(); };
    // Sends a press and a release to the button. The handler, including the recorded box, is done
    // when this returns.
    QTest::mouseClick(ui.export_button, Qt::LeftButton);

    ASSERT_TRUE(fs::is_regular_file(target));
    // Guards the accesses to boxes[0] and also rules out a second box.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].parent, &window);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Paket erstellt"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Paket wurde erstellt:\n") + q(target));
    EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    const QString saved = QStringLiteral("Datei gespeichert. Über „GitHub & Katalog …“ veröffentlichen.");
    EXPECT_EQ(status_at_box, saved);

    // The target now exists, yet it must read as saved and not as a name that is already taken,
    // because this window has just written it.
    EXPECT_EQ(items(window)[5], QStringLiteral("✓  Zieldatei — Datei gespeichert: demo.widgets.wg"));
    EXPECT_EQ(ui.check_list->item(5)->foreground().color(), QColor(QStringLiteral("#69d4ad")));
    EXPECT_EQ(ui.check_list->item(5)->toolTip(), QStringLiteral("Datei gespeichert: demo.widgets.wg"));
    // Stays disabled although no check is red: a second export would run into the file just
    // written.
    EXPECT_FALSE(ui.export_button->isEnabled());
    EXPECT_EQ(ui.status->text(), saved);
}

// Covers the gap between check and write: a file that appears in between must be neither
// overwritten nor reported as the window's own.
TEST_F(WindowTest, ExportWarnsWhenTheTargetIsTakenAfterTheCheck) {
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());
    ASSERT_TRUE(ui.export_button->isEnabled());

    // Another program takes the name after the handler's own check, just before the export writes.
    const fs::path target = out.path() / "demo.widgets.wg";
    auto* model = ui.check_list->model();
    // The click handler refills the report row by row, and rowsInserted fires after each
    // insertion, so a count of 6 means that the report is complete. Creating the file at that
    // moment is too late for the check and early enough for the export. The exists() test keeps it
    // from being written twice.
    auto taken = QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
        if (ui.check_list->count() == 6 && !fs::exists(target)) {
            // The stream is a temporary, so the file is closed with its content at the end of the
            // statement, before the export goes on.
            std::ofstream(target, std::ios::binary) << "other";
        }
    });
    ui.export_button->click();
    // The lambda refers to target, which is declared after the window and so destroyed before it.
    // A later refill must not call it any more.
    QObject::disconnect(taken);

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].parent, &window);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Export fehlgeschlagen"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Zieldatei existiert bereits: demo.widgets.wg"));
    // The other program's content has to be intact, and the folder may hold nothing else, such as
    // a half-written file.
    EXPECT_EQ(test_support::read_file(target), "other");
    EXPECT_EQ(test_support::list_names(out.path()), "demo.widgets.wg");
    EXPECT_EQ(items(window)[5], QStringLiteral("✕  Zieldatei — Zieldatei existiert bereits: demo.widgets.wg"));
    EXPECT_FALSE(ui.export_button->isEnabled());
}

TEST_F(WindowTest, ExportStopsSilentlyWhenTheFolderChangedSinceTheLastCheck) {
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());
    ASSERT_TRUE(ui.export_button->isEnabled());

    // No events are processed between this and the click, so the timer cannot refresh the window
    // and the button is still enabled from the old check. click() does nothing on a disabled
    // button, hence the assertion above.
    fs::remove(source.path() / "manifest.json");
    ui.export_button->click();

    // The click repeats the check and stops there. The red row explains why, so no box is wanted.
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_FALSE(ui.export_button->isEnabled());
    // Compares the beginning only, as the text goes on after the colon with the details of the
    // failure.
    EXPECT_TRUE(items(window)[1].startsWith(QStringLiteral("✕  manifest.json — Datei fehlt oder JSON ist ungültig: ")));
}

TEST_F(WindowTest, PreviewFollowsKindManifestAndImages) {
    // One source and the preview it should give. The mode is the index in the kind box: 0 for
    // widgets, 1 for tools.
    struct Case {
        const char* name;
        int mode;
        std::string manifest;
        std::vector<std::string> icons;
        const char* count;
        const char* images;
        const char* target;
        const char* folder = "";  // a sub-folder to put the source in
    };
    // Among other things these cover the singular and plural of the count, and images listed in
    // the manifest and present on disk: logo.svg and clock.svg give "2".
    const Case cases[] = {
        {"one widget", 0, test_support::widget_manifest(1), {}, "1 Widget", "0", "demo.widgets.wg"},
        {"three widgets", 0, test_support::widget_manifest(3), {}, "3 Widgets", "0", "demo.widgets.wg"},
        {"two images",
         0,
         test_support::widget_manifest(1, {"logo.svg", "clock.svg"}),
         {"logo.svg", "clock.svg"},
         "1 Widget",
         "2",
         "demo.widgets.wg"},
        {"tool", 1, test_support::tool_manifest(), {}, "1 Tool", "0", "demo.tools.tp"},
        {"non-ASCII folder",
         0,
         test_support::widget_manifest(1, {"logo.svg"}),
         {"logo.svg"},
         "1 Widget",
         "1",
         "demo.widgets.wg",
         "Pakete für Räume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that images of an earlier case are not found. The export
        // folder can be shared because nothing is exported and demo.widgets.wg stays free.
        test_support::TempDir temp;
        // Appending the empty default names the temporary folder itself, with a trailing
        // separator.
        const fs::path folder = temp.path() / c.folder;
        test_support::write_source(folder, c.manifest, c.icons);
        PackerWindow window;
        const WindowParts ui(window);
        ui.mode->setCurrentIndex(c.mode);
        ui.destination->setText(q(out.path()));
        ui.source->setText(q(folder));
        EXPECT_EQ(preview(window, "count"), QString::fromUtf8(c.count));
        EXPECT_EQ(preview(window, "images"), QString::fromUtf8(c.images));
        EXPECT_EQ(preview(window, "target"), q(out.path() / c.target));
        // The expected ID is read from the case's own manifest, so the table need not repeat it.
        const std::string id = contract::json::decode_manifest(c.manifest).at("id").get<std::string>();
        EXPECT_EQ(preview(window, "id"), QString::fromStdString(id));
        EXPECT_TRUE(ui.export_button->isEnabled());
    }
}

TEST_F(WindowTest, SwitchingTheKindRetitlesAndChecksTheOtherContract) {
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());
    ASSERT_TRUE(ui.export_button->isEnabled());
    // A new window checks widget packages.
    EXPECT_EQ(preview(window, "target"), q(out.path() / "demo.widgets.wg"));

    // Changing the index alone has to retitle the window and repeat the check; the widget manifest
    // in the folder is now judged as a tool package and fails.
    ui.mode->setCurrentIndex(1);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Packer 0.3.1 – Tool-Paket erstellen"));
    EXPECT_EQ(items(window)[2], QStringLiteral("✕  Paketformat und Definitionen — "
                                               "Tool-Paketmanifest hat ungültige oder fehlende Felder."));
    EXPECT_EQ(preview(window, "count"), QStringLiteral("—"));
    EXPECT_EQ(preview(window, "target"), QStringLiteral("—"));
    EXPECT_FALSE(ui.export_button->isEnabled());
    EXPECT_EQ(ui.status->text(), QStringLiteral("Bitte rote Prüfungen korrigieren."));

    // Now it checks tool packages: a tool source is ready as a .tp file.
    test_support::write_source(source.path(), test_support::tool_manifest());
    // Rewriting files on disk changes no field, so the check is started by hand instead of waiting
    // for the timer.
    window.refresh();
    EXPECT_EQ(preview(window, "target"), q(out.path() / "demo.tools.tp"));
    EXPECT_TRUE(ui.export_button->isEnabled());
}

TEST_F(WindowTest, OwnFileNameIsCheckedAsTyped) {
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());
    // The capitals must be refused, not quietly turned into small letters: the user would
    // otherwise get a file with another name than the one typed.
    ui.filename->setText(QStringLiteral("My-Pack"));
    EXPECT_EQ(items(window)[5], QStringLiteral("✕  Zieldatei — Eigener Dateiname darf nur "
                                               "Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten."));
    EXPECT_EQ(preview(window, "target"), QStringLiteral("—"));
    ui.filename->setText(QStringLiteral("my-pack"));
    // The field holds the bare name; the extension still comes from the kind, here .wg.
    EXPECT_EQ(preview(window, "target"), q(out.path() / "my-pack.wg"));
    EXPECT_TRUE(ui.export_button->isEnabled());
}

TEST_F(WindowTest, ExportFolderIsStoredPerKeystrokeAndRestored) {
    const QString typed = q(out.path());
    {
        // The inner block destroys this window before the next one is made, so the second can get
        // the path only from the store.
        PackerWindow window;
        const WindowParts ui(window);
        ui.destination->setFocus();
        // Types one character at a time. After step i the store must hold the first i + 1
        // characters: for "/tmp" that is "/", "/t", "/tm" and "/tmp".
        for (int i = 0; i < typed.size(); ++i) {
            QTest::keyClicks(ui.destination, typed.mid(i, 1));
            // A separate QSettings object sees the value at once, because objects for the same
            // store share their data within a process.
            ASSERT_EQ(store().value(QStringLiteral("export_directory")).toString(), typed.left(i + 1));
        }
        EXPECT_TRUE(items(window)[4].startsWith(QStringLiteral("✓  Exportordner")));
    }
    PackerWindow restored;
    const WindowParts restored_ui(restored);
    EXPECT_EQ(restored_ui.destination->text(), typed);
    // The restored path has already been checked when the constructor returns, with no keystroke
    // or refresh.
    EXPECT_EQ(restored_ui.check_list->item(4)->text(), QStringLiteral("✓  Exportordner — Beschreibbar"));
}

TEST_F(WindowTest, FolderChoosersReplaceTheTextUnlessCancelled) {
    PackerWindow window;
    const WindowParts ui(window);
    ui.source->setText(QStringLiteral("start-src"));
    ui.destination->setText(QStringLiteral("start-out"));
    auto* choose_source = window.findChild<QPushButton*>(QStringLiteral("choose_source"));
    auto* choose_destination = window.findChild<QPushButton*>(QStringLiteral("choose_destination"));

    // Nothing is queued yet, so both choosers count as cancelled and the fields must keep their
    // text.
    choose_source->click();
    choose_destination->click();
    EXPECT_EQ(ui.source->text(), QStringLiteral("start-src"));
    EXPECT_EQ(ui.destination->text(), QStringLiteral("start-out"));

    // One path for each of the next two clicks, used up in the order of the clicks.
    dialogs.next_path(q(out.path()));
    dialogs.next_path(q(out.path()));
    choose_source->click();
    choose_destination->click();
    EXPECT_EQ(ui.source->text(), q(out.path()));
    EXPECT_EQ(ui.destination->text(), q(out.path()));
    // A chosen folder has to reach the store just as a typed one does.
    EXPECT_EQ(store().value(QStringLiteral("export_directory")).toString(), q(out.path()));

    // Two cancelled and two answered choosers, in click order. The first two show that a chooser
    // starts from the text in its field, even if no such folder exists.
    ASSERT_EQ(dialogs.choosers.size(), 4u);
    EXPECT_EQ(dialogs.choosers[0].caption, QStringLiteral("Quellordner wählen"));
    EXPECT_EQ(dialogs.choosers[0].start, QStringLiteral("start-src"));
    EXPECT_EQ(dialogs.choosers[1].caption, QStringLiteral("Exportordner wählen"));
    EXPECT_EQ(dialogs.choosers[1].start, QStringLiteral("start-out"));
    EXPECT_EQ(dialogs.choosers[2].parent, &window);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The widgets that the window's own layouts place: its direct children, those of the scrolled
// body and those of its panels.
std::vector<QWidget*> placed(QWidget& window) {
    // Call this on a shown window: before that isVisible() is false for the children and the
    // result is empty.
    std::vector<QWidget*> widgets;
    // A lambda cannot name itself, so it receives itself as self. The return type is written out
    // because it could not be deduced before the recursive call.
    const auto add = [&](QWidget* holder, auto& self) -> void {
        for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible()) continue;
            if (auto* scroll = qobject_cast<QScrollArea*>(child)) {
                // Takes the scroll area itself and goes on with its content, leaving out its
                // viewport and scroll bars, which the window's layouts do not place.
                widgets.push_back(scroll);
                self(scroll->widget(), self);
                continue;
            }
            widgets.push_back(child);
            // Goes down into panels only. The inner parts of other widgets are arranged by those
            // widgets and would give false overlaps.
            if (child->objectName() == QStringLiteral("panel")) self(child, self);
        }
    };
    add(&window, add);
    return widgets;
}

// Names a widget in a failure message by class, object name and, for labels and push buttons, its
// text.
QString describe(const QWidget* w) {
    QString name = w->objectName();
    if (auto* label = qobject_cast<const QLabel*>(w)) name += QLatin1Char(' ') + label->text();
    if (auto* button = qobject_cast<const QPushButton*>(w)) name += QLatin1Char(' ') + button->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + name;
}

// On a laptop screen of 1366 x 768 with a taskbar: the window can be 620 pixels short, and then the
// header and every button lie inside it, while the fields, the preview and the report scroll.
TEST_F(WindowTest, AtItsMinimumOf760By620EveryControlIsReachable) {
    // Set before the window is built, because the look affects the size hints from which the
    // minimum size is worked out.
    packer::widgets::apply_look();
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());
    EXPECT_EQ(window.minimumSize(), QSize(760, 620));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(760, 620);
    // Lets the layouts settle after the resize; the positions read below could otherwise be the
    // old ones.
    QApplication::processEvents();
    ASSERT_EQ(window.size(), QSize(760, 620));
    for (QWidget* w : std::initializer_list<QWidget*>{ui.publish_button, ui.register_button, ui.export_button}) {
        // A widget's geometry is relative to its parent, so its corner is mapped to the window
        // before the two are compared.
        const QRect where(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.rect().contains(where)) << describe(w).toStdString();
        // A button can lie inside the window and still be squeezed until its text is cut off.
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << describe(w).toStdString();
    }
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("body_scroll"));
    ASSERT_NE(scroll, nullptr);
    // The buttons never cover the report: it scrolls into view above them.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.source, ui.check_list}) {
        scroll->ensureWidgetVisible(w);
        QApplication::processEvents();
        const QRect where(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        // A visible part is enough here; the widget need not fit into the viewport as a whole.
        EXPECT_TRUE(scroll->viewport()->rect().intersects(where)) << describe(w).toStdString();
    }
    const QRect report(ui.check_list->mapTo(&window, QPoint(0, 0)), ui.check_list->size());
    const QRect buttons(ui.publish_button->mapTo(&window, QPoint(0, 0)), ui.publish_button->size());
    // The report may begin above the scroll area once it is scrolled, so its visible top is the
    // larger value: a report at 100 in an area starting at 150 shows from 150.
    EXPECT_LT(std::max(report.top(), scroll->geometry().top()), buttons.top());
    // The scroll area's geometry is in its parent's coordinates, so this comparison holds as long
    // as the window itself is the parent.
    EXPECT_FALSE(scroll->geometry().intersects(buttons));
}

TEST_F(WindowTest, NothingOverlapsAtTheMinimumAndTheInitialSize) {
    // The program's own look and the fonts of this system decide how much room the texts need.
    packer::widgets::apply_look();
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());
    // Lower bounds and not exact sizes, since larger fonts may make the layout ask for more.
    EXPECT_GE(window.minimumWidth(), 760);
    EXPECT_GE(window.minimumHeight(), 620);
    EXPECT_GE(window.width(), 840);
    EXPECT_GE(window.height(), 750);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Both sizes are copied into the list before the first resize, so the later resizing does not
    // alter them.
    for (const QSize size : {window.size(), window.minimumSize()}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        window.resize(size);
        QApplication::processEvents();
        ASSERT_EQ(window.size(), size);
        const std::vector<QWidget*> widgets = placed(window);
        // Keeps the loops below from passing merely because the walk found hardly any widgets.
        ASSERT_GT(widgets.size(), 20u);
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            QWidget* a = widgets[i];
            EXPECT_TRUE(a->parentWidget()->rect().contains(a->geometry())) << describe(a).toStdString();
            EXPECT_GE(a->height(), a->minimumSizeHint().height()) << describe(a).toStdString();
            // Starts at i + 1 so that each pair is compared once and no widget with itself.
            for (std::size_t j = i + 1; j < widgets.size(); ++j) {
                QWidget* b = widgets[j];
                // Geometries are comparable between siblings only, and a child naturally lies over
                // its parent.
                if (a->parentWidget() != b->parentWidget()) continue;
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << describe(a).toStdString() << " / " << describe(b).toStdString();
            }
        }
        EXPECT_GE(ui.check_list->height(), 190);
    }
}

// A long export path stays one line: elided in the middle, the whole of it in the tooltip and the
// accessible description.
TEST_F(WindowTest, ALongTargetPathIsElidedInTheMiddle) {
    packer::widgets::apply_look();
    // A folder name of 120 characters makes the path too long for the label while staying below
    // the usual limit of 255 for one name.
    const fs::path deep = out.path() / std::string(120, 'd') / "export";
    fs::create_directories(deep);
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, test_support::widget_manifest());
    // Replaces the export folder that fill() has set; the target in the preview has to follow.
    ui.destination->setText(q(deep));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel* label = ui.preview("target");
    const QString whole = q(deep / "demo.widgets.wg");
    EXPECT_EQ(label->accessibleDescription(), whole);
    // The path is looked for in its HTML-escaped form and as a part of the tooltip, which may wrap
    // it in markup.
    EXPECT_TRUE(label->toolTip().contains(whole.toHtmlEscaped())) << label->toolTip().toStdString();
    EXPECT_FALSE(label->wordWrap());
    EXPECT_NE(label->text(), whole);
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("demo.widgets.wg")));
    // section() gives the text before the ellipsis: "/tmp/a" for "/tmp/a…/demo.widgets.wg". Being
    // a true beginning, together with the full file name at the end, shows that only the middle
    // was cut.
    EXPECT_TRUE(whole.startsWith(label->text().section(QChar(0x2026), 0, 0)));
    // The shortened text must really fit, or the label would clip it a second time.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
}

TEST_F(WindowTest, TheWheelTurnsTheKindOnlyWithTheKeyboardFocus) {
    PackerWindow window;
    const WindowParts ui(window);
    // Tall enough that the body does not scroll away under the wheel.
    window.resize(840, 1000);
    window.show();
    window.activateWindow();
    // A widget gets the keyboard focus only in an active window, and this test depends on where
    // the focus is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ui.source->setFocus();
    // One step towards the next entry. With the focus in the source field the box must ignore it,
    // so that scrolling over it does not change the kind by accident.
    gui_test::turn_wheel(ui.mode, -1);
    EXPECT_EQ(ui.mode->currentText(), QStringLiteral("Widget-Paket"));
    // The wheel must not pull the focus over to the box either.
    EXPECT_TRUE(ui.source->hasFocus());

    ui.mode->setFocus();
    // The same step now counts and moves from index 0 to index 1, with the title following.
    gui_test::turn_wheel(ui.mode, -1);
    EXPECT_EQ(ui.mode->currentText(), QStringLiteral("Tool-Paket"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Packer 0.3.1 – Tool-Paket erstellen"));
}

TEST_F(WindowTest, FieldsAreNamedByTheirLabels) {
    PackerWindow window;
    const WindowParts ui(window);
    const std::pair<QWidget*, const char*> fields[] = {
        {ui.mode, "Paketart"},
        {ui.source, "Quellordner"},
        {ui.destination, "Exportordner"},
        {ui.filename, "Dateiname"},
    };
    for (const auto& [field, name] : fields) {
        SCOPED_TRACE(name);
        // Asks as a screen reader would: the visible text beside a field does not prove that the
        // two are linked.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(accessible);
        QStringList labels;
        // Each pair names the other object and what it is to this field: its label.
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        // The whole list is compared, so a missing label fails and so does a second one.
        EXPECT_EQ(labels, QStringList{QString::fromUtf8(name)});
        // Line edits take their name from the label; a combo box on Linux is named by its item
        // and labelled through the relation above only.
        if (field != ui.mode) {
            EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(name));
        }
    }
}

// A name with line breaks, escapes and bidirectional overrides shows as one line in its own order.
TEST_F(WindowTest, PackageTextCannotForgeLinesInThePreview) {
    // Changes one field of a valid manifest and keeps the rest, so the name is the only unusual
    // thing in it.
    contract::json::Json manifest = contract::json::Json::parse(test_support::widget_manifest());
    // The line break would put "ID: fremd" on a line of its own like a second entry, U+202E would
    // reverse the text after it, and \x1b is the escape character.
    manifest["name"] = "Uhr\nID: fremd\u202E\x1b";
    PackerWindow window;
    fill(window, manifest.dump());
    EXPECT_EQ(preview(window, "name"), QStringLiteral("Uhr\\u000AID: fremd\\u202E\\u001B"));
}

TEST_F(WindowTest, OutsideTextIsShownAsPlainText) {
    const QString markup =
        QStringLiteral("<b>Fett</b> <font color=\"red\">Rot</font> <a href=\"https://example.org/\">Link</a>");
    contract::json::Json manifest = contract::json::Json::parse(test_support::widget_manifest());
    manifest["name"] = markup.toStdString();
    PackerWindow window;
    const WindowParts ui(window);
    fill(window, manifest.dump());
    // Markup is allowed in a name; it must be shown literally and not be refused.
    ASSERT_TRUE(ui.export_button->isEnabled());

    EXPECT_EQ(preview(window, "name"), markup);
    // Qt's default guesses the format from the text and would render such a name, so every label
    // has to be set to plain text explicitly.
    for (QLabel* label : window.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    // A source folder whose name looks like markup: every tooltip reads as the check's detail.
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "<b>Fett</b>";
    // The slash in "</b>" separates two path levels, "<b>Fett<" and "b>", so create_directories is
    // needed.
    fs::create_directories(folder);
    ui.source->setText(q(folder));
    for (int i = 0; i < ui.check_list->count(); ++i) {
        const QListWidgetItem* item = ui.check_list->item(i);
        const qsizetype dash = item->text().indexOf(QStringLiteral(" — "));
        // The separator is three characters long, a dash between two spaces, and the detail begins
        // after it. A row without one has no detail and must have an empty tooltip.
        const QString detail = dash < 0 ? QString() : item->text().mid(dash + 3);
        QString shown = item->toolTip();
        // Tooltips use the same guess to choose between plain and rich text. Rich ones are turned
        // back into the text a reader sees, so an unescaped tag would go missing there and fail
        // the comparison.
        if (Qt::mightBeRichText(shown)) {
            QTextDocument document;
            document.setHtml(shown);
            shown = document.toPlainText();
        }
        EXPECT_EQ(shown, detail) << item->toolTip().toStdString();
    }
}

// The colour of a button's frame, in the middle of its upper edge.
QColor frame_of(QAbstractButton* button) { return button->grab().toImage().pixelColor(button->width() / 2, 0); }

// Needs a real box, since the recorder shows none, and so does without the fixture. The button
// with the focus is the one that Enter presses, and its frame has to show it.
TEST(RealBoxes, TheButtonThatEnterPressesStandsOutInTheWindowsBoxes) {
    packer::widgets::apply_look();
    packer::system::translations::install_german();
    packer::gui::PackerWindow window;  // its boxes take its look
    window.show();
    // Stays 0 if no box comes up or an assertion in the callback fails, because ASSERT leaves only
    // the lambda. The check at the end then fails the test.
    int looked = 0;
    // Registered before the question is asked: the call to question() blocks while the box is
    // open, so the callback is the only place to look at it.
    test_support::on_real_box(
        [&](QMessageBox& box) {
            QAbstractButton* yes = box.button(QMessageBox::Yes);
            QAbstractButton* cancel = box.button(QMessageBox::Cancel);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
            ASSERT_TRUE(yes && cancel);
            // The question opens on Cancel, so pressing Enter without reading does not agree to
            // it.
            ASSERT_TRUE(cancel->hasFocus());
            const QColor marked = frame_of(cancel), plain = frame_of(yes);
            // Both colours are sampled before the focus moves. If they were equal, the comparisons
            // after the Tab key would prove nothing.
            EXPECT_NE(marked, plain);
            QTest::keyClick(cancel, Qt::Key_Tab);  // the focus, and with it Enter, moves on
            ASSERT_TRUE(yes->hasFocus());
            // The two frames must have swapped colours exactly: the mark moves with the focus and
            // none stays behind on Cancel.
            EXPECT_EQ(frame_of(yes), marked);
            EXPECT_EQ(frame_of(cancel), plain);
            looked = 1;
        },
        Qt::Key_Escape);
    packer::widgets::question(&window, QStringLiteral("Frage"), QStringLiteral("Jetzt?"));
    EXPECT_EQ(looked, 1);
}

}  // namespace
