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

#include "packer/core.h"
#include "packer/gui/look.h"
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
    packer::gui::apply_look();

    try {
        const auto package = packer::core::export_package(packer::qt_paths::to_path(QString::fromLocal8Bit(argv[1])),
                                                          packer::qt_paths::to_path(QString::fromLocal8Bit(argv[2])),
                                                          packer::core::WIDGET);
        // The main window is the dialog's parent, as in the program: the dialog takes its style.
        packer::gui::PackerWindow window;
        packer::publish_gui::PublishDialog dialog(package, window.settings, {}, &window);
        dialog.repository->setText(QStringLiteral("anna/raum-widgets"));
        dialog.tag->setCurrentText(QStringLiteral("v1.0.0"));
        dialog.download->setText(
            QStringLiteral("https://github.com/anna/raum-widgets/releases/download/v1.0.0/demo.raumwidgets.wg"));
        dialog.license_url->setText(QStringLiteral("https://github.com/anna/raum-widgets/blob/main/LICENSE.txt"));
        dialog.minimum->setText(QStringLiteral("0.1.216"));
        dialog.features->setCurrentIndex(1);
        dialog.description->setPlainText(
            QStringLiteral("Raumtemperatur und Luftfeuchte als Kacheln für Übersichtsseiten."));
        dialog.email->setText(QStringLiteral("anna@example.org"));
        dialog.processing->setChecked(true);
        dialog.rights->setChecked(true);
        for (QLineEdit* field : {dialog.download, dialog.license_url}) field->setCursorPosition(0);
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
