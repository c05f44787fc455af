// Renders the main window with a filled-in source and export folder into a PNG, for the
// documentation. Usage: packer_window_screenshot SOURCE EXPORT OUTPUT.png [WIDTHxHEIGHT]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

#include "packer/widgets/look.h"
#include "packer/gui/packer_window.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s SOURCE EXPORT OUTPUT.png [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    // A throw-away settings store: the picture must not depend on, or change, the user's settings.
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QApplication app(argc, argv);
    packer::widgets::apply_look();

    packer::gui::PackerWindow window;
    // The fields by their object names, as the window's tests find them.
    window.findChild<QLineEdit*>(QStringLiteral("source"))->setText(QString::fromLocal8Bit(argv[1]));
    window.findChild<QLineEdit*>(QStringLiteral("destination"))->setText(QString::fromLocal8Bit(argv[2]));
    window.refresh();
    window.show();
    if (argc == 5) {
        const QStringList size = QString::fromLatin1(argv[4]).split(QLatin1Char('x'));
        if (size.size() == 2) window.resize(size[0].toInt(), size[1].toInt());
    }
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
