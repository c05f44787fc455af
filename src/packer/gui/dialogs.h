#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Every message box and file dialog of the desktop front end goes through this seam, so that tests
// can answer and record them instead of blocking on a modal box.
namespace packer::gui {

struct Dialogs {
    virtual ~Dialogs() = default;

    // A modal message box; returns the button that closed it.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button);

    // Qt's folder chooser; an empty text when cancelled.
    virtual QString choose_folder(QWidget* parent, const QString& caption, const QString& start);
};

// The installed seam; Qt's own boxes and dialogs unless a test installed another.
Dialogs& dialogs();
// Installs `replacement` (not owned); nullptr restores Qt's own. Returns the previous one.
Dialogs* set_dialogs(Dialogs* replacement);

// Shorthands for the two boxes with a single OK button.
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);

}  // namespace packer::gui
