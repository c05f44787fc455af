/*
 * Builds the form that uploads one loaded package to a GitHub release and then submits it to the
 * catalog, and moves the network work off the UI thread. Each action copies what it needs from the
 * widgets, hands a lambda to _start(), and gets its value back through a queued success handler,
 * or its error through _error(). After either, _finished() frees the worker and restores the form.
 * The pointer `job` marks a running action, and `submitted` locks the submit button once the
 * catalog holds or may hold the package. A verified upload fills the download field, which the
 * catalog step then reads.
 */
#include "packer/publish_gui/publish_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStringList>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "contract/errors.h"
#include "packer/packing/core.h"
#include "packer/widgets/dialogs.h"
#include "packer/widgets/look.h"
#include "packer/publishing/catalog.h"
#include "packer/publishing/github.h"

namespace packer::publish_gui {

namespace pub = packer::publishing;
using widgets::field_label;
using widgets::plain_label;

namespace {

// Names under which the settings keep the last repository and licence link. Changing one loses
// what users have already saved under it.
const QString REPOSITORY_KEY = QStringLiteral("publish_repository");
const QString LICENSE_URL_KEY = QStringLiteral("publish_license_url");

// Both directions go through UTF-8, so umlauts in manifests and form fields survive the trip
// between Qt and the std::string interfaces.
QString qtext(const std::string& text) { return QString::fromStdString(text); }
std::string utf8(const QString& text) { return text.toStdString(); }

QString manifest_text(const contract::json::Json& manifest, const char* key) {
    return qtext(packing::core::shown_member(manifest, key, false, "—"));
}

// A note of our own with real links; everything else in the dialog is plain text.
QLabel* link_note(const QString& html) {
    // Created without a parent. The layout that receives the label gives it one, so the caller
    // must add it to a form.
    auto* label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

// In the look's link colour, written into the link itself: a style sheet above the dialog would
// otherwise leave Qt's default dark blue on the dark window.
QString anchor(const QString& href, const QString& text) {
    // Both arguments are escaped here, so a quote or an ampersand in a configured address cannot
    // end the attribute early. Callers pass raw text; escaping it beforehand would show the
    // escapes to the user.
    return QStringLiteral("<a style=\"color: ") + widgets::with_colours("{accent}") + QStringLiteral("\" href=\"") +
           href.toHtmlEscaped() + QStringLiteral("\">") + text.toHtmlEscaped() + QStringLiteral("</a>");
}

// A long link shows its beginning, where one can tell what it points to.
void show_link(QLineEdit* field, const QString& link) {
    field->setText(link);
    field->setCursorPosition(0);
}

// `name` becomes the object name and must be plain Latin-1. The button has no parent until a
// layout takes it.
QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Two buttons of the same width in one row.
QHBoxLayout* side_by_side(QPushButton* first, QPushButton* second) {
    auto* row = new QHBoxLayout;
    row->addWidget(first, 1);
    row->addWidget(second, 1);
    return row;
}

// What publishing brings back to the UI thread: the link, and what the release holds afterwards.
struct Published {
    // Travels inside a QVariant from the worker to the success handler, so the struct must stay
    // default-constructible and copyable.
    QString link;
    pub::UploadCheck check;
};

// The warning for an upload whose file on GitHub is not the snapshot's.
QString not_verified(const pub::UploadCheck& check, const std::string& expected) {
    // Callers have already handled the equal state. `different` reports both hashes; whatever else
    // arrives is reported as a check that could not be made, with the reason from `failure`.
    if (check.state == pub::UploadCheck::State::different) {
        return QStringLiteral("Die Datei auf GitHub stimmt nicht mit dem Paket überein (SHA-256 des Pakets: ") +
               qtext(expected) + QStringLiteral(", auf GitHub: ") + qtext(check.found_sha256) +
               QStringLiteral("). Download-Link nicht übernommen; Release auf GitHub prüfen.");
    }
    return QStringLiteral("Die hochgeladene Datei konnte auf GitHub nicht geprüft werden: ") + qtext(check.failure) +
           QStringLiteral(" Download-Link nicht übernommen; Release auf GitHub prüfen.");
}

// What loading the releases brings back to the UI thread.
struct Loaded {
    // The list is kept as fetched, drafts included as far as release_list leaves them in;
    // _loaded() does the filtering for the tag box.
    contract::json::Json releases;
    std::optional<pub::PreviousVersion> previous;
};

}  // namespace

// The package is loaded in the initialiser list, before any widget exists, so a load that throws
// leaves no half-built dialog. Rows are created next, and signals are connected last, because the
// connect calls need the widget pointers that the row methods set.
PublishDialog::PublishDialog(const std::filesystem::path& path, QSettings& settings_, PublishSettings services_,
                             QWidget* parent)
    : QDialog(parent)
    , package(std::make_shared<const pub::Package>(pub::load_package(path)))
    , settings(settings_)
    , services(std::move(services_)) {
    setWindowTitle(QStringLiteral("Paket veröffentlichen und registrieren"));
    // Never taller than the screen's free height with a title bar: the buttons stay on the screen
    // of a laptop (768 pixels with a taskbar), and the form scrolls above them.
    const int room = screen() ? screen()->availableGeometry().height() - TITLE_BAR_ALLOWANCE : 790;
    // With 728 free pixels room is 688 and the dialog gets 688; with 1040 free, room is 1000 and
    // is cut to 790. A room below 400 is raised to 400.
    resize(730, std::clamp(room, 400, 790));
    const contract::json::Json& manifest = package->manifest;

    auto* root = new QVBoxLayout(this);

    summary = plain_label(manifest_text(manifest, "name") + QStringLiteral(" · ") + manifest_text(manifest, "id") +
                          QStringLiteral(" · ") + manifest_text(manifest, "version") + QStringLiteral(" · ") +
                          manifest_text(manifest, "license") + QStringLiteral("\nDatei: ") +
                          qtext(package->file_name()) + QStringLiteral("\nSHA-256: ") + qtext(package->sha256()));
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(summary);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // One parent for all form fields lets _start() and _finished() switch them together. The
    // summary, the status line, the management link and the two bottom buttons sit outside it, so
    // the status stays readable during a job and the two buttons need switching of their own.
    controls = new QWidget;
    controls->setObjectName(QStringLiteral("controls"));
    auto* form = new QFormLayout(controls);

    _github_rows(form);
    _catalog_rows(form);

    scroll->setWidget(controls);
    root->addWidget(scroll, 1);
    _footer(root);

    connect(load_button, &QPushButton::clicked, this, &PublishDialog::_load);
    connect(github_button, &QPushButton::clicked, this, &PublishDialog::_publish);
    connect(submit_button, &QPushButton::clicked, this, &PublishDialog::_submit);
    connect(close_button, &QPushButton::clicked, this, &PublishDialog::reject);
    // Connected after the box was filled, so adding the items triggered nothing; the direct call
    // below sets the first state instead.
    connect(features, &QComboBox::currentIndexChanged, this, &PublishDialog::_features_changed);
    // Ticking the box disables the minimum field but keeps its text, so unticking brings the typed
    // version back.
    connect(unknown, &QCheckBox::toggled, this, [this](bool checked) { minimum->setEnabled(!checked); });
    _features_changed();
}

// Below the form: the status line, the management link and the two buttons of the catalog step.
void PublishDialog::_footer(QVBoxLayout* root) {
    status = plain_label(
        QStringLiteral("Geprüftes Paket. GitHub-Veröffentlichung und Katalogeinreichung sind getrennte Schritte."));
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    root->addWidget(status);

    // Filled by _submitted(). The link is not written to the settings, so once the dialog is gone
    // the user has just the copy they made.
    manage = new QLineEdit;
    manage->setObjectName(QStringLiteral("manage"));
    manage->setReadOnly(true);
    manage->setPlaceholderText(
        QStringLiteral("Privater Verwaltungslink erscheint nach erfolgreicher Einreichung – sicher aufbewahren"));
    manage->setAccessibleName(QStringLiteral("Privater Verwaltungslink"));
    root->addWidget(manage);

    submit_button = button(QStringLiteral("Im Katalog registrieren"), "submit_button");
    close_button = button(QStringLiteral("Schließen"), "close_button");
    root->addLayout(side_by_side(submit_button, close_button));
}

// The rows of the GitHub step: repository, tag, release, the buttons, the update line, the gh note.
void PublishDialog::_github_rows(QFormLayout* form) {
    // Starts with the repository saved by an earlier successful upload or submission, and stays
    // blank when none was saved.
    repository = new QLineEdit(settings.value(REPOSITORY_KEY, QString()).toString());
    repository->setObjectName(QStringLiteral("repository"));
    repository->setPlaceholderText(QStringLiteral("Besitzer/Repository"));
    form->addRow(field_label(QStringLiteral("GitHub-Repository"), repository), repository);

    tag = new QComboBox;
    tag->setObjectName(QStringLiteral("tag"));
    tag->setEditable(true);
    // Proposes a tag from id and version: id uhr with version 1.1.0 gives uhr-v1.1.0. The box is
    // editable, so the user can replace it, and _loaded() later adds the existing tags without
    // touching the text.
    tag->addItem(manifest_text(package->manifest, "id") + QStringLiteral("-v") +
                 manifest_text(package->manifest, "version"));
    tag->setCurrentIndex(0);
    widgets::wheel_only_with_focus(tag);
    form->addRow(field_label(QStringLiteral("Release-Tag"), tag), tag);

    create_release = new QCheckBox(QStringLiteral("Release für vorhandenen Git-Tag erstellen"));
    create_release->setObjectName(QStringLiteral("create_release"));
    form->addRow(QString(), create_release);

    load_button = button(QStringLiteral("Releases laden"), "load_button");
    github_button = button(QStringLiteral("Paket auf GitHub veröffentlichen"), "github_button");
    form->addRow(side_by_side(load_button, github_button));

    previous_version =
        plain_label(QStringLiteral("Beim Laden der Releases wird die neueste frühere Version gesucht und verglichen."));
    previous_version->setObjectName(QStringLiteral("previous_version"));
    previous_version->setWordWrap(true);
    previous_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previous_version->setAccessibleName(QStringLiteral("Update-Prüfung"));
    previous_version->setAccessibleDescription(previous_version->text());
    form->addRow(field_label(QStringLiteral("Update-Prüfung"), previous_version), previous_version);
    // Hides field and label for package kinds without additive updates. The label object still
    // exists, so _previous_checked() can write to it whatever the kind.
    form->setRowVisible(previous_version, package->kind.additive_updates);

    const QString cli_home = qtext(services.github.cli_home);
    // The note shows just the host of the link. A value in which QUrl finds no host is shown
    // whole, so the link text does not end up blank.
    QString cli_host = QUrl(cli_home).host();
    if (cli_host.isEmpty()) cli_host = cli_home;
    cli_note = link_note(QStringLiteral("GitHub CLI benötigt: ") + anchor(cli_home, cli_host) +
                         QStringLiteral(". Vorher im Terminal mit „gh auth login“ anmelden. Bestehende Dateien "
                                        "werden nicht überschrieben."));
    cli_note->setObjectName(QStringLiteral("cli_note"));
    form->addRow(cli_note);
}

// The rows of the catalog step: links, versions, texts, contact, the notes and the consents.
void PublishDialog::_catalog_rows(QFormLayout* form) {
    // _published() overwrites this after a verified upload. It stays editable, so a package hosted
    // elsewhere can be submitted without the GitHub step.
    download = new QLineEdit;
    download->setObjectName(QStringLiteral("download"));
    download->setPlaceholderText(QStringLiteral("HTTPS-Link zur festen .wg- oder .tp-Version"));
    form->addRow(field_label(QStringLiteral("Download-Link"), download), download);
    // This row has no caption and stays hidden until _show_upload_check() gives it a text.
    upload_check = plain_label(QString());
    upload_check->setObjectName(QStringLiteral("upload_check"));
    upload_check->setWordWrap(true);
    form->addRow(upload_check);
    // Shown once an upload was read back.
    form->setRowVisible(upload_check, false);

    license_url = new QLineEdit(settings.value(LICENSE_URL_KEY, QString()).toString());
    license_url->setObjectName(QStringLiteral("license_url"));
    form->addRow(field_label(QStringLiteral("Link zum Lizenztext"), license_url), license_url);

    _version_rows(form);

    description = new QTextEdit;
    description->setObjectName(QStringLiteral("description"));
    // Pasted formatting is dropped on entry, so what the user sees matches the plain text that
    // metadata() reads.
    description->setAcceptRichText(false);
    description->setMaximumHeight(100);
    form->addRow(field_label(QStringLiteral("Paketbeschreibung"), description), description);

    email = new QLineEdit;
    email->setObjectName(QStringLiteral("email"));
    form->addRow(field_label(QStringLiteral("Kontakt-E-Mail (intern)"), email), email);

    _consent_rows(form);
}

// The Studio version the package needs, and whether it brings new Studio functions.
void PublishDialog::_version_rows(QFormLayout* form) {
    minimum = new QLineEdit;
    minimum->setObjectName(QStringLiteral("minimum"));
    minimum->setPlaceholderText(QStringLiteral("z. B. 0.1.216"));
    form->addRow(field_label(QStringLiteral("Studio-Mindestversion"), minimum), minimum);

    features = new QComboBox;
    features->setObjectName(QStringLiteral("features"));
    // The second argument is the item's data. metadata() sends it as new_functions and
    // _features_changed() compares it, so the labels can be reworded freely but the data strings
    // must change in all these places together.
    features->addItem(QStringLiteral("Bitte auswählen"), QString());
    features->addItem(QStringLiteral("Nein"), QStringLiteral("no"));
    features->addItem(QStringLiteral("Ja"), QStringLiteral("yes"));
    features->addItem(QStringLiteral("Unsicher"), QStringLiteral("unsure"));
    features->setCurrentIndex(0);
    widgets::wheel_only_with_focus(features);
    form->addRow(field_label(QStringLiteral("Neue Studio-Funktionen?"), features), features);

    unknown = new QCheckBox(QStringLiteral("Mindestversion noch unbekannt (nur Ja / Unsicher)"));
    unknown->setObjectName(QStringLiteral("unknown"));
    // Disabled until "Ja" or "Unsicher" is chosen; _features_changed() switches it together with
    // the feature description below.
    unknown->setEnabled(false);
    form->addRow(QString(), unknown);

    feature_description = new QTextEdit;
    feature_description->setObjectName(QStringLiteral("feature_description"));
    feature_description->setAcceptRichText(false);
    feature_description->setMaximumHeight(80);
    feature_description->setEnabled(false);
    form->addRow(field_label(QStringLiteral("Neue Funktionen"), feature_description), feature_description);
}

// The privacy note and the two consents that submitting needs.
void PublishDialog::_consent_rows(QFormLayout* form) {
    // The link is built by appending to the configured catalog address, so it follows the same
    // server that _submit() sends to.
    privacy_note = link_note(anchor(qtext(services.catalog.address) + QStringLiteral("/privacy"),
                                    QStringLiteral("Hinweise zur Registrierung lesen")) +
                             QStringLiteral(". Paket und Angaben einschließlich der internen Kontaktadresse gehen "
                                            "an den Katalog und gegebenenfalls das konfigurierte Prüfpostfach. "
                                            "Name, E-Mail und Webseite werden nicht öffentlich angezeigt."));
    privacy_note->setObjectName(QStringLiteral("privacy_note"));
    form->addRow(privacy_note);

    // Both consents start unticked and are not remembered between dialogs. Their state reaches the
    // check in _submit() through metadata().
    processing = new QCheckBox(QStringLiteral("Hinweise gelesen; Verarbeitung zur Prüfung zugestimmt"));
    processing->setObjectName(QStringLiteral("processing"));
    form->addRow(processing);
    rights = new QCheckBox(QStringLiteral("Ich darf das Paket unter der angegebenen Lizenz verteilen"));
    rights->setObjectName(QStringLiteral("rights"));
    form->addRow(rights);
}

// Blocks the UI thread until a running action ends. The job is a child of this dialog, and
// destroying a QThread that still runs would abort the program. Handlers still queued for this
// dialog are dropped with it.
PublishDialog::~PublishDialog() {
    // The worker reads the package and reports to this object; it never outlives either.
    if (job) job->wait();
}

// Reads widgets, so it must run on the UI thread; _submit() calls it once and copies the result
// into the action. Typed text is trimmed at both ends. Disabled fields are read as well: with the
// unknown box ticked, an earlier typed minimum is still in the result next to the flag.
pub::Metadata PublishDialog::metadata() const {
    pub::Metadata m;
    m.set("github", utf8(repository->text().trimmed()));
    m.set("download", utf8(download->text().trimmed()));
    m.set("license_url", utf8(license_url->text().trimmed()));
    m.set("minimum", utf8(minimum->text().trimmed()));
    m.set("email", utf8(email->text().trimmed()));
    m.set("description", utf8(description->toPlainText().trimmed()));
    m.set("new_functions", utf8(features->currentData().toString()));
    m.set("minimum_unknown", unknown->isChecked());
    m.set("new_functions_description", utf8(feature_description->toPlainText().trimmed()));
    m.set("processing", processing->isChecked());
    m.set("rights", rights->isChecked());
    return m;
}

// Clearing the unknown box also emits its toggled signal, which enables the minimum field again.
// Example: "Unsicher" with the box ticked, then a change to "Nein": the box is cleared and
// disabled, and the version can be typed. The feature description is disabled but keeps its text.
void PublishDialog::_features_changed() {
    const QString value = features->currentData().toString();
    const bool extended = value == QStringLiteral("yes") || value == QStringLiteral("unsure");
    feature_description->setEnabled(extended);
    unknown->setEnabled(extended);
    if (!extended) unknown->setChecked(false);
}

// Drops the request without a message when a job exists, so at most one worker runs. `action` runs
// on the worker and must not touch widgets; `success` runs on the UI thread, and not at all when
// the action throws.
void PublishDialog::_start(Job::Action action, std::function<void(const QVariant&)> success) {
    if (job) return;
    controls->setEnabled(false);
    submit_button->setEnabled(false);
    close_button->setEnabled(false);
    status->setText(QStringLiteral("Bitte warten …"));
    // `job` stays set until _finished() clears it. During that time it blocks a second start, a
    // submission and closing the dialog.
    job = new Job(std::move(action), this);
    // Queued: the handlers run on the UI thread in the order the worker emitted, so a success or
    // failure is always handled before _finished decides about the submit button.
    connect(
        job, &Job::result, this, [success = std::move(success)](const QVariant& value) { success(value); },
        Qt::QueuedConnection);
    connect(job, &Job::failed, this, &PublishDialog::_error, Qt::QueuedConnection);
    connect(job, &QThread::finished, this, &PublishDialog::_finished, Qt::QueuedConnection);
    // Started after all three connections exist. A short action could otherwise emit before a
    // handler is attached, and its result would be lost.
    job->start();
}

// Runs after success and failure alike. The null check makes a repeated call harmless: it just
// recomputes the widget states.
void PublishDialog::_finished() {
    if (job) {
        job->wait();  // finished is emitted just before the thread ends
        // Deleted from the event loop rather than here, since events or signals of this object may
        // still be in progress.
        job->deleteLater();
        job = nullptr;
    }
    controls->setEnabled(true);
    close_button->setEnabled(true);
    // Stays disabled once a submission was stored or may have been. Nothing in the dialog resets
    // `submitted`.
    submit_button->setEnabled(!submitted);
    // Enabling `controls` does not decide which dependent fields are usable, so this line and the
    // next derive that again from the current choice and the unknown box.
    _features_changed();
    minimum->setEnabled(!unknown->isChecked());
}

// Serves failures from the worker and also the input checks in _publish() and _submit(). Those
// stop before a job starts and leave the flag at false, so the user can correct the form and try
// again.
void PublishDialog::_error(const QString& message, bool submission_may_be_stored) {
    status->setText(message);
    // Set before the message box opens. Should the box run its own event loop, the queued
    // _finished() can run while it is open and must already find the flag.
    if (submission_may_be_stored) submitted = true;
    widgets::warning(this, QStringLiteral("Aktion nicht abgeschlossen"), message);
}

void PublishDialog::_load() {
    // Form values are read here, on the UI thread, because the worker may not access widgets. The
    // lambda captures these copies instead of `this`.
    const std::string repo = utf8(repository->text());
    const std::string chosen_tag = utf8(tag->currentText());
    const pub::GitHubSettings github = services.github;
    // Shares ownership of the immutable package, so no file content is copied and the package
    // lives as long as the action does.
    const std::shared_ptr<const pub::Package> snapshot = package;
    _start(
        [repo, chosen_tag, github, snapshot]() {
            const pub::GitHub gh(github);
            // An exception here ends the action, and Job turns it into failed; the tag box then
            // keeps its old entries.
            Loaded loaded{pub::release_list(gh.releases(repo)), std::nullopt};
            // Raises nothing: the earlier version only informs, it never stops the load.
            loaded.previous = pub::check_previous_version(gh, repo, loaded.releases, *snapshot, chosen_tag);
            return QVariant::fromValue(std::move(loaded));
        },
        [this](const QVariant& value) {
            // The type must be the one the action packed. For another type, value() would return a
            // default-constructed object without any error.
            const Loaded loaded = value.value<Loaded>();
            _loaded(loaded.releases);
            if (loaded.previous) _previous_checked(*loaded.previous);
        });
}

// The accessible name stays the fixed caption, so the description has to be updated with the text
// for screen readers to get the new result.
void PublishDialog::_previous_checked(const pub::PreviousVersion& previous) {
    const QString line = qtext(previous.line);
    previous_version->setText(line);
    previous_version->setAccessibleDescription(line);
}

// Refills the tag box without losing what the user typed. With uhr-v1.1.0 typed and one release
// v1.0.0 loaded, the list offers v1.0.0 while the field still reads uhr-v1.1.0. Anything but an
// array leaves the list empty.
void PublishDialog::_loaded(const contract::json::Json& releases) {
    const QString typed = tag->currentText();
    tag->clear();
    if (releases.is_array()) {
        for (const contract::json::Json& release : releases) {
            // Drafts are left out, and so are entries that are not objects. The object test comes
            // first, so is_draft() is not called on other values.
            if (!release.is_object() || pub::is_draft(release)) continue;
            const auto name = release.find("tag_name");
            if (name != release.end() && name->is_string()) tag->addItem(qtext(name->get<std::string>()));
        }
    }
    // Must follow the loop: clear() wipes the edit text, and the first item added to an empty box
    // becomes the current one. On an editable box this sets the text without adding an entry.
    tag->setCurrentText(typed);
    status->setText(QStringLiteral("Öffentliche Releases geladen. Vorhandenen Tag wählen oder eigenen Tag eingeben."));
}

// Checks the repository name, asks the user, then uploads and reads back. Tag, checkbox and
// repository are taken before the question, so the upload uses the values the user confirmed, with
// `repo` in the form that repository_name() returned.
void PublishDialog::_publish() {
    const QString typed_tag = tag->currentText();
    const bool create = create_release->isChecked();
    std::string repo;
    try {
        repo = pub::repository_name(utf8(repository->text()), services.github.origin);
    } catch (const contract::errors::UserError& e) {
        _error(QString::fromUtf8(e.what()));
        return;
    }
    QStringList lines;
    lines << qtext(package->file_name()) + QStringLiteral(" öffentlich in ") + qtext(repo) +
                 QStringLiteral(", Release ") + typed_tag + QStringLiteral(", hochladen?");
    if (create) lines << QStringLiteral("Falls der Release fehlt, wird er für einen vorhandenen Git-Tag erstellt.");
    // Taken from the same immutable package object that the action uploads, so the confirmed hash
    // belongs to the bytes held in memory, even if the file on disk changes meanwhile.
    lines << QStringLiteral("SHA-256: ") + qtext(package->sha256());
    if (widgets::question(this, QStringLiteral("GitHub-Veröffentlichung bestätigen"), lines.join(QLatin1Char('\n'))) !=
        QMessageBox::Yes)
        return;

    const std::string tag_text = utf8(typed_tag);
    const pub::GitHubSettings github = services.github;
    const std::shared_ptr<const pub::Package> snapshot = package;
    _start(
        [repo, tag_text, create, github, snapshot]() {
            const pub::GitHub gh(github);
            // If publish() throws, the read-back below is skipped and the failure goes to
            // _error(); the download field then stays as it was.
            Published published{qtext(gh.publish(*snapshot, repo, tag_text, create)), {}};
            // What users will download is what the release holds now, read back, not what was sent.
            published.check = gh.check_upload(*snapshot, repo, tag_text);
            return QVariant::fromValue(std::move(published));
        },
        [this](const QVariant& value) {
            const Published published = value.value<Published>();
            // Just this state hands the link to the catalog step. In the other cases the download
            // field keeps its earlier content, and the warning says why.
            if (published.check.state == pub::UploadCheck::State::equal) {
                _published(published.link);
                // fromUtf8 receives a bare pointer here, so the constant has to end in a zero
                // byte, as a string literal does.
                _show_upload_check(QString::fromUtf8(pub::UPLOAD_VERIFIED.data()));
                return;
            }
            const QString warning = not_verified(published.check, package->sha256());
            // The repository is remembered here too, because publish() itself returned without an
            // error; what failed is the comparison afterwards.
            settings.setValue(REPOSITORY_KEY, repository->text());
            _show_upload_check(warning);
            status->setText(warning);
            widgets::warning(this, QStringLiteral("Upload nicht bestätigt"), warning);
        });
}

// Makes the row visible on first use. Nothing hides it again, and a later upload that is read back
// replaces the text.
void PublishDialog::_show_upload_check(const QString& text) {
    upload_check->setText(text);
    if (auto* form = qobject_cast<QFormLayout*>(controls->layout())) form->setRowVisible(upload_check, true);
}

// Replaces whatever was in the download field, including a link typed by hand.
void PublishDialog::_published(const QString& link) {
    show_link(download, link);
    settings.setValue(REPOSITORY_KEY, repository->text());
    status->setText(
        QStringLiteral("GitHub-Upload abgeschlossen. Download-Link übernommen; Katalogangaben "
                       "vervollständigen."));
}

void PublishDialog::_submit() {
    // One submission per dialog once the catalog may hold one, whatever calls this.
    if (submitted || job) return;
    // Taken once and used for the check, the question and the submission, so the three cannot
    // differ.
    const pub::Metadata data = metadata();
    try {
        // Runs before the question, so the user is not asked to confirm data that is then
        // rejected. It works on local values, with no worker involved.
        pub::validate_registration(*package, data, services.github.origin);
    } catch (const contract::errors::UserError& e) {
        _error(QString::fromUtf8(e.what()));
        return;
    }
    const contract::json::Json& manifest = package->manifest;
    QStringList lines;
    lines << manifest_text(manifest, "name") + QLatin1Char(' ') + manifest_text(manifest, "version");
    lines << QStringLiteral("Paketdatei und alle eingegebenen Angaben an ") + qtext(services.catalog.address) +
                 QStringLiteral(" senden?");
    lines << QStringLiteral("Interne Kontaktadresse: ") + qtext(data.text("email"));
    lines << QStringLiteral("Download: ") + qtext(data.text("download"));
    // When the unknown box is ticked, the question shows that instead of the version text that may
    // remain in the disabled field.
    lines << QStringLiteral("Mindestversion: ") +
                 (data.flag("minimum_unknown") ? QStringLiteral("Noch unbekannt") : qtext(data.text("minimum")));
    lines << QStringLiteral("Die Version wird zur Prüfung eingereicht und erst nach Freigabe sichtbar.");
    if (widgets::question(this, QStringLiteral("Katalogeinreichung bestätigen"), lines.join(QLatin1Char('\n'))) !=
        QMessageBox::Yes)
        return;

    const pub::CatalogSettings catalog_settings = services.catalog;
    const std::shared_ptr<const pub::Package> snapshot = package;
    _start(
        [catalog_settings, snapshot, data]() {
            // The catalog object is created and destroyed on the worker. Should submit() throw
            // SubmissionMayBeStored, Job passes the flag on and _error() locks further
            // submissions.
            pub::Catalog catalog(catalog_settings);
            return QVariant(qtext(catalog.submit(*snapshot, data)));
        },
        [this](const QVariant& value) { _submitted(value.toString()); });
}

void PublishDialog::_submitted(const QString& link) {
    // Set in the success handler, which is queued ahead of _finished(), so the button is not
    // enabled again after a stored submission.
    submitted = true;
    show_link(manage, link);
    // Saved here as well as after an upload, so the value is kept when the GitHub step was
    // skipped. The contact address is not saved.
    settings.setValue(REPOSITORY_KEY, repository->text());
    settings.setValue(LICENSE_URL_KEY, license_url->text());
    status->setText(
        QStringLiteral("Einreichung gespeichert; wartet auf Prüfung. Privaten Verwaltungslink kopieren "
                       "und sicher aufbewahren."));
}

// Reached by the close button and by the Escape key. While a job runs the call does nothing,
// because closing would leave its result without a reader.
void PublishDialog::reject() {
    if (job) return;
    QDialog::reject();
}

// Handles the window's own close request, which does not come through the close button. Ignoring
// the event keeps the window open until _finished() has cleared the job.
void PublishDialog::closeEvent(QCloseEvent* event) {
    if (job) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace packer::publish_gui
