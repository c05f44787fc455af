/*
 * Sends message boxes and folder choices through one replaceable Dialogs object. Callers reach it
 * with dialogs(), which looks at the pointer that set_dialogs last stored and falls back to the
 * built-in object while that pointer is null. The virtual methods forward to Qt's static
 * functions, so a subclass can answer without showing anything.
 */
#include "packer/gui/dialogs.h"

#include <QFileDialog>

namespace packer::gui {

namespace {
Dialogs qt_dialogs;
Dialogs* installed = nullptr;
}  // namespace

QMessageBox::StandardButton Dialogs::message(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    switch (icon) {
    case QMessageBox::Warning:
        return QMessageBox::warning(parent, title, text, buttons, default_button);
    case QMessageBox::Critical:
        return QMessageBox::critical(parent, title, text, buttons, default_button);
    case QMessageBox::Question:
        return QMessageBox::question(parent, title, text, buttons, default_button);
    // Information and an icon without its own case end here, so the function returns an answer for
    // each value.
    default:
        return QMessageBox::information(parent, title, text, buttons, default_button);
    }
}

QString Dialogs::choose_folder(QWidget* parent, const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

Dialogs& dialogs() { return installed ? *installed : qt_dialogs; }

Dialogs* set_dialogs(Dialogs* replacement) {
    // Null when nothing was installed, so passing the returned pointer back to set_dialogs
    // restores either state.
    Dialogs* previous = installed;
    installed = replacement;
    return previous;
}

void information(QWidget* parent, const QString& title, const QString& text) {
    dialogs().message(parent, QMessageBox::Information, title, text, QMessageBox::Ok,
                      QMessageBox::NoButton);
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    dialogs().message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok,
                      QMessageBox::NoButton);
}

}  // namespace packer::gui
