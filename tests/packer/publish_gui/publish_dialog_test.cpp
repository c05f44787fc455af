// The publish dialog on the offscreen platform, against the fake gh and a real HTTPS catalog on
// 127.0.0.1: its rules, its workers and what the catalog's answers do.
#include "publish_dialog_fixture.h"

#include "packer/system/qt_paths.h"

namespace {

using namespace publish_dialog_fixture;

// Walks the whole path once: export in the main window, load the releases, upload, submit, close,
// and open the next dialog. Each stage uses what the one before left behind, such as the exported
// file, the chosen tag and the download link, so the order matters.
TEST_F(PublishDialogTest, FromTheMainWindowThroughGitHubToTheCatalog) {
    serve({{FORM, form_page()}, {POST, stored_page()}});
    packer::gui::PackerWindow window({}, environment());
    const test_support::WindowParts window_ui(window);
    // An export folder whose name is not ASCII, as a user's folders often are.
    const fs::path folder = root.path() / u8"Veröffentlicht für Anna";
    fs::create_directories(folder);
    window_ui.source->setText(packer::system::qt_paths::to_qt(source()));
    window_ui.destination->setText(packer::system::qt_paths::to_qt(folder));
    window_ui.export_button->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ASSERT_EQ(boxes.boxes[0].title, QStringLiteral("Paket erstellt"));
    const fs::path exported = folder / "demo.widgets.wg";
    ASSERT_TRUE(fs::is_regular_file(exported));
    // Taken from the file on disk, so that the header, the upload question and the read-back are
    // all held against the bytes that were really exported.
    const QString exported_sha =
        QString::fromStdString(packer::packing::core::sha256(test_support::read_file(exported)));
    // Starts the count afresh: from here on box 0 is the GitHub question and box 1 the catalog
    // question.
    boxes.boxes.clear();
    // The release gives back what was uploaded.
    scenario({{"releases", {{"stdout", RELEASES.dump()}}},
              {"download", {{"copy_from", test_support::host_path(exported)}}}});

    // The spaces and the final slash are deliberate. The settings must keep the text exactly as
    // typed, while the catalog must receive the normalised address.
    const QString typed_repository = QStringLiteral(" https://github.com/anna/raum-widgets/ ");
    bool drove = false;
    // The click on the publish button returns only after the dialog has closed, so the steps
    // inside it are queued beforehand and run from the dialog's own event loop. Closing the dialog
    // as the last step is what lets the click return.
    QTimer::singleShot(0, &window, [&] {
        auto* d = window.findChild<PublishDialog*>();
        ASSERT_NE(d, nullptr);
        const DialogParts ui(*d);
        ASSERT_TRUE(d->isModal() || d->isVisible());
        drove = true;
        EXPECT_EQ(d->parentWidget(), &window);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Paket veröffentlichen und registrieren"));
        // The exported file, as its name and digest show.
        EXPECT_TRUE(ui.summary->text().endsWith(QStringLiteral("\nDatei: demo.widgets.wg\nSHA-256: ") + exported_sha))
            << ui.summary->text().toStdString();

        // Releases: drafts are not offered, the typed tag stays.
        ui.repository->setText(typed_repository);
        // This tag is in no release. Loading replaces the entries of the list but must not
        // overwrite what the user typed, and must not add it as an entry either, hence the count
        // of 2.
        ui.tag->setCurrentText(QStringLiteral("eigener-tag"));
        ui.load_button->click();
        // Checked before wait_idle(), while the job's results have not been taken in yet: the
        // click itself sets the waiting text.
        EXPECT_EQ(ui.status->text(), QStringLiteral("Bitte warten …"));
        wait_idle(*d);
        ASSERT_EQ(ui.tag->count(), 2);
        EXPECT_EQ(ui.tag->itemText(0), QStringLiteral("demo.widgets-v1.0.0"));
        EXPECT_EQ(ui.tag->itemText(1), QStringLiteral("v0.9.0"));
        EXPECT_EQ(ui.tag->currentText(), QStringLiteral("eigener-tag"));
        EXPECT_EQ(ui.status->text(),
                  QStringLiteral("Öffentliche Releases geladen. Vorhandenen Tag wählen oder eigenen Tag eingeben."));
        EXPECT_TRUE(boxes.boxes.empty());

        // Publish to the existing release.
        ui.tag->setCurrentIndex(0);
        // The answer has to be queued before the click, because the question comes up while the
        // job is being started and nobody is there to answer it.
        boxes.next_answer(QMessageBox::Yes);
        ui.github_button->click();
        wait_idle(*d);
        // The question is the only box; a successful upload is reported in the status line and the
        // check label alone.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("GitHub-Veröffentlichung bestätigen"));
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("demo.widgets.wg öffentlich in anna/raum-widgets, Release "
                                                      "demo.widgets-v1.0.0, hochladen?\nSHA-256: ") +
                                           exported_sha);
        EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Yes | QMessageBox::Cancel);
        // Cancel as the default means that pressing Enter without reading publishes nothing.
        EXPECT_EQ(boxes.boxes[0].default_button, QMessageBox::Cancel);
        EXPECT_EQ(ui.download->text(), QStringLiteral("https://github.com/anna/raum-widgets/releases/download/"
                                                      "demo.widgets-v1.0.0/demo.widgets.wg"));
        // The repository is remembered as soon as the upload has succeeded. The licence address
        // belongs to the submission and is not stored until the catalog has confirmed one.
        EXPECT_EQ(settings.value(QStringLiteral("publish_repository")).toString(), typed_repository);
        EXPECT_FALSE(settings.contains(QStringLiteral("publish_license_url")));
        EXPECT_EQ(ui.status->text(), QStringLiteral("GitHub-Upload abgeschlossen. Download-Link übernommen; "
                                                    "Katalogangaben vervollständigen."));
        EXPECT_EQ(ui.upload_check->text(), QStringLiteral("Auf GitHub geprüft: SHA-256 stimmt überein."));
        EXPECT_EQ(ui.upload_check->textFormat(), Qt::PlainText);

        // Submit with the minimum version still unknown.
        const QString license = QStringLiteral("https://example.org/lizenz ");
        // The trailing space is there on purpose: the settings keep it, the submitted field must
        // come without it.
        ui.license_url->setText(license);
        // Entry 2 is the yes answer. It has to be chosen before the next line, since the box for
        // an unknown minimum version is disabled until then.
        ui.features->setCurrentIndex(2);
        ui.unknown->setChecked(true);
        // A version left in the field must lose against the ticked box: the question calls the
        // minimum unknown, and the submission carries an empty minimum with minimum_unknown set to
        // 1.
        ui.minimum->setText(QStringLiteral("9.9.9"));
        ui.feature_description->setPlainText(QStringLiteral("Neue Diagrammart"));
        ui.description->setPlainText(QStringLiteral("Zwei Uhren"));
        ui.email->setText(QStringLiteral("anna@example.org"));
        ui.processing->setChecked(true);
        ui.rights->setChecked(true);
        boxes.next_answer(QMessageBox::Yes);
        ui.submit_button->click();
        wait_idle(*d);
        ASSERT_EQ(boxes.boxes.size(), 2u) << boxes.boxes.back().text.toStdString();
        EXPECT_EQ(boxes.boxes[1].title, QStringLiteral("Katalogeinreichung bestätigen"));
        EXPECT_EQ(boxes.boxes[1].text,
                  QStringLiteral("Demo 1.0.0\nPaketdatei und alle eingegebenen Angaben an ") +
                      QString::fromStdString(catalog->base()) +
                      QStringLiteral(" senden?\nInterne Kontaktadresse: anna@example.org\nDownload: ") +
                      ui.download->text() +
                      QStringLiteral("\nMindestversion: Noch unbekannt\nDie Version wird zur Prüfung eingereicht und "
                                     "erst nach Freigabe sichtbar."));
        EXPECT_EQ(ui.manage->text(), QString::fromStdString(catalog->base() + LINK_PATH));
        EXPECT_EQ(settings.value(QStringLiteral("publish_repository")).toString(), typed_repository);
        EXPECT_EQ(settings.value(QStringLiteral("publish_license_url")).toString(), license);
        // Once a submission is stored the button stays off, so the same version can't be sent
        // twice from this dialog. Uploading to GitHub is a separate step and stays possible.
        EXPECT_FALSE(ui.submit_button->isEnabled());
        EXPECT_TRUE(ui.github_button->isEnabled());
        EXPECT_EQ(ui.status->text(), QStringLiteral("Einreichung gespeichert; wartet auf Prüfung. Privaten "
                                                    "Verwaltungslink kopieren und sicher aufbewahren."));
        ui.close_button->click();
    });
    window_ui.publish_button->click();
    // Set inside the queued steps, this shows that they ran and found the dialog; otherwise their
    // checks could be skipped unnoticed.
    EXPECT_TRUE(drove);
    // With a package just exported the window uses that file and has no reason to ask for one.
    EXPECT_TRUE(boxes.choosers.empty());
    // The dialog must be gone after closing, not merely hidden, or a later search could find the
    // old one.
    EXPECT_EQ(window.findChild<PublishDialog*>(), nullptr);

    // What went out: the upload of the snapshot and one submission with the normalised repository.
    const auto requests = catalog->requests();
    // One GET for the form and one POST with the submission, in that order, which is why the
    // fields are read from entry 1.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["method"], "POST");
    std::map<std::string, std::string> fields;
    // Each field is a pair of name and value. The map makes them easy to look up, though a name
    // sent twice would keep only its last value.
    for (const auto& field : requests[1]["fields"]) fields[field[0].get<std::string>()] = field[1].get<std::string>();
    EXPECT_EQ(fields["github"], "https://github.com/anna/raum-widgets");
    EXPECT_EQ(fields["minimum"], "");
    EXPECT_EQ(fields["minimum_unknown"], "1");
    EXPECT_EQ(fields["license_url"], "https://example.org/lizenz");

    // The next dialog shows the stored texts again.
    const auto next = dialog();
    const DialogParts next_ui(*next);
    EXPECT_EQ(next_ui.repository->text(), typed_repository);
    EXPECT_EQ(next_ui.license_url->text(), QStringLiteral("https://example.org/lizenz "));
}

// The header shows the package's texts as one line in their own order.
TEST_F(PublishDialogTest, PackageTextCannotForgeLinesInTheHeader) {
    contract::json::Json manifest = contract::json::Json::parse(test_support::widget_manifest(2));
    // The line break would start a second line that looks like the dialog's own file line, and
    // U+2067, the right-to-left isolate, could reorder the text after it. Both must appear as
    // visible escapes, so the first real line break is the dialog's own, after the licence.
    manifest["name"] = "Demo\nDatei: fremd.wg\u2067";
    test_support::write_source(source(), manifest.dump());
    // The altered package takes the place of the fixture's at the same path, which is the one
    // dialog() opens.
    fs::remove(package_path);
    std::ofstream(package_path, std::ios::binary)
        << packer::packing::core::build_package(source(), packer::packing::core::WIDGET).body;
    const auto d = dialog();
    EXPECT_TRUE(DialogParts(*d).summary->text().startsWith(
        QStringLiteral("Demo\\u000ADatei: fremd.wg\\u2067 · demo.widgets · 1.0.0 · MIT\nDatei: demo.widgets.wg\n")));
}

// On a laptop screen of 1366 x 768 with a taskbar, 728 pixels are left: the submit and close buttons
// lie inside the dialog, and the required check boxes scroll into view above them.
TEST_F(PublishDialogTest, AtTheHeightOfALaptopScreenEveryControlIsReachable) {
    const auto d = dialog();
    const DialogParts ui(*d);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    // resize() sets the size without the window frame, so the room for the title bar is taken off
    // the 728 pixels first.
    d->resize(730, 728 - packer::publish_gui::TITLE_BAR_ALLOWANCE);
    // Lets the layout settle at the new size before positions are read.
    QApplication::processEvents();
    for (QWidget* w : std::initializer_list<QWidget*>{ui.submit_button, ui.close_button}) {
        // The position is translated into the dialog's coordinates and the whole rectangle
        // compared, so a button cut off at the lower edge fails as well.
        EXPECT_TRUE(d->rect().contains(QRect(w->mapTo(d.get(), QPoint(0, 0)), w->size())))
            << w->objectName().toStdString();
    }
    auto* scroll = d->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (QWidget* box : std::initializer_list<QWidget*>{ui.processing, ui.rights}) {
        scroll->ensureWidgetVisible(box);
        QApplication::processEvents();
        // Measured against the viewport after scrolling: the check box must be completely visible
        // there, not just somewhere on the scrolled form.
        const QRect where(box->mapTo(scroll->viewport(), QPoint(0, 0)), box->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(where)) << box->objectName().toStdString();
    }
}

TEST_F(PublishDialogTest, StartStateAndTheFeatureRules) {
    // Has to be stored before the dialog is created, which fills its fields from the settings.
    settings.setValue(QStringLiteral("publish_repository"), QStringLiteral("anna/alt"));
    const auto d = dialog();
    const DialogParts ui(*d);
    // 730 x 790, or as tall as the screen leaves room for.
    const int room = d->screen()->availableGeometry().height() - packer::publish_gui::TITLE_BAR_ALLOWANCE;
    // The height follows the screen between two limits: room for 1000 pixels gives 790, room for
    // 600 gives 600, and room for 300 still gives 400.
    EXPECT_EQ(d->size(), QSize(730, std::clamp(room, 400, 790)));
    EXPECT_EQ(ui.repository->text(), QStringLiteral("anna/alt"));
    EXPECT_EQ(ui.repository->placeholderText(), QStringLiteral("Besitzer/Repository"));
    ASSERT_EQ(ui.tag->count(), 1);
    // With no releases loaded the only entry is a suggestion built from the package's identifier
    // and version.
    EXPECT_EQ(ui.tag->currentText(), QStringLiteral("demo.widgets-v1.0.0"));
    EXPECT_TRUE(ui.tag->isEditable());
    EXPECT_FALSE(ui.create_release->isChecked());
    EXPECT_EQ(ui.features->currentText(), QStringLiteral("Bitte auswählen"));
    // The prompt is entry 0, followed by no, yes and unsure as 1, 2 and 3; the steps below choose
    // by these numbers.
    EXPECT_EQ(ui.features->count(), 4);
    // Until the question about new functions is answered, the details that depend on it are
    // locked, while a minimum version can be entered straight away.
    EXPECT_FALSE(ui.unknown->isEnabled());
    EXPECT_FALSE(ui.feature_description->isEnabled());
    EXPECT_TRUE(ui.minimum->isEnabled());
    EXPECT_TRUE(ui.manage->isReadOnly());
    EXPECT_EQ(
        ui.status->text(),
        QStringLiteral("Geprüftes Paket. GitHub-Veröffentlichung und Katalogeinreichung sind getrennte Schritte."));
    EXPECT_EQ(ui.summary->text(),
              QStringLiteral("Demo · demo.widgets · 1.0.0 · MIT\nDatei: demo.widgets.wg\nSHA-256: ") +
                  QString::fromStdString(packer::packing::core::sha256(test_support::read_file(package_path))));
    // Outside text stays plain; only our two notes are rich text with links that open in the browser.
    for (QLabel* label : {ui.summary, ui.status}) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    for (QLabel* note : {ui.cli_note, ui.privacy_note}) {
        EXPECT_EQ(note->textFormat(), Qt::RichText);
        EXPECT_TRUE(note->openExternalLinks());
    }
    EXPECT_TRUE(ui.cli_note->text().contains(QStringLiteral("href=\"https://cli.github.com\">cli.github.com</a>")));
    EXPECT_TRUE(ui.privacy_note->text().startsWith(QStringLiteral("<a ")));
    EXPECT_TRUE(ui.privacy_note->text().contains(QStringLiteral("href=\"") +
                                                 QString::fromStdString(environment().catalog.address) +
                                                 QStringLiteral("/privacy\">Hinweise zur Registrierung lesen</a>. ")));

    // Typed text is put in while the field is still locked, to see later that changing the answer
    // never clears it.
    ui.feature_description->setPlainText(QStringLiteral("Schon getippt"));
    ui.features->setCurrentIndex(2);  // Ja
    EXPECT_TRUE(ui.unknown->isEnabled());
    EXPECT_TRUE(ui.feature_description->isEnabled());
    ui.unknown->setChecked(true);
    // A minimum version that is declared unknown can't be entered at the same time, so the tick
    // locks the field.
    EXPECT_FALSE(ui.minimum->isEnabled());
    ui.features->setCurrentIndex(3);  // Unsicher keeps it
    EXPECT_TRUE(ui.unknown->isChecked());
    ui.features->setCurrentIndex(1);  // Nein
    // Answering no removes the tick as well as locking the box. If the tick stayed, the minimum
    // field would remain locked with no way for the user to free it.
    EXPECT_FALSE(ui.unknown->isChecked());
    EXPECT_FALSE(ui.unknown->isEnabled());
    EXPECT_TRUE(ui.minimum->isEnabled());
    EXPECT_FALSE(ui.feature_description->isEnabled());
    EXPECT_EQ(ui.feature_description->toPlainText(), QStringLiteral("Schon getippt"));
    // The metadata still carries the description although the answer is no and its field is
    // locked. The answer itself is passed on as a fixed word, not as the label shown in the list.
    EXPECT_EQ(d->metadata().text("new_functions_description"), "Schon getippt");
    EXPECT_EQ(d->metadata().text("new_functions"), "no");
}

TEST_F(PublishDialogTest, RefusalsOnTheUiThreadAskNothing) {
    const auto d = dialog();
    const DialogParts ui(*d);
    // The form is still empty here, and the repository is the first thing to be objected to.
    ui.submit_button->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Aktion nicht abgeschlossen"));
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8(pub::REPOSITORY_REFUSED.data()));
    EXPECT_EQ(boxes.boxes[0].format, Qt::PlainText);
    EXPECT_EQ(ui.status->text(), QString::fromUtf8(pub::REPOSITORY_REFUSED.data()));
    // The refusal happens in the click itself, before a worker is started.
    EXPECT_FALSE(job_started(*d));

    ui.repository->setText(QStringLiteral("nur-besitzer"));
    ui.github_button->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].icon, QMessageBox::Warning);
    EXPECT_FALSE(job_started(*d));
    // The fake gh logs each call in this file, so its absence shows that gh was never run.
    EXPECT_FALSE(fs::exists(bin() / "calls.jsonl"));

    // Cancel in the question starts nothing.
    ui.repository->setText(QStringLiteral("anna/raum-widgets"));
    ui.create_release->setChecked(true);
    // No answer has been queued this time, so the question counts as cancelled.
    ui.github_button->click();
    ASSERT_EQ(boxes.boxes.size(), 3u);
    // The extra sentence about creating a missing release belongs to the ticked box; the question
    // in the first test, asked without the tick, doesn't have it.
    EXPECT_TRUE(boxes.boxes[2].text.contains(
        QStringLiteral("\nFalls der Release fehlt, wird er für einen vorhandenen Git-Tag erstellt.\nSHA-256: ")));
    EXPECT_FALSE(job_started(*d));
    EXPECT_FALSE(fs::exists(bin() / "calls.jsonl"));
}

// After the upload the dialog reads the release's file back through gh and compares its SHA-256
// with the snapshot's; only a match fills in the download link.
TEST_F(PublishDialogTest, TheUploadIsReadBackAndCompared) {
    const fs::path other = root / "other.wg";
    std::ofstream(other, std::ios::binary) << "PK nicht das Paket";
    const std::string expected = packer::packing::core::sha256(test_support::read_file(package_path));
    const std::string other_sha = packer::packing::core::sha256(test_support::read_file(other));
    const std::string link =
        "https://github.com/anna/raum-widgets/releases/download/demo.widgets-v1.0.0/demo.widgets.wg";
    // Each row sets what the fake gh does on download and what must follow: the exact same bytes
    // verify the upload, while different bytes and a failed download both leave it unverified,
    // each with its own message.
    const struct {
        const char* name;
        json download;
        bool verified;
        std::string message_start;
    } rows[] = {
        {"the same bytes",
         {{"copy_from", test_support::host_path(package_path)}},
         true,
         "Auf GitHub geprüft: SHA-256 stimmt überein."},
        {"other bytes",
         {{"copy_from", test_support::host_path(other)}},
         false,
         "Die Datei auf GitHub stimmt nicht mit dem Paket überein (SHA-256 des Pakets: " + expected +
             ", auf GitHub: " + other_sha + ")."},
        {"the download fails",
         {{"status", 1}, {"stderr", "HTTP 404"}},
         false,
         "Die hochgeladene Datei konnte auf GitHub nicht geprüft werden: " + std::string(pub::GH_FAILED)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log grows with each call, so it is removed for each row; otherwise calls of the
        // previous row would be read too. Removing a file that isn't there is no error.
        fs::remove(bin() / "calls.jsonl");
        scenario({{"releases", {{"stdout", RELEASES.dump()}}}, {"download", row.download}});
        boxes.boxes.clear();
        const auto d = dialog();
        const DialogParts ui(*d);
        ui.repository->setText(QStringLiteral("anna/raum-widgets"));
        boxes.next_answer(QMessageBox::Yes);
        ui.github_button->click();
        wait_idle(*d);
        EXPECT_TRUE(ui.upload_check->text().startsWith(QString::fromStdString(row.message_start)))
            << ui.upload_check->text().toStdString();
        // The link stays empty unless the read-back matched, so an unverified file can't slip into
        // the catalog submission.
        EXPECT_EQ(ui.download->text(), row.verified ? QString::fromStdString(link) : QString());
        // Box 0 is the question before the upload. A failed check adds a warning as box 1, with
        // the same text as the label and the status line.
        ASSERT_EQ(boxes.boxes.size(), row.verified ? 1u : 2u);
        if (!row.verified) {
            EXPECT_EQ(boxes.boxes[1].icon, QMessageBox::Warning);
            EXPECT_EQ(boxes.boxes[1].text, ui.upload_check->text());
            EXPECT_EQ(ui.status->text(), ui.upload_check->text());
        }
        // One upload, then one download of that file into a folder that is gone afterwards.
        std::vector<json> calls;
        std::ifstream log(bin() / "calls.jsonl");
        for (std::string line; std::getline(log, line);) calls.push_back(json::parse(line));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back()["step"], "download");
        const std::vector<std::string> args = calls.back()["args"];
        // The last argument is the output path, which differs from run to run. It is left out of
        // the comparison and used below to check that its folder has been removed.
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
                  (std::vector<std::string>{"release", "download", "demo.widgets-v1.0.0", "--repo", "anna/raum-widgets",
                                            "--pattern", "demo.widgets.wg", "--output"}));
        EXPECT_FALSE(fs::exists(test_support::utf8_path(args.back()).parent_path()));
        // The download comes directly after the upload, with no other gh call in between.
        EXPECT_EQ(calls[calls.size() - 2]["step"], "upload");
    }
}

TEST_F(PublishDialogTest, WhileAJobRunsTheDialogCannotBeClosed) {
    // The two seconds in the login check keep the job running while the locked state is examined.
    scenario({{"auth", {{"sleep", 2}}}, {"releases", {{"stdout", RELEASES.dump()}}}});
    const auto d = dialog();
    const DialogParts ui(*d);
    d->show();
    ui.repository->setText(QStringLiteral("anna/raum-widgets"));
    ui.load_button->click();
    ASSERT_TRUE(job_started(*d));
    EXPECT_FALSE(ui.controls->isEnabled());
    EXPECT_FALSE(ui.submit_button->isEnabled());
    EXPECT_FALSE(ui.close_button->isEnabled());
    // The management link sits outside the locked part, so it can still be copied while a job
    // runs.
    EXPECT_TRUE(ui.manage->isEnabled());

    // Three ways to close are tried in turn: the Escape key, reject() as a direct call, and
    // close(), which returns false when the window declines.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    d->reject();
    EXPECT_FALSE(d->close());
    ui.load_button->click();  // a second request is dropped
    EXPECT_TRUE(d->isVisible());

    wait_idle(*d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(ui.close_button->isEnabled());
    EXPECT_TRUE(ui.submit_button->isEnabled());
    EXPECT_EQ(ui.tag->count(), 2);
    // The same key closes the dialog now, which shows that it was the running job that held it
    // open before.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
}

TEST_F(PublishDialogTest, WhatTheCatalogsAnswerDoesToTheSubmitButton) {
    // One answer of the catalog to the POST, with the start of the resulting message and whether
    // the author may submit again. That last point is the rule under test: the button comes back
    // only if the answer makes clear that nothing was stored.
    struct Case {
        const char* name;
        json post;
        QString message_start;
        bool submit_enabled_after;
    };
    const Case cases[] = {
        {"not confirmed", page("<p>Fehler: <b>&lt;b&gt;Paket&lt;/b&gt;</b> abgelehnt</p>"),
         QStringLiteral("Einreichung nicht bestätigt. Katalogantwort: Fehler: <b>Paket</b> abgelehnt"), false},
        {"no clear answer",
         {{"status", 200}, {"stall", 10}, {"body", "spät"}},
         QString::fromUtf8(pub::NO_CLEAR_ANSWER.data()),
         false},
        {"refused", page("nein", 403), QString::fromStdString(pub::refused_message(403)), true},
        {"no redirect",
         {{"status", 305}, {"headers", {{"Location", "/register/widget?lang=de"}}}, {"body", ""}},
         QString::fromStdString(pub::refused_message(305)),
         true},
        {"redirected away",
         {{"status", 303}, {"headers", {{"Location", "https://localhost:{port}/x"}}}, {"body", ""}},
         QString::fromUtf8(pub::REDIRECT_REFUSED.data()),
         false},
        {"not UTF-8",
         {{"status", 200}, {"body_hex", "3c703eff3c2f703e"}},
         QString::fromUtf8(pub::NO_CLEAR_ANSWER.data()),
         false},
        {"trickling past the bound",
         {{"status", 200}, {"trickle", 0.1}, {"body", std::string(200, 'x')}},
         QString::fromUtf8(pub::NO_CLEAR_ANSWER.data()),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve({{FORM, form_page()}, {POST, c.post}});
        boxes.boxes.clear();
        // A new dialog for each row, since a submit button that has been locked for good would
        // spoil the next one.
        const auto d = dialog();
        const DialogParts ui(*d);
        fill(*d);
        boxes.next_answer(QMessageBox::Yes);
        ui.submit_button->click();
        wait_idle(*d);
        // The confirmation question first, then the failure.
        ASSERT_EQ(boxes.boxes.size(), 2u);
        const QString message = boxes.boxes[1].text;
        EXPECT_EQ(boxes.boxes[1].title, QStringLiteral("Aktion nicht abgeschlossen"));
        EXPECT_EQ(boxes.boxes[1].format, Qt::PlainText);
        if (!c.message_start.isEmpty()) {
            EXPECT_TRUE(message.startsWith(c.message_start)) << message.toStdString();
        }
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(ui.status->text(), message);
        EXPECT_EQ(ui.submit_button->isEnabled(), c.submit_enabled_after);
        EXPECT_TRUE(ui.load_button->isEnabled());
        EXPECT_TRUE(ui.github_button->isEnabled());
        EXPECT_TRUE(ui.manage->text().isEmpty());
        // Only a confirmed submission stores the licence address, and none of these rows ends in
        // one.
        EXPECT_FALSE(settings.contains(QStringLiteral("publish_license_url")));
        // A job that ends later never enables the button again once a submission may be stored.
        ui.load_button->click();
        wait_idle(*d);
        EXPECT_EQ(ui.submit_button->isEnabled(), c.submit_enabled_after);
    }
}

// Redirect chains inside the catalog, before and after the POST: where each one ends, whether the
// author may submit again, and how many POSTs the catalog saw.
TEST_F(PublishDialogTest, RedirectChainsAreFollowedToTheirEnd) {
    // The three ends of a submission: confirmed with a management link, certainly not stored, or
    // unknown. Only refused lets the author try again.
    enum class Outcome { stored, refused, may_be_stored };
    const auto hop = [](int status, const std::string& to) {
        return json{{"status", status}, {"headers", {{"Location", to}}}, {"body", ""}};
    };
    // Routes for GET /h0 ... /h{n-1}, each redirecting to the next with the codes given, the last
    // one to `end`.
    const auto chain = [&](json& routes, const std::string& first, std::vector<int> codes, const std::string& end) {
        // For the codes 301 and 307 with the form as the start, the first round makes the form
        // answer 301 to /h0, and the second makes GET /h0 answer 307 to the end. The start keeps
        // its own method, while each later stop is a GET route; a request that still arrived as a
        // POST would not find it.
        std::string from = first;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const std::string to = i + 1 == codes.size() ? end : "/h" + std::to_string(i);
            routes[from] = hop(codes[i], to);
            from = "GET " + to;
        }
    };
    // One redirect more than allowed. The round brackets matter: braces would make a list of just
    // two numbers.
    const std::vector<int> too_long(pub::MAX_REDIRECTS + 1, 302);
    const QString no_answer = QString::fromUtf8(pub::NO_CLEAR_ANSWER.data());
    const QString no_form = QString::fromUtf8(pub::FORM_UNAVAILABLE.data());
    struct Case {
        const char* name;
        bool form_side;          // the chain starts at the form page, else at the POST
        std::vector<int> codes;  // the redirects, in order
        json end_page;           // where the chain ends
        Outcome outcome;
        QString message;  // the status line (empty for a stored submission)
        // 0 where the form page could not be loaded, since nothing is sent without it. That is
        // also why those rows count as refused and may be repeated.
        std::size_t posts;
    };
    const Case cases[] = {
        {"form, one hop", true, {302}, form_page(), Outcome::stored, {}, 1},
        {"form, two hops", true, {301, 307}, form_page(), Outcome::stored, {}, 1},
        {"form, three hops", true, {302, 308, 303}, form_page(), Outcome::stored, {}, 1},
        {"form, over the bound", true, too_long, form_page(), Outcome::refused, no_form, 0},
        {"form, error after a redirect", true, {302}, page("kaputt", 500), Outcome::refused, no_form, 0},
        {"POST, one hop", false, {303}, stored_page(), Outcome::stored, {}, 1},
        {"POST, two hops", false, {303, 302}, stored_page(), Outcome::stored, {}, 1},
        {"POST, three hops", false, {301, 307, 308}, stored_page(), Outcome::stored, {}, 1},
        {"POST, over the bound", false, too_long, stored_page(), Outcome::may_be_stored, no_answer, 1},
        {"POST, error after a redirect", false, {303}, page("kaputt", 500), Outcome::may_be_stored, no_answer, 1},
        {"POST, 404 after two redirects", false, {303, 301}, page("weg", 404), Outcome::may_be_stored, no_answer, 1},
        {"POST, no link after two redirects",
         false,
         {302, 302},
         page("<p>Danke</p>"),
         Outcome::may_be_stored,
         QStringLiteral("Einreichung nicht bestätigt. Katalogantwort: Danke"),
         1},
        {"POST refused without redirect",
         false,
         {},
         page("Fehler", 500),
         Outcome::refused,
         QString::fromStdString(pub::refused_message(500)),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes start out working, and the row then replaces only the one where its chain
        // begins. So a row for the form side still has a POST that succeeds, and the other way
        // round.
        json routes{{FORM, form_page()}, {POST, stored_page()}};
        const std::string start = c.form_side ? FORM : POST;
        // Without redirects the start itself gives the final page. This is the row where a 500
        // directly on the POST counts as a refusal, while the same 500 after a redirect leaves the
        // outcome open.
        if (c.codes.empty()) {
            routes[start] = c.end_page;
        } else {
            chain(routes, start, c.codes, "/ende");
            routes["GET /ende"] = c.end_page;
        }
        serve(routes);
        boxes.boxes.clear();
        const auto d = dialog();
        const DialogParts ui(*d);
        fill(*d);
        boxes.next_answer(QMessageBox::Yes);
        ui.submit_button->click();
        wait_idle(*d);
        if (c.outcome == Outcome::stored) {
            EXPECT_EQ(ui.manage->text(), QString::fromStdString(catalog->base() + LINK_PATH));
        } else {
            EXPECT_TRUE(ui.manage->text().isEmpty());
            EXPECT_EQ(ui.status->text(), c.message);
        }
        EXPECT_EQ(ui.submit_button->isEnabled(), c.outcome == Outcome::refused);
        // Not even the slot itself sends again once the catalog may hold the submission.
        boxes.next_answer(QMessageBox::Yes);
        // Calls the slot directly, past the disabled button, with a yes already waiting. If the
        // dialog relied on the button alone, a second POST would go out and the count below would
        // be one too high.
        if (c.outcome != Outcome::refused) deliver(*d, "_submit");
        wait_idle(*d);
        std::size_t posts = 0;
        // Counts only the POSTs, as the requests for the form and for each redirect are in the
        // list too.
        for (const auto& r : catalog->requests()) posts += r["method"] == "POST" ? 1 : 0;
        EXPECT_EQ(posts, c.posts);
    }
}

TEST_F(PublishDialogTest, LoadingTheReleasesJudgesTheNewestEarlierVersion) {
    // Earlier versions as users may have them: one the Studio updates from, one it would refuse.
    const auto earlier = [&](const std::string& name, const std::string& label) {
        std::string manifest = test_support::widget_manifest(1);
        manifest.replace(manifest.find("1.0.0"), 5, "0.9.0");
        manifest.replace(manifest.find("\"Uhr\""), 5, "\"" + label + "\"");
        test_support::write_source(root / name, manifest);
        const fs::path file = root / (name + ".wg");
        std::ofstream(file, std::ios::binary)
            << packer::packing::core::build_package(root / name, packer::packing::core::WIDGET).body;
        return test_support::host_path(file);
    };
    const std::string accepted = earlier("alt-gut", "Uhr");
    const std::string refused = earlier("alt-anders", "Zeit");
    // Newest first; the chosen tag, a draft and a release without this file are passed over.
    const json releases = json::array({
        {{"tag_name", "demo.widgets-v1.0.0"}, {"assets", json::array({{{"name", "demo.widgets.wg"}}})}},
        {{"tag_name", "entwurf-v0.9.5"}, {"draft", true}, {"assets", json::array({{{"name", "demo.widgets.wg"}}})}},
        {{"tag_name", "v0.9.1"}, {"assets", json::array({{{"name", "andere.wg"}}})}},
        {{"tag_name", "v0.9.0"}, {"assets", json::array({{{"name", "demo.widgets.wg"}, {"size", 900}}})}},
    });
    // The prefix names v0.9.0, so even the failing rows show that the three releases ahead of it
    // were passed over.
    const QString failed = QStringLiteral("Frühere Version aus Release v0.9.0 konnte nicht geladen werden: ");

    struct Case {
        const char* name;
        json releases;
        json download;
        // Short only for the hanging download: gh would sleep for 30 seconds and is given up after
        // 5. The other rows have 20 seconds, so that a slow machine doesn't turn them into
        // timeouts.
        std::chrono::milliseconds timeout;
        QString line;
    };
    const Case cases[] = {
        {"accepted",
         releases,
         {{"copy_from", accepted}},
         20s,
         QStringLiteral("Update von 0.9.0 (Release v0.9.0) auf 1.0.0 zulässig: 1 neues Widget (clock1).")},
        {"refused",
         releases,
         {{"copy_from", refused}},
         20s,
         QStringLiteral(
             "Warnung: Das Studio nimmt dieses Paket nicht als Update von Version 0.9.0 (Release v0.9.0) an: "
             "Paket-Updates dürfen vorhandene Widgets nicht ändern oder entfernen.")},
        {"none", RELEASES, json::object(), 20s, QString::fromUtf8(pub::NO_PREVIOUS_VERSION.data())},
        {"download fails",
         releases,
         {{"status", 1}, {"stderr", "HTTP 404 token=geheim-123"}},
         20s,
         failed + QString::fromUtf8(pub::GH_FAILED.data())},
        {"download hangs", releases, {{"sleep", 30}}, 5s, failed + QString::fromUtf8(pub::GH_TIMED_OUT.data())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bin() / "calls.jsonl");
        scenario({{"releases", {{"stdout", c.releases.dump()}}}, {"download", c.download}});
        // A copy of the environment for this row, so the shortened timeout doesn't carry over to
        // the next.
        PublishSettings env = environment();
        env.github.timeout = c.timeout;
        PublishDialog d(package_path, settings, env);
        const DialogParts ui(d);
        EXPECT_EQ(ui.previous_version->accessibleName(), QStringLiteral("Update-Prüfung"));
        EXPECT_EQ(ui.previous_version->textFormat(), Qt::PlainText);
        ui.repository->setText(QStringLiteral("anna/raum-widgets"));
        ui.load_button->click();
        wait_idle(d);

        // Compared in full, not just by its start: what gh wrote to its error output, here with a
        // token in it, must not appear in the line.
        EXPECT_EQ(ui.previous_version->text(), c.line);
        // Screen readers get the same verdict as the eye.
        EXPECT_EQ(ui.previous_version->accessibleDescription(), c.line);
        // The load itself, its message and the buttons are as without the comparison.
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(ui.status->text(),
                  QStringLiteral("Öffentliche Releases geladen. Vorhandenen Tag wählen oder eigenen Tag eingeben."));
        EXPECT_EQ(ui.tag->currentText(), QStringLiteral("demo.widgets-v1.0.0"));
        EXPECT_TRUE(ui.github_button->isEnabled());
        EXPECT_TRUE(ui.submit_button->isEnabled());

        std::vector<json> downloads;
        std::ifstream in(bin() / "calls.jsonl");
        for (std::string line; std::getline(in, line);) {
            const json call = json::parse(line);
            if (call["step"] == "download") downloads.push_back(call);
        }
        // The row with an empty download object has no earlier version to fetch, so gh must not
        // have been asked for a file at all.
        if (c.download.empty()) {
            EXPECT_TRUE(downloads.empty());
            continue;
        }
        ASSERT_EQ(downloads.size(), 1u);
        // The output path is different each time, so it is taken from the log and put into the
        // expected arguments.
        const std::string output = downloads[0]["output"];
        EXPECT_EQ(downloads[0]["args"], json({"release", "download", "v0.9.0", "--repo", "anna/raum-widgets",
                                              "--pattern", "demo.widgets.wg", "--output", output}));
        // The full set of variables is compared: prompts are off because nobody could answer them,
        // and the host is fixed whatever the user's own setup says.
        EXPECT_EQ(downloads[0]["env"],
                  json({{"GH_PROMPT_DISABLED", "1"}, {"GH_HOST", "github.com"}, {"GH_PAGER", "cat"}}));
        const fs::path folder = test_support::utf8_path(output).parent_path();
        // rfind with position 0 tests whether the name begins with the prefix.
        EXPECT_EQ(folder.filename().string().rfind("studio-previous-", 0), 0u) << output;
        EXPECT_EQ(test_support::utf8_path(output).filename(), "demo.widgets.wg");
        // The temporary folder must be gone after each row, also after the failed and the
        // abandoned download.
        EXPECT_FALSE(fs::exists(folder)) << output;
    }

    // A tool package has no such rule, so the line is not shown.
    test_support::write_source(root / "werkzeug", test_support::tool_manifest());
    const fs::path tool = exports() / "demo.tools.tp";
    std::ofstream(tool, std::ios::binary)
        << packer::packing::core::build_package(root / "werkzeug", packer::packing::core::TOOL).body;
    PublishDialog tool_dialog(tool, settings, environment());
    // isVisible() is false for everything inside a window that isn't shown, so without this the
    // next check would prove nothing.
    tool_dialog.show();
    EXPECT_FALSE(DialogParts(tool_dialog).previous_version->isVisible());
}

// The dialog learns that a submission may be stored from the job's outcome, not from the words of
// a message: the same sentence from elsewhere leaves the submit button alone.
TEST_F(PublishDialogTest, OnlyTheTypedOutcomeMarksASubmission) {
    const auto d = dialog();
    const DialogParts ui(*d);
    const QString unclear = QString::fromUtf8(pub::NO_CLEAR_ANSWER.data());
    // What a worker delivers as it ends: its failure, then its end, which decides the button.
    const auto job_ends = [&](const QString& message, bool submission_may_be_stored) {
        deliver(*d, "_error", Q_ARG(QString, message), Q_ARG(bool, submission_may_be_stored));
        deliver(*d, "_finished");
    };
    job_ends(unclear, false);
    job_ends(QStringLiteral("Einreichung nicht bestätigt. Katalogantwort: x"), false);
    // Two messages that sound like a stored submission, both delivered with false, leave the
    // button usable.
    EXPECT_TRUE(ui.submit_button->isEnabled());
    // The same text as in the first call; only the flag differs, and it alone locks the button,
    // even though the end of the job would normally free it.
    job_ends(unclear, true);
    EXPECT_FALSE(ui.submit_button->isEnabled());
    // One box for each of the three errors; the end of a job adds none.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[2].text, unclear);
}

TEST_F(PublishDialogTest, PublishButtonWithoutAnExportedFileAsksForOne) {
    packer::gui::PackerWindow window({}, environment());
    const test_support::WindowParts window_ui(window);
    window_ui.destination->setText(QString::fromStdString(exports().string()));
    // No path has been queued, so the chooser comes back empty, and an abandoned choice must not
    // lead to an error box.
    window_ui.publish_button->click();  // cancelled: nothing more
    ASSERT_EQ(boxes.choosers.size(), 1u);
    EXPECT_EQ(boxes.choosers[0].caption, QStringLiteral("Exportiertes Paket wählen"));
    // The chooser opens in the destination folder, where an exported package would be.
    EXPECT_EQ(boxes.choosers[0].start, QString::fromStdString(exports().string()));
    EXPECT_EQ(boxes.choosers[0].filter, QStringLiteral("Studio-Pakete (*.wg *.tp)"));
    EXPECT_TRUE(boxes.boxes.empty());

    // The bytes are those of the valid package and only the file name differs from
    // demo.widgets.wg, so the refusal below is about the name.
    fs::copy_file(package_path, exports() / "Demo.wg");
    boxes.next_path(QString::fromStdString((exports() / "Demo.wg").string()));
    window_ui.publish_button->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Ungültiges Paket"));
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8(pub::LOAD_REFUSED.data()));
    // A refused file is reported in the main window, and the publish dialog is never left behind.
    EXPECT_EQ(window.findChild<PublishDialog*>(), nullptr);
}

// The brightest colour of a widget as drawn (its text, on this dark look) and the colour that
// fills most of it (its background).

}  // namespace
