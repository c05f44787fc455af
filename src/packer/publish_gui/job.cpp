#include "packer/publish_gui/job.h"

#include <exception>
#include <utility>

#include "contract/errors.h"
#include "packer/publishing/catalog.h"

namespace packer::publish_gui {

Job::Job(Action action_, QObject* parent) : QThread(parent), action(std::move(action_)) {}

void Job::run() {
    QVariant value;
    try {
        value = action();
    } catch (const publishing::SubmissionMayBeStored& e) {
        emit failed(QString::fromUtf8(e.what()), true);
        return;
    } catch (const contract::errors::UserError& e) {
        emit failed(QString::fromUtf8(e.what()), false);
        return;
    } catch (const std::exception& e) {
        // IoError, ShapeError, the JSON decoder's and anything else: the platform's own text.
        emit failed(QString::fromUtf8(e.what()), false);
        return;
    } catch (...) {
        // An exception escaping a thread ends the whole program; the user gets a sentence instead.
        emit failed(QStringLiteral("Unbekannter Fehler."), false);
        return;
    }
    emit result(value);
}

}  // namespace packer::publish_gui
