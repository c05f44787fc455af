#pragma once

#include <QMessageBox>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Every message box and file dialog of the desktop front end goes through this seam, so that tests
// can answer and record them instead of blocking on a modal box.
namespace packer::widgets {

// Room a box leaves beside its title's text (in a bold title font) for the frame's icon and its
// buttons: three 46-pixel buttons and a 16-pixel icon with padding, as on Windows, the widest.
inline constexpr int TITLE_BAR_ROOM = 180;

struct Dialogs {
    virtual ~Dialogs() = default;

    // A modal message box; returns the button that closed it. Plain text unless the caller asks for
    // rich text, which only the program's own notes (with links) may: anything from a package, a
    // path, the platform or a server must never become markup.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button, Qt::TextFormat format);

    // Qt's folder chooser; an empty text when cancelled.
    virtual QString choose_folder(QWidget* parent, const QString& caption, const QString& start);

    // Qt's chooser for one existing file; an empty text when cancelled.
    virtual QString choose_file(QWidget* parent, const QString& caption, const QString& start, const QString& filter);
};

// The installed seam; Qt's own boxes and dialogs unless a test installed another.
Dialogs& dialogs();
// Installs `replacement` (not owned); nullptr restores Qt's own. Returns the previous one.
Dialogs* set_dialogs(Dialogs* replacement);

// Shorthands: the two boxes with a single OK button, and the question with Yes and Cancel
// (Cancel the default, so Enter never confirms by accident). All in plain text.
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text);

// What a window shows for a failure: the message of `failure` (as contract::errors::failure_of gives it) in
// a warning box titled `title`. Returns whether there was one.
bool show_failure(QWidget* parent, const QString& title, const std::optional<std::string>& failure);

// What a message box showed.
struct ShownBox {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
};

// What a folder or file chooser showed; `filter` is empty for a folder chooser.
struct ShownChooser {
    QWidget* parent = nullptr;
    QString caption;
    QString start;
    QString filter;
};

// For tests: installed for its lifetime, it shows nothing. Boxes take the queued answers in order;
// with none queued a box is closed as by Escape (Cancel, else No, else its only or first button).
// Choosers take the queued paths in order; with none queued they are cancelled.
class QueuedDialogs : public Dialogs {
public:
    QueuedDialogs();
    ~QueuedDialogs() override;
    QueuedDialogs(const QueuedDialogs&) = delete;
    QueuedDialogs& operator=(const QueuedDialogs&) = delete;

    void next_answer(QMessageBox::StandardButton answer) { answers_.push_back(answer); }
    void next_path(const QString& path) { paths_.push_back(path); }

    std::vector<ShownBox> boxes;
    std::vector<ShownChooser> choosers;
    // Runs when a box is recorded, before it is answered (to look at the windows behind it).
    std::function<void()> on_box;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button, Qt::TextFormat format) override;
    QString choose_folder(QWidget* parent, const QString& caption, const QString& start) override;
    QString choose_file(QWidget* parent, const QString& caption, const QString& start, const QString& filter) override;

private:
    QString next_path_or_cancel();

    std::deque<QMessageBox::StandardButton> answers_;
    std::deque<QString> paths_;
    Dialogs* previous_ = nullptr;
};

}  // namespace packer::widgets
