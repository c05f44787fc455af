// The main window's register button: plan, question, registration and the closing box, answered
// through the dialog seam.
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "filetypes_fixtures.h"
#include "packer/filetypes/plan.h"
#include "packer/widgets/dialogs.h"
#include "packer/gui/packer_window.h"
#include "support/temp_dir.h"
#include "support/widgets.h"

namespace fs = std::filesystem;
using filetypes_test::make_program;
using packer::gui::PackerWindow;

namespace {

using Box = packer::widgets::ShownBox;

// Clicks the real button and inspects the boxes that the click produced. The members build on each
// other in declaration order: data needs dir, and environment needs data.
class RegisterButton : public testing::Test {
protected:
    test_support::TempDir dir;
    const fs::path data = dir / "data";
    packer::system::Environment environment = [this] {
        packer::system::Environment e = filetypes_test::environment();
        // Sends the registration's files into the temporary folder, so a test run leaves the
        // user's own file types alone.
        e.xdg_data_home = data;
        return e;
    }();
    // Receives the window's boxes without being passed to it. Declared before made, so it outlives
    // the window.
    packer::widgets::QueuedDialogs dialogs;
    std::unique_ptr<PackerWindow> made;

    // Made on first use, with the environment as the test left it.
    PackerWindow& window() {
        if (!made) made = std::make_unique<PackerWindow>(environment);
        return *made;
    }

    QPushButton* register_button() { return test_support::WindowParts(window()).register_button; }

    // The expected text is planned again from the same environment, so the question must show the
    // plan's own description. Cancel is the default, so pressing Enter registers nothing.
    void expect_question(const Box& box) {
        EXPECT_EQ(box.parent, &window());
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.title, "Dateitypen registrieren");
        EXPECT_EQ(box.text, QString::fromStdString(packer::filetypes::make_plan({}, environment).description()) +
                                "\n\nJetzt registrieren?");
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        EXPECT_EQ(box.default_button, QMessageBox::Cancel);
    }
};

// All three answers go through the same window, so the recorded boxes are cleared each time. A
// single box means that no closing box follows a refusal, and the absent data folder shows that
// nothing was written.
TEST_F(RegisterButton, AnythingButYesWritesNothing) {
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Escape}) {
        dialogs.boxes.clear();
        dialogs.next_answer(answer);
        register_button()->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        expect_question(dialogs.boxes[0]);
        EXPECT_FALSE(fs::exists(data));
    }
}

// The first box is the question, the second the outcome with one line for each type. The MIME
// package file proves that the click really registered something.
TEST_F(RegisterButton, SuccessIsReportedPerType) {
    dialogs.next_answer(QMessageBox::Yes);
    register_button()->click();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    expect_question(dialogs.boxes[0]);
    const Box& done = dialogs.boxes[1];
    EXPECT_EQ(done.parent, &window());
    EXPECT_EQ(done.icon, QMessageBox::Information);
    EXPECT_EQ(done.title, "Dateitypen registriert");
    EXPECT_EQ(done.text, ".wg: OK\n.tp: OK");
    EXPECT_TRUE(fs::is_regular_file(data / "mime" / "packages" / "korvo-packer.xml"));
}

TEST_F(RegisterButton, FailedToolGivesBothLinesTheSameMessage) {
    const fs::path bin = dir / "bin";
    make_program(bin / "update-mime-database", "#!/bin/sh\nexit 1\n");
    // The failing script's folder comes first and hides the real tool, while the rest of PATH
    // keeps other programs findable.
    environment.search_path = bin.string() + ":" + qEnvironmentVariable("PATH").toStdString();
    dialogs.next_answer(QMessageBox::Yes);
    register_button()->click();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    const Box& done = dialogs.boxes[1];
    EXPECT_EQ(done.icon, QMessageBox::Warning);
    EXPECT_EQ(done.title, "Registrierung unvollständig");
    // The message is the command line followed by its exit status. Both types depend on this one
    // call, so they share its failure.
    const QString message = QString::fromStdString((bin / "update-mime-database").string() + " " +
                                                   (data / "mime").string() + " endete mit dem Status 1.");
    EXPECT_EQ(done.text, ".wg: " + message + "\n.tp: " + message);
}

// No answer is queued because planning fails before the question. The only box is the warning
// carrying the planner's message.
TEST_F(RegisterButton, PlanningFailureAsksNothing) {
    environment.search_path = (dir / "nothing").string();
    register_button()->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].parent, &window());
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.boxes[0].title, "Nicht unterstützt");
    EXPECT_EQ(dialogs.boxes[0].text, "update-mime-database fehlt; bitte shared-mime-info installieren.");
    EXPECT_FALSE(fs::exists(data));
}

}  // namespace
