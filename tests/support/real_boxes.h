#pragma once

// Qt's real message boxes, answered from a timer once they are open: for the tests of the look.
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <functional>

namespace test_support {

// Runs `look` on Qt's real box once it is open, then closes it with `key`.
inline void on_real_box(const std::function<void(QMessageBox&)>& look, Qt::Key key) {
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, look, key] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll->stop();
        poll->deleteLater();
        look(*box);
        QTest::keyClick(box, key);
    });
    poll->start(10);
}

}  // namespace test_support
