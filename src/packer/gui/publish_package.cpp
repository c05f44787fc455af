// The publish button: the exported file of the current report, else one the user picks, opened in
// the publish dialog.
#include <QLineEdit>
#include <QString>

#include <filesystem>
#include <memory>
#include <system_error>

#include "contract/errors.h"
#include "packer/packing/checks.h"
#include "packer/widgets/dialogs.h"
#include "packer/gui/packer_window.h"
#include "packer/publish_gui/publish_dialog.h"
#include "packer/system/qt_paths.h"

namespace packer::gui {

void PackerWindow::_publish_package() {
    // Inspects afresh with the same inputs as refresh(), so the target is the file that the form
    // describes at the moment of the click.
    const packing::checks::Result report = packing::checks::inspect(
        system::qt_paths::to_path(source->text()), system::qt_paths::to_path(destination->text()), _kind(),
        filename->text().toStdString(), environment.source_date_epoch);
    std::filesystem::path path;
    std::error_code error;
    // A report can name a target that has not been exported yet, so the file itself must exist.
    // With the error code, an unreadable path counts as absent and leads to the file chooser
    // instead of throwing.
    if (report.target && std::filesystem::is_regular_file(*report.target, error)) {
        path = *report.target;
    } else {
        const QString chosen =
            widgets::dialogs().choose_file(this, QStringLiteral("Exportiertes Paket wählen"), destination->text(),
                                           QStringLiteral("Studio-Pakete (*.wg *.tp)"));
        if (chosen.isEmpty()) return;
        path = system::qt_paths::to_path(chosen);
    }

    // Declared outside the lambda so that the dialog outlives it. If construction fails the
    // pointer stays null, so the return below has to come before exec().
    std::unique_ptr<publish_gui::PublishDialog> dialog;
    const auto failure = contract::errors::failure_of(
        [&] { dialog = std::make_unique<publish_gui::PublishDialog>(path, settings, publish_settings, this); });
    if (widgets::show_failure(this, QStringLiteral("Ungültiges Paket"), failure)) return;
    // Blocks until the dialog is closed; the unique_ptr then deletes it, although the window is
    // its parent.
    dialog->exec();
}

}  // namespace packer::gui
