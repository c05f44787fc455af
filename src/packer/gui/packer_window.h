#pragma once

#include <QSettings>
#include <QString>
#include <QWidget>

#include "packer/publish_gui/publish_dialog.h"
#include "packer/system/environment.h"

#include <map>
#include <utility>
#include <vector>

#include "packer/version.h"

namespace packer::packing::core {
struct Kind;
}

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

// The packer's only top-level window: kind, source and export folders, an own file name, the
// readiness report as a coloured list, a manifest preview and the export button. Tests and tools
// reach its parts by object name: mode, source, destination, filename, choose_source,
// choose_destination, preview_<key>, check_list, publish_button, register_button, primary (the
// export button, named for its look), status and refresh_timer.
namespace packer::gui {

inline constexpr const char* VERSION = PROGRAM_VERSION;

extern const QString STYLE;
// Applied after STYLE: disabled fields, text boxes, combo boxes and check boxes look disabled, and
// the keyboard focus and a box's default button show, in the same colours.
extern const QString STATE_STYLE;

class PackerWindow : public QWidget {
    Q_OBJECT

public:
    // `environment` is the program's, as its entry read it; the publish dialog's actions go to the
    // built-in addresses and find gh on its search path.
    explicit PackerWindow(system::Environment environment = {});
    // The publish dialog's actions go where `publish_settings` points, e.g. loopback doubles.
    PackerWindow(system::Environment environment, publish_gui::PublishSettings publish_settings);

public slots:
    void refresh();

private slots:
    void _update_mode();
    void _choose_source();
    void _choose_destination();
    void _destination_changed();
    void _export();
    void _publish_package();
    void _register_filetypes();

private:
    // The parts of the window, made once by the constructor.
    QWidget* _body();
    QWidget* _form_panel();
    QWidget* _preview_panel();
    QLayout* _footer();
    // The sizes asked for, but never below what `root` needs with the fonts at hand.
    void _fit(QLayout* root);

    // The kind the selector shows; it lists the kinds' labels in their order.
    const packing::core::Kind& _kind() const;

    // Declared first: the settings store exists before any widget reads it.
    QSettings settings;
    system::Environment environment;
    publish_gui::PublishSettings publish_settings;

    QComboBox* mode = nullptr;
    QLineEdit* source = nullptr;
    QLineEdit* destination = nullptr;
    QLineEdit* filename = nullptr;
    // Keys: id, name, version, license, count, images, target.
    std::map<QString, QLabel*> preview;
    QListWidget* check_list = nullptr;
    QPushButton* publish_button = nullptr;
    QLabel* status = nullptr;
    QPushButton* register_button = nullptr;
    QPushButton* export_button = nullptr;
    QTimer* timer = nullptr;
};

}  // namespace packer::gui
