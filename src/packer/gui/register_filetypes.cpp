// The register button: plan, confirm, register for the current user, report per file type.
#include <QString>
#include <QStringList>

#include "contract/errors.h"
#include "packer/core.h"
#include "packer/filetypes/flow.h"
#include "packer/filetypes/plan.h"
#include "packer/gui/dialogs.h"
#include "packer/gui/packer_window.h"

namespace packer::gui {

namespace {

// The result names kinds; a kind the table does not know is reported as ".tp".
QString extension_of(const std::string& kind) {
    const core::Kind* row = core::find_kind(kind);
    return QString::fromUtf8(row ? row->extension.data() : ".tp", row ? static_cast<qsizetype>(row->extension.size()) : 3);
}

}  // namespace

void PackerWindow::_register_filetypes() {
    namespace ft = packer::filetypes;
    const QString unsupported = QStringLiteral("Nicht unterstützt");
    try {
        const ft::RegistrationPlan plan = ft::make_plan({}, environment);
        const QString question_text = QString::fromStdString(plan.description()) +
                                 QStringLiteral("\n\nJetzt registrieren?");
        const auto answer = question(this, QStringLiteral("Dateitypen registrieren"), question_text);
        if (answer != QMessageBox::Yes) return;

        const ft::RegistrationResult result = ft::register_current_user(plan, environment);
        QStringList lines;
        bool all_ok = true;
        for (const auto& [kind, status] : result) {
            lines << extension_of(kind) + QStringLiteral(": ") +
                         QString::fromStdString(status);
            all_ok = all_ok && status == "OK";
        }
        if (all_ok)
            information(this, QStringLiteral("Dateitypen registriert"), lines.join(QLatin1Char('\n')));
        else
            warning(this, QStringLiteral("Registrierung unvollständig"), lines.join(QLatin1Char('\n')));
    } catch (const errors::UserError& error) {
        // Planning and the two preconditions of the registration fail before anything is written.
        warning(this, unsupported, QString::fromStdString(error.what()));
    }
}

}  // namespace packer::gui
