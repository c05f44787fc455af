#include "packer/publish_gui/job.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "contract/errors.h"

namespace {

using packer::publish_gui::Job;

struct Outcome {
    QVariant result;
    QString failed;
};

Outcome run(Job::Action action) {
    QObject parent;
    auto* job = new Job(std::move(action), &parent);
    QSignalSpy results(job, &Job::result);
    QSignalSpy failures(job, &Job::failed);
    QSignalSpy finished(job, &QThread::finished);
    job->start();
    EXPECT_TRUE(finished.wait(10000));
    job->wait();
    EXPECT_EQ(results.size() + failures.size(), 1);
    Outcome out;
    if (!results.isEmpty()) out.result = results.first().first();
    if (!failures.isEmpty()) out.failed = failures.first().first().toString();
    return out;
}

TEST(Job, EmitsTheValueOrTheErrorsTextAndNothingEscapesTheThread) {
    EXPECT_EQ(run([] { return QVariant(QStringLiteral("https://example.org/x.wg")); }).result.toString(),
              QStringLiteral("https://example.org/x.wg"));
    EXPECT_EQ(run([]() -> QVariant { throw errors::UserError("Release fehlt."); }).failed, QStringLiteral("Release fehlt."));
    EXPECT_EQ(run([]() -> QVariant { throw errors::IoError("No such file or directory"); }).failed,
              QStringLiteral("No such file or directory"));
    EXPECT_EQ(run([]() -> QVariant { throw std::runtime_error("[json.exception.parse_error.101] x"); }).failed,
              QStringLiteral("[json.exception.parse_error.101] x"));
    EXPECT_EQ(run([]() -> QVariant { throw 42; }).failed, QStringLiteral("Unbekannter Fehler."));
}

TEST(Job, RunsTheActionOffTheCallingThread) {
    QThread* caller = QThread::currentThread();
    const Outcome out = run([caller] { return QVariant(QThread::currentThread() != caller); });
    EXPECT_TRUE(out.result.toBool());
}

}  // namespace
