#pragma once

#include <QString>
#include <QThread>
#include <QVariant>

#include <atomic>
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

    // True once run() has left the action and its value behind; read after wait(). The atomic
    // makes that hand-over visible to ThreadSanitizer, which cannot see inside Qt's wait().
    bool done() const { return done_.load(std::memory_order_acquire); }

signals:
    void result(const QVariant& value);
    void failed(const QString& message);

protected:
    // Emits exactly one of result or failed; no failure leaves the thread.
    void run() override;

private:
    void run_action();
    std::atomic<bool> done_{false};
};

}  // namespace packer::publish_gui
