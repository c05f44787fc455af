/*
 * Runs small actions through Job on its worker thread and checks what comes back by signal. The
 * helper run starts a job, turns the event loop until the thread's end has been delivered, and
 * gathers the signals into an Outcome. The tests then look at values, error texts, the stored flag
 * and the thread used.
 */
#include "packer/publish_gui/job.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "contract/errors.h"
#include "packer/publishing/catalog.h"

namespace {

using packer::publish_gui::Job;

struct Outcome {
    QVariant result;
    QString failed;
    bool may_be_stored = false;
};

// Collects the signals on this thread, queued, as the dialog does.
Outcome run(Job::Action action) {
    QObject parent;
    // The parent deletes the job when run returns. A QThread must not be destroyed while it is
    // running, hence the wait further down.
    auto* job = new Job(std::move(action), &parent);
    Outcome out;
    int signals_seen = 0;
    bool finished = false;
    QObject::connect(
        job, &Job::result, &parent,
        [&](const QVariant& v) {
            out.result = v;
            ++signals_seen;
        },
        Qt::QueuedConnection);
    QObject::connect(
        job, &Job::failed, &parent,
        [&](const QString& m, bool stored) {
            out.failed = m;
            out.may_be_stored = stored;
            ++signals_seen;
        },
        Qt::QueuedConnection);
    // Queued events to one receiver arrive in the order posted, so once this one is seen, an
    // earlier result or failure has been handled too.
    QObject::connect(
        job, &QThread::finished, &parent, [&] { finished = true; }, Qt::QueuedConnection);
    job->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    // The finished signal is sent shortly before the thread really ends; this waits for the rest.
    job->wait();
    EXPECT_EQ(signals_seen, 1);
    return out;
}

TEST(Job, EmitsTheValueOrTheErrorsTextAndNothingEscapesTheThread) {
    EXPECT_EQ(run([] { return QVariant(QStringLiteral("https://example.org/x.wg")); }).result.toString(),
              QStringLiteral("https://example.org/x.wg"));
    EXPECT_EQ(run([]() -> QVariant { throw contract::errors::UserError("Release fehlt."); }).failed,
              QStringLiteral("Release fehlt."));
    EXPECT_EQ(run([]() -> QVariant { throw contract::errors::IoError("No such file or directory"); }).failed,
              QStringLiteral("No such file or directory"));
    EXPECT_EQ(run([]() -> QVariant { throw std::runtime_error("[json.exception.parse_error.101] x"); }).failed,
              QStringLiteral("[json.exception.parse_error.101] x"));
    // A thrown int is no std::exception and has no text, so a fixed message stands in.
    EXPECT_EQ(run([]() -> QVariant { throw 42; }).failed, QStringLiteral("Unbekannter Fehler."));
}

// Whether a submission may be stored travels as its own value, never read from a message's text.
TEST(Job, SaysWhenACatalogSubmissionMayBeStored) {
    const std::string unclear(packer::publishing::NO_CLEAR_ANSWER);
    // Both throws carry the same text, so only the exception's type can make the flag differ.
    const Outcome stored = run([&]() -> QVariant { throw packer::publishing::SubmissionMayBeStored(unclear); });
    EXPECT_EQ(stored.failed, QString::fromStdString(unclear));
    EXPECT_TRUE(stored.may_be_stored);
    const Outcome other = run([&]() -> QVariant { throw contract::errors::UserError(unclear); });
    EXPECT_EQ(other.failed, QString::fromStdString(unclear));
    EXPECT_FALSE(other.may_be_stored);
}

TEST(Job, RunsTheActionOffTheCallingThread) {
    QThread* caller = QThread::currentThread();
    const Outcome out = run([caller] { return QVariant(QThread::currentThread() != caller); });
    EXPECT_TRUE(out.result.toBool());
}

}  // namespace
