#pragma once

#include <QString>
#include <QThread>
#include <QVariant>

#include <functional>

// The publish dialog's worker: one GitHub or catalog action on a thread of its own.
namespace packer::publish_gui {

class Job : public QThread {
    Q_OBJECT

public:
    using Action = std::function<QVariant()>;

    // `action` must capture only values and the immutable package: it runs on the new thread.
    Job(Action action, QObject* parent);

    const Action action;

signals:
    void result(const QVariant& value);
    // `submission_may_be_stored`: the action failed after a catalog submission had started, so
    // the catalog may hold it (publishing::SubmissionMayBeStored).
    void failed(const QString& message, bool submission_may_be_stored);

protected:
    // Emits exactly one of result or failed; no failure leaves the thread.
    void run() override;
};

}  // namespace packer::publish_gui
