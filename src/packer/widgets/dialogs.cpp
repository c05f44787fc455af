/*
 * Shows message boxes and file choosers through one replaceable object. The shorthands call
 * dialogs(), which yields the installed replacement or else the Qt-backed default, and then its
 * virtual methods. QueuedDialogs installs itself on construction and puts its predecessor back on
 * destruction; in between it records what would have been shown and answers from its queues. The
 * installed pointer is plain shared state without a lock.
 */
#include "packer/widgets/dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>

namespace packer::widgets {

namespace {
Dialogs qt_dialogs;
// Null stands for qt_dialogs; the pointer is not owned.
Dialogs* installed = nullptr;

// Qt sizes a box by its text and leaves its title only a little room, and the frame's title bar
// (often bold, beside an icon and up to three buttons) then shortens the title in its middle.
void fit_title(QMessageBox& box) {
    // The button row is widened, not the box, because QMessageBox works out its own size from its
    // layout.
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!buttons || !box.layout()) return;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int needed = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + TITLE_BAR_ROOM;
    const QMargins margins = box.layout()->contentsMargins();
    // The layout's margins already add to the box's width, so they come off here: a 300-pixel
    // title with margins of 10 on both sides asks for 300 + 180 - 20 = 460.
    buttons->setMinimumWidth(needed - margins.left() - margins.right());
}
}  // namespace

QMessageBox::StandardButton Dialogs::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button, Qt::TextFormat format) {
    // Built by hand: Qt's static boxes guess rich text from the content.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(format);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    // Needs the title and the buttons in place, and must run before exec shows the box.
    fit_title(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString Dialogs::choose_folder(QWidget* parent, const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

QString Dialogs::choose_file(QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

Dialogs& dialogs() { return installed ? *installed : qt_dialogs; }

// A caller restores the earlier state by passing the returned pointer back, also when it is null.
Dialogs* set_dialogs(Dialogs* replacement) {
    Dialogs* previous = installed;
    installed = replacement;
    return previous;
}

void information(QWidget* parent, const QString& title, const QString& text) {
    dialogs().message(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton,
                      Qt::PlainText);
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    dialogs().message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton, Qt::PlainText);
}

bool show_failure(QWidget* parent, const QString& title, const std::optional<std::string>& failure) {
    if (!failure) return false;
    warning(parent, title, QString::fromStdString(*failure));
    return true;
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text) {
    return dialogs().message(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::Cancel,
                             QMessageBox::Cancel, Qt::PlainText);
}

QueuedDialogs::QueuedDialogs() { previous_ = set_dialogs(this); }

// Restores what was installed at construction, so nested instances must end in reverse order.
QueuedDialogs::~QueuedDialogs() { set_dialogs(previous_); }

QMessageBox::StandardButton QueuedDialogs::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button, Qt::TextFormat format) {
    boxes.push_back({parent, icon, title, text, buttons, default_button, format});
    // Runs before the answer queue is read, so the callback can still queue the answer to this
    // very box.
    if (on_box) on_box();
    if (!answers_.empty()) {
        const QMessageBox::StandardButton answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    for (QMessageBox::StandardButton escape : {QMessageBox::Cancel, QMessageBox::No})
        if (buttons.testFlag(escape)) return escape;
    // Standard buttons are single bits, so doubling walks them from the lowest to the highest; a
    // box with just Ok yields Ok.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit)))
            return static_cast<QMessageBox::StandardButton>(bit);
    return QMessageBox::NoButton;
}

QString QueuedDialogs::choose_folder(QWidget* parent, const QString& caption, const QString& start) {
    choosers.push_back({parent, caption, start, {}});
    return next_path_or_cancel();
}

QString QueuedDialogs::choose_file(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter) {
    choosers.push_back({parent, caption, start, filter});
    return next_path_or_cancel();
}

// The empty text means the same as a cancelled Qt chooser.
QString QueuedDialogs::next_path_or_cancel() {
    if (paths_.empty()) return {};
    QString path = paths_.front();
    paths_.pop_front();
    return path;
}

}  // namespace packer::widgets
