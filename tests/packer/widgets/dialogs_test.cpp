/*
 * Checks the program's message boxes and choosers, first against queued answers and then as real
 * boxes. While a QueuedDialogs exists, packer::widgets::dialogs() returns it, so the free
 * functions and direct calls draw on its queues and leave a record in boxes and choosers. The
 * RealBoxes tests hand on_real_box a callback and a key before they make the call that shows the
 * box, because that call returns only once the box has been answered.
 */
#include "packer/widgets/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include "packer/widgets/look.h"
#include "packer/system/translations.h"
#include "support/real_boxes.h"

namespace {

using packer::widgets::QueuedDialogs;
using test_support::on_real_box;

TEST(QueuedDialogs, AnswersInTurnAndRecordsWhatWasShown) {
    QWidget parent;
    QueuedDialogs dialogs;
    // One answer and two paths are queued, fewer than the calls below, so each queue is also seen
    // running empty.
    dialogs.next_answer(QMessageBox::Yes);
    dialogs.next_path(QStringLiteral("/home/anna/pakete"));
    dialogs.next_path(QStringLiteral("/home/anna/pakete/demo.wg"));

    EXPECT_EQ(packer::widgets::question(&parent, QStringLiteral("Frage"), QStringLiteral("Wirklich?")),
              QMessageBox::Yes);
    // Nothing queued: closed as by Escape.
    EXPECT_EQ(packer::widgets::question(&parent, QStringLiteral("Noch einmal"), QStringLiteral("Sicher?")),
              QMessageBox::Cancel);
    packer::widgets::warning(nullptr, QStringLiteral("Achtung"), QStringLiteral("Zeile 1\nZeile 2"));
    // Without a Cancel button the unanswered box comes back as No, and not as its default button
    // Yes.
    EXPECT_EQ(packer::widgets::dialogs().message(&parent, QMessageBox::Question, QStringLiteral("Ja oder Nein"),
                                                 QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No,
                                                 QMessageBox::Yes, Qt::RichText),
              QMessageBox::No);

    // Two questions, the warning and the direct message make four; the indexing below relies on
    // it.
    ASSERT_EQ(dialogs.boxes.size(), 4u);
    const packer::widgets::ShownBox& first = dialogs.boxes[0];
    EXPECT_EQ(first.parent, &parent);
    EXPECT_EQ(first.icon, QMessageBox::Question);
    EXPECT_EQ(first.title, QStringLiteral("Frage"));
    EXPECT_EQ(first.text, QStringLiteral("Wirklich?"));
    EXPECT_EQ(first.buttons, QMessageBox::Yes | QMessageBox::Cancel);
    // Cancel as the default means that Enter pressed by habit does not confirm.
    EXPECT_EQ(first.default_button, QMessageBox::Cancel);
    EXPECT_EQ(first.format, Qt::PlainText);
    EXPECT_EQ(dialogs.boxes[2].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.boxes[2].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(dialogs.boxes[2].format, Qt::PlainText);
    EXPECT_EQ(dialogs.boxes[3].format, Qt::RichText);

    // This is the same object as the local one, reached the way the program reaches it.
    auto& seam = packer::widgets::dialogs();
    EXPECT_EQ(seam.choose_folder(&parent, QStringLiteral("Ordner"), QStringLiteral("/home")),
              QStringLiteral("/home/anna/pakete"));
    EXPECT_EQ(seam.choose_file(&parent, QStringLiteral("Datei"), QStringLiteral("/home/anna/pakete"),
                               QStringLiteral("Studio-Pakete (*.wg *.tp)")),
              QStringLiteral("/home/anna/pakete/demo.wg"));
    // Both paths are used up, so this chooser returns an empty path, yet it is still recorded as
    // the third.
    EXPECT_TRUE(seam.choose_folder(nullptr, QStringLiteral("Ordner"), QString()).isEmpty());
    ASSERT_EQ(dialogs.choosers.size(), 3u);
    EXPECT_EQ(dialogs.choosers[0].caption, QStringLiteral("Ordner"));
    EXPECT_EQ(dialogs.choosers[0].start, QStringLiteral("/home"));
    EXPECT_TRUE(dialogs.choosers[0].filter.isEmpty());
    EXPECT_EQ(dialogs.choosers[1].filter, QStringLiteral("Studio-Pakete (*.wg *.tp)"));
}

TEST(QueuedDialogs, NestedSeamsRestoreTheirPredecessor) {
    // Taken before any queue exists, to compare with what is in place after both have gone.
    packer::widgets::Dialogs* qt = &packer::widgets::dialogs();
    {
        QueuedDialogs outer;
        {
            QueuedDialogs inner;
            // Scopes end in reverse order, so each object puts back the one it found: inner
            // restores outer, and outer restores the first.
            EXPECT_EQ(&packer::widgets::dialogs(), &inner);
        }
        EXPECT_EQ(&packer::widgets::dialogs(), &outer);
    }
    EXPECT_EQ(&packer::widgets::dialogs(), qt);
}

TEST(RealBoxes, PlainTextInTheProgramsLook) {
    packer::widgets::apply_look();
    packer::system::translations::install_german();
    // Qt's automatic text format would take this for rich text, so the tags show whether plain
    // text was really set.
    const QString markup = QStringLiteral(
        "Paket: <b>Fett</b> <font color=\"red\">Rot</font> <a href=\"https://example.org/\">Link</a>\n"
        "ID: demo.widgets");

    // The expectations in the callback count for nothing if no box ever opens; this flag makes
    // that case fail.
    bool looked = false;
    on_real_box(
        [&](QMessageBox& box) {
            looked = true;
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Paket geprüft"));
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            // Qt gives this object name to the label that shows the message, so the test sees what
            // is really displayed and not only the box's property.
            auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            // In a lambda this leaves only the callback; the test itself goes on.
            ASSERT_TRUE(label);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), markup);
            EXPECT_EQ(box.style()->name(), QStringLiteral("fusion"));
            EXPECT_EQ(box.palette().color(QPalette::Window), QColor(QStringLiteral("#171d22")));
            EXPECT_EQ(box.palette().color(QPalette::WindowText), QColor(QStringLiteral("#e9f1f2")));
        },
        Qt::Key_Return);
    packer::widgets::information(nullptr, QStringLiteral("Paket geprüft"), markup);
    EXPECT_TRUE(looked);

    // The question's buttons speak German, and Enter takes the safe default.
    QStringList buttons;
    // The captions are collected while the box is open, before the key closes it.
    on_real_box(
        [&](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons()) buttons << button->text();
        },
        Qt::Key_Return);
    EXPECT_EQ(packer::widgets::question(nullptr, QStringLiteral("Frage"), QStringLiteral("Jetzt?")),
              QMessageBox::Cancel);
    // The order of the buttons depends on the style, so it is sorted away; the ampersand marking
    // the shortcut sorts before letters.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("Abbrechen")}));
}

TEST(RealBoxes, WideEnoughForTheirTitle) {
    packer::widgets::apply_look();
    const QString title = QStringLiteral("Dateitypen registriert");
    int width = 0;
    on_real_box([&](QMessageBox& box) { width = box.width(); }, Qt::Key_Return);
    packer::widgets::information(nullptr, title, QStringLiteral(".wg: OK\n.tp: OK"));
    // The title in a bold title-bar font, beside a frame's icon and three buttons.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // A title measuring 180 pixels, for example, asks for a box at least 330 wide; the message
    // lines are too short to ensure that by themselves.
    EXPECT_GE(width, QFontMetrics(font).horizontalAdvance(title) + 150);
}

}  // namespace
