#pragma once

// Shared by the front end's tests: a dialog seam that records instead of blocking. Package sources
// come from support/packages.h.
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "packer/gui/dialogs.h"

namespace gui_test {

struct Box {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

struct Chooser {
    QWidget* parent = nullptr;
    QString caption;
    QString start;
};

// Installed for its lifetime; answers every box with its first button and every folder chooser with
// `folder`.
struct Recorder : packer::gui::Dialogs {
    std::vector<Box> boxes;
    std::vector<Chooser> choosers;
    QString folder;
    std::function<void()> on_box;

    Recorder() { previous_ = packer::gui::set_dialogs(this); }
    ~Recorder() override { packer::gui::set_dialogs(previous_); }

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton) override {
        boxes.push_back({parent, icon, title, text, buttons});
        if (on_box) on_box();
        return QMessageBox::Ok;
    }
    QString choose_folder(QWidget* parent, const QString& caption, const QString& start) override {
        choosers.push_back({parent, caption, start});
        return folder;
    }

private:
    packer::gui::Dialogs* previous_ = nullptr;
};

}  // namespace gui_test
