#pragma once

// Tests and benchmarks reach a window's widgets by their object names, never through its members.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace test_support {

// The child of `parent` (at any depth) named `name` and of type T. A missing or differently typed
// one throws, which fails the test with the name in its message instead of a null dereference.
template <typename T>
T* find(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::logic_error(std::string("no ") + T::staticMetaObject.className() + " named \"" + name + "\" in " +
                               parent.metaObject()->className());
    return found;
}

// The main window's parts that tests and benchmarks read and drive.
struct WindowParts {
    explicit WindowParts(const QWidget& window) : window(window) {}

    // The value label of preview row `key` (id, name, version, license, count, images, target).
    QLabel* preview(const char* key) const { return find<QLabel>(window, (std::string("preview_") + key).c_str()); }

    const QWidget& window;
    QComboBox* const mode = find<QComboBox>(window, "mode");
    QLineEdit* const source = find<QLineEdit>(window, "source");
    QLineEdit* const destination = find<QLineEdit>(window, "destination");
    QLineEdit* const filename = find<QLineEdit>(window, "filename");
    QListWidget* const check_list = find<QListWidget>(window, "check_list");
    QPushButton* const publish_button = find<QPushButton>(window, "publish_button");
    QPushButton* const register_button = find<QPushButton>(window, "register_button");
    // Named for its look: the window's one primary button.
    QPushButton* const export_button = find<QPushButton>(window, "primary");
    QLabel* const status = find<QLabel>(window, "status");
    QTimer* const timer = find<QTimer>(window, "refresh_timer");
};

// The publish dialog's parts, likewise.
struct DialogParts {
    explicit DialogParts(const QWidget& dialog) : dialog(dialog) {}

    const QWidget& dialog;
    QLabel* const upload_check = find<QLabel>(dialog, "upload_check");
    QLabel* const summary = find<QLabel>(dialog, "summary");
    QWidget* const controls = find<QWidget>(dialog, "controls");
    QLineEdit* const repository = find<QLineEdit>(dialog, "repository");
    QComboBox* const tag = find<QComboBox>(dialog, "tag");
    QCheckBox* const create_release = find<QCheckBox>(dialog, "create_release");
    QPushButton* const load_button = find<QPushButton>(dialog, "load_button");
    QPushButton* const github_button = find<QPushButton>(dialog, "github_button");
    QLabel* const previous_version = find<QLabel>(dialog, "previous_version");
    QLabel* const cli_note = find<QLabel>(dialog, "cli_note");
    QLineEdit* const download = find<QLineEdit>(dialog, "download");
    QLineEdit* const license_url = find<QLineEdit>(dialog, "license_url");
    QLineEdit* const minimum = find<QLineEdit>(dialog, "minimum");
    QComboBox* const features = find<QComboBox>(dialog, "features");
    QCheckBox* const unknown = find<QCheckBox>(dialog, "unknown");
    QTextEdit* const feature_description = find<QTextEdit>(dialog, "feature_description");
    QTextEdit* const description = find<QTextEdit>(dialog, "description");
    QLineEdit* const email = find<QLineEdit>(dialog, "email");
    QLabel* const privacy_note = find<QLabel>(dialog, "privacy_note");
    QCheckBox* const processing = find<QCheckBox>(dialog, "processing");
    QCheckBox* const rights = find<QCheckBox>(dialog, "rights");
    QLabel* const status = find<QLabel>(dialog, "status");
    QLineEdit* const manage = find<QLineEdit>(dialog, "manage");
    QPushButton* const submit_button = find<QPushButton>(dialog, "submit_button");
    QPushButton* const close_button = find<QPushButton>(dialog, "close_button");
};

}  // namespace test_support
