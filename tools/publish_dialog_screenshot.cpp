// Renders the publish dialog, filled in as an author would before submitting, into a PNG for the
// documentation. Usage: publish_dialog_screenshot SOURCE EXPORT OUTPUT.png
// SOURCE is a widget package source; its package is exported into the empty folder EXPORT first.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdio>
#include <exception>

#include "packer/packing/core.h"
#include "packer/widgets/look.h"
#include "packer/gui/packer_window.h"
#include "packer/publish_gui/publish_dialog.h"
#include "packer/system/qt_paths.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE EXPORT OUTPUT.png\n", argv[0]);
        return 2;
    }
    // A throw-away settings store: the picture must not depend on, or change, the user's settings.
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QApplication app(argc, argv);
    packer::widgets::apply_look();

    try {
        const auto package = packer::packing::core::export_package(
            packer::system::qt_paths::to_path(QString::fromLocal8Bit(argv[1])),
            packer::system::qt_paths::to_path(QString::fromLocal8Bit(argv[2])), packer::packing::core::WIDGET);
        // The main window is the dialog's parent, as in the program: the dialog takes its style.
        packer::gui::PackerWindow window;
        QSettings settings(QStringLiteral("Korvo"), QStringLiteral("Tavolin Packer"));
        packer::publish_gui::PublishDialog dialog(package, settings, {}, &window);
        // The fields by their object names, as the dialog's tests find them.
        const auto field = [&dialog](const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); };
        const auto text = [&dialog](const char* name) { return dialog.findChild<QTextEdit*>(QLatin1String(name)); };
        const auto check = [&dialog](const char* name) { return dialog.findChild<QCheckBox*>(QLatin1String(name)); };
        field("repository")->setText(QStringLiteral("anna/raum-widgets"));
        dialog.findChild<QComboBox*>(QStringLiteral("tag"))->setCurrentText(QStringLiteral("v1.0.0"));
        field("download")
            ->setText(
                QStringLiteral("https://github.com/anna/raum-widgets/releases/download/v1.0.0/demo.raumwidgets.wg"));
        field("license_url")->setText(QStringLiteral("https://github.com/anna/raum-widgets/blob/main/LICENSE.txt"));
        field("minimum")->setText(QStringLiteral("0.1.216"));
        dialog.findChild<QComboBox*>(QStringLiteral("features"))->setCurrentIndex(1);
        text("description")
            ->setPlainText(QStringLiteral("Raumtemperatur und Luftfeuchte als Kacheln für Übersichtsseiten."));
        field("email")->setText(QStringLiteral("anna@example.org"));
        check("processing")->setChecked(true);
        check("rights")->setChecked(true);
        for (const char* name : {"download", "license_url"}) field(name)->setCursorPosition(0);
        dialog.show();
        QApplication::processEvents();
        if (!dialog.grab().save(QString::fromLocal8Bit(argv[3]), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
