// The register button: plan, confirm, register for the current user, report per file type.
#include <QString>
#include <QStringList>

#include "contract/errors.h"
#include "packer/packing/core.h"
#include "packer/filetypes/flow.h"
#include "packer/filetypes/plan.h"
#include "packer/widgets/dialogs.h"
#include "packer/gui/packer_window.h"

namespace packer::gui {

namespace {

// The result names each registered type by its kind; the user reads its extension.
QString extension_of(const std::string& kind) {
    const std::string_view extension = filetypes::file_type(kind).extension;
    return QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
}

}  // namespace

void PackerWindow::_register_filetypes() {
    namespace ft = packer::filetypes;
    const QString unsupported = QStringLiteral("Nicht unterstützt");
    try {
        const ft::RegistrationPlan plan = ft::make_plan({}, environment);
        const QString question_text =
            QString::fromStdString(plan.description()) + QStringLiteral("\n\nJetzt registrieren?");
        const auto answer = widgets::question(this, QStringLiteral("Dateitypen registrieren"), question_text);
        if (answer != QMessageBox::Yes) return;

        const ft::RegistrationResult result = ft::register_current_user(plan, environment);
        QStringList lines;
        bool all_ok = true;
        for (const auto& [kind, status] : result) {
            lines << extension_of(kind) + QStringLiteral(": ") + QString::fromStdString(status);
            all_ok = all_ok && status == "OK";
        }
        if (all_ok) widgets::information(this, QStringLiteral("Dateitypen registriert"), lines.join(QLatin1Char('\n')));
        else widgets::warning(this, QStringLiteral("Registrierung unvollständig"), lines.join(QLatin1Char('\n')));
    } catch (const contract::errors::UserError& error) {
        // Planning and the two preconditions of the registration fail before anything is written.
        widgets::warning(this, unsupported, QString::fromStdString(error.what()));
    }
}

}  // namespace packer::gui
