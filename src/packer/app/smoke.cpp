/*
 * Runs the packer's self-test and turns its outcome into one printed line and a status of 0 or 1.
 * Four checks run in a fixed order, and each reports failure only by throwing, so the first
 * failure skips the rest and ends in the handlers of the run function. The two demo manifests
 * serve as input: they are written to disk, built into packages, and their ids compared with what
 * the build returns. The checks share no changing state; the environment is handed down read-only.
 * A widget application object must exist beforehand, because one check constructs the main window.
 */
#include "packer/app/smoke.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "contract/errors.h"
#include "packer/packing/core.h"
#include "packer/filetypes/icons.h"
#include "packer/gui/packer_window.h"
#include "packer/publish_gui/publish_dialog.h"
#include "packer/publishing/config.h"
#include "packer/publishing/package.h"
#include "packer/system/console.h"
#include "packer/system/qt_paths.h"

namespace packer::app::smoke {

namespace {

void print_line(const std::string& line) { system::console::write(stdout, line + "\n"); }

// Truncates on open, so a second call for the same folder replaces the earlier manifest
// completely, even when the new text is shorter.
void write_manifest(const QString& folder, const contract::json::Json& manifest) {
    QFile file(folder + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw contract::errors::IoError(file.errorString().toStdString());
    const std::string text = manifest.dump(2);
    const auto size = static_cast<qint64>(text.size());
    // QFile buffers its writes, so a full disk may show up only at the flush. Without that call
    // the error would be lost when the destructor closes the file.
    if (file.write(text.data(), size) != size || !file.flush())
        throw contract::errors::IoError(file.errorString().toStdString());
}

// Steps 1 to 3: both demos built and read back in a temporary folder that is gone afterwards,
// whatever happened in between.
void check_packages(const system::Environment& environment) {
    QTemporaryDir folder(system::qt_paths::to_qt(environment.temp / "tavolin-selbsttest-XXXXXX"));
    // The constructor does not throw when the folder can't be created; this test has to come
    // before the path is used.
    if (!folder.isValid()) throw contract::errors::IoError(folder.errorString().toStdString());
    const std::filesystem::path path = system::qt_paths::to_path(folder.path());
    // A failure leaves the folder to QTemporaryDir, which removes it; after success its removal
    // is checked too.
    for (const auto& [manifest, kind] :
         {std::pair{widget_demo(), &packing::core::WIDGET}, std::pair{tool_demo(), &packing::core::TOOL}}) {
        // Both passes use the same folder with no cleanup between them: the tool manifest
        // overwrites the widget one.
        write_manifest(folder.path(), manifest);
        const packing::core::Built built = packing::core::build_package(path, *kind, environment.source_date_epoch);
        // Looked up with find, so a missing id ends in the same message as a different one. For
        // the widget demo the value must be "demo.widgets".
        const auto id = built.manifest.find("id");
        if (id == built.manifest.end() || *id != manifest.at("id"))
            throw contract::errors::UserError("Paketprüfung lieferte eine andere ID.");
    }
    // The error_code overload returns a failure instead of throwing, which lets it be reported as
    // an IoError like the other file failures here.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) throw contract::errors::IoError(error.message());
}

void check_icons(const system::Environment& environment) {
    for (const char* kind : {"widget", "tool"}) {
        // A file that is absent and one that is no readable SVG both leave the renderer invalid,
        // so the message below covers either case.
        const QSvgRenderer renderer(system::qt_paths::to_qt(filetypes::svg_path(environment.assets, kind)));
        if (!renderer.isValid()) throw contract::errors::UserError(std::string("Dateityp-Icon fehlt: ") + kind);
    }
}

// The window is never shown and no event loop runs. The check passes when construction, closing
// and destruction finish without an exception.
void check_window(const system::Environment& environment) {
    gui::PackerWindow window(environment);
    window.close();
}

// Creates no dialog: reading the static meta object is enough to need the class at link time. Its
// class name includes the namespaces, so moving or renaming the class means changing the literal
// too.
void check_publishing() {
    // The dialog's class is linked in and the repository rule reads the built-in origin.
    const bool dialog = QByteArray(publish_gui::PublishDialog::staticMetaObject.className()) ==
                        QByteArrayLiteral("packer::publish_gui::PublishDialog");
    const std::string origin(publishing::GITHUB_ORIGIN);
    bool rule = false;
    // A UserError from the rule leaves the flag false and so gives the same message as a wrong
    // result; other exceptions pass on to the caller.
    try {
        rule = publishing::repository_name(origin + "/owner/repo") == "owner/repo";
    } catch (const contract::errors::UserError&) {}
    if (!dialog || !rule) throw contract::errors::UserError("Veröffentlichungsdialog fehlt.");
}

}  // namespace

// The key "text" links three places: the field's key, the entry in the defaults and the render
// part's valueKey. Change them together. The widget's type starts with the package id,
// "demo.widgets".
contract::json::Json widget_demo() {
    contract::json::Json field = contract::json::Json::object();
    field["key"] = "text";
    field["label"] = "Text";
    field["type"] = "text";
    contract::json::Json group = contract::json::Json::object();
    group["label"] = "Inhalt";
    group["fields"] = contract::json::Json::array({field});
    contract::json::Json widget = contract::json::Json::object();
    widget["type"] = "demo.widgets/label";
    widget["label"] = "Label";
    widget["defaults"] = contract::json::Json::object();
    widget["defaults"]["text"] = "Test";
    widget["propertyGroups"] = contract::json::Json::array({group});
    widget["render"] = contract::json::Json::object();
    widget["render"]["kind"] = "text";
    widget["render"]["valueKey"] = "text";
    contract::json::Json m = contract::json::Json::object();
    m["format"] = "tavolin-widget-package";
    m["apiVersion"] = "0.1";
    m["id"] = "demo.widgets";
    m["name"] = "Demo Widgets";
    m["version"] = "1.0.0";
    m["license"] = "MIT";
    m["widgets"] = contract::json::Json::array({widget});
    return m;
}

// The tool's id likewise starts with the package id, "demo.tools", so renaming the package touches
// both.
contract::json::Json tool_demo() {
    contract::json::Json tool = contract::json::Json::object();
    tool["id"] = "demo.tools/background";
    tool["definitionVersion"] = "0.1";
    tool["label"] = "Seitenfarbe";
    tool["description"] = "Setzt die Hintergrundfarbe der aktuellen Seite.";
    tool["context"] = "page";
    tool["capabilities"] = contract::json::Json::array({"project.read", "project.write"});
    tool["action"] = contract::json::Json::object();
    tool["action"]["kind"] = "set-page-background";
    tool["action"]["defaultColor"] = "#224466";
    contract::json::Json m = contract::json::Json::object();
    m["format"] = "tavolin-tool-package";
    m["apiVersion"] = "0.1";
    m["id"] = "demo.tools";
    m["name"] = "Demo Tools";
    m["version"] = "1.0.0";
    m["license"] = "MIT";
    m["tools"] = contract::json::Json::array({tool});
    return m;
}

int run(const system::Environment& environment) {
    try {
        check_packages(environment);
        check_icons(environment);
        check_window(environment);
        check_publishing();
    } catch (const std::exception& e) {
        // UserError, IoError, ShapeError and the toolkit's failures alike: one line, status 1.
        print_line(std::string("Selbsttest fehlgeschlagen: ") + e.what());
        return 1;
    } catch (...) {
        // Something thrown that is not a std::exception has no message to read, hence the fixed
        // text.
        print_line("Selbsttest fehlgeschlagen: Unbekannter Fehler.");
        return 1;
    }
    print_line("Selbsttest bestanden.");
    return 0;
}

}  // namespace packer::app::smoke
