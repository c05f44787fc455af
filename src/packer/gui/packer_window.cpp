/*
 * Builds the packing window and keeps its display in step with the form and the disk. The
 * constructor makes the widgets, connects them once they are filled, fits the window and runs the
 * first check. Edits, a change of kind and a two-second timer then lead to refresh(), which
 * inspects the folders and redraws list, preview, status and export button from one report.
 * Exporting repeats that check before it writes the package. The building methods set the member
 * pointers, so they have to run before anything that reads a field.
 */
#include "packer/gui/packer_window.h"

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "contract/errors.h"
#include "packer/packing/checks.h"
#include "packer/packing/core.h"
#include "packer/widgets/dialogs.h"
#include "packer/widgets/look.h"
#include "packer/system/qt_paths.h"

namespace packer::gui {

// "{name}" stands for a colour of the look.
const QString STYLE = widgets::with_colours(
    "QWidget { background: {window}; color: {text}; }\n"
    "QLabel { background: transparent; }\n"
    "QFrame#panel { background: {panel}; border: 1px solid {frame}; border-radius: 10px; }\n"
    "QLabel#title { font-size: 17pt; font-weight: 650; }\n"
    "QLabel#muted, QLabel#status { color: {muted}; }\n"
    "QLineEdit, QComboBox, QListWidget, QTextEdit { background: {field}; color: {field_text}; "
    "border: 1px solid {field_border}; border-radius: 5px; padding: 6px; }\n"
    "QLineEdit:focus, QComboBox:focus { border-color: {accent}; }\n"
    "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #6d838b; "
    "border-radius: 3px; background: {field}; }\n"
    "QCheckBox::indicator:checked { background: {accent}; border-color: {accent}; }\n"
    "QCheckBox::indicator:disabled { border-color: {field_border}; background: {disabled_button}; }\n"
    "QScrollArea { border: none; }\n"
    "QScrollBar:vertical { background: {window}; width: 12px; margin: 0; border: none; }\n"
    "QScrollBar::handle:vertical { background: {frame}; border-radius: 5px; min-height: 28px; margin: 2px; }\n"
    "QScrollBar::handle:vertical:hover { background: {border}; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n"
    "QPushButton { background: {button}; color: {field_text}; border: 1px solid {border}; "
    "border-radius: 6px; padding: 7px 12px; min-height: 20px; }\n"
    "QPushButton:hover { background: #35484e; }\n"
    "QPushButton:disabled { color: {disabled_text}; background: {disabled_button}; border-color: {disabled_border}; }\n"
    "QPushButton#primary { background: {accent}; color: {on_accent}; border-color: {accent}; "
    "font-weight: 650; }\n"
    "QPushButton#primary:hover { background: #47d7c7; }\n"
    "QPushButton#primary:disabled { background: #305a56; color: #9fbdb9; border-color: #305a56; }\n");

// STYLE paints every field, check box text and button alike in any state; these come after it so
// that they win.
const QString STATE_STYLE = widgets::with_colours(
    "QLineEdit:disabled, QComboBox:disabled, QListWidget:disabled, QTextEdit:disabled { "
    "background: {disabled_button}; color: {disabled_text}; border-color: {disabled_border}; }\n"
    "QCheckBox:disabled { color: {disabled_text}; }\n"
    "QListWidget:focus, QTextEdit:focus { border-color: {accent}; }\n"
    "QCheckBox::indicator:focus { border-color: {text}; }\n"
    "QPushButton:focus { border-color: {accent}; }\n"
    "QPushButton:default:enabled { color: {accent}; }\n"
    "QPushButton#primary:focus { border-color: {text}; }\n");

namespace {

const QString DASH = QStringLiteral("—");

std::string utf8(const QString& text) { return text.toStdString(); }

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Both pointers refer to string literals, so a StateLook can be copied and kept freely.
struct StateLook {
    const char* symbol;
    const char* colour;
};

// Saved shares the look of ok. A state that is neither of these nor an error falls through to the
// neutral grey bullet, so a newly added state shows up grey until it gets its own line here.
StateLook look_of(packing::checks::State state) {
    if (state == packing::checks::State::ok || state == packing::checks::State::saved) return {"✓", "#69d4ad"};
    if (state == packing::checks::State::error) return {"✕", "#ff867d"};
    return {"•", "#8da0a5"};
}

// A manifest member as shown in the preview; "—" when it is missing.
QString member_text(const contract::json::Json& manifest, const char* key) {
    return qtext(packing::core::shown_member(manifest, key, false, utf8(DASH)));
}

// Counts the entries of an array member. A manifest that is no object, a missing key and a member
// of another type all give 0, so a half-written manifest can be previewed without an exception.
std::size_t list_size(const contract::json::Json& manifest, const char* key) {
    if (!manifest.is_object()) return 0;
    auto it = manifest.find(key);
    return it != manifest.end() && it->is_array() ? it->size() : 0;
}

// Entries directly inside <source>/icons, whatever they are; 0 when it cannot be listed.
std::size_t image_count(const QString& source) {
    std::error_code ec;
    // A missing or unreadable folder sets the error code instead of throwing, and the loop is then
    // skipped.
    std::filesystem::directory_iterator it(system::qt_paths::to_path(source) / "icons", ec);
    std::size_t count = 0;
    // The error code is tested before each step, because a failed increment ends the listing. The
    // count so far is then dropped in favour of 0, so a partial number is not shown.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) ++count;
    return ec ? 0 : count;
}

// The object name is what the style sheet's QLabel#muted rule matches; several labels share it, so
// it does not identify a single widget.
QLabel* muted_label(const QString& text) {
    QLabel* label = widgets::plain_label(text);
    label->setObjectName(QStringLiteral("muted"));
    return label;
}

// The built-in addresses, with gh found as the program finds its other tools.
publish_gui::PublishSettings built_in_publishing(const system::Environment& environment) {
    publish_gui::PublishSettings publishing;
    publishing.github.search_path = environment.search_path;
    publishing.github.environment = environment.variables;
    publishing.github.temp = environment.temp;
    return publishing;
}

}  // namespace

// The environment is passed as a copy here, not moved: the second argument reads it too, and the
// order in which arguments are evaluated is not fixed.
PackerWindow::PackerWindow(system::Environment environment_)
    : PackerWindow(environment_, built_in_publishing(environment_)) {}

PackerWindow::PackerWindow(system::Environment environment_, publish_gui::PublishSettings publish_settings_)
    : settings(QStringLiteral("Korvo"), QStringLiteral("Tavolin Packer"))
    , environment(std::move(environment_))
    , publish_settings(std::move(publish_settings_)) {
    // These are starting values. _fit() raises both once the content exists and its real needs are
    // known.
    setMinimumSize(760, 620);
    resize(840, 750);
    // STATE_STYLE has to come second: where two rules are equally specific, the later one wins.
    setStyleSheet(STYLE + STATE_STYLE);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(14);

    auto* header = new QHBoxLayout();
    QLabel* title = widgets::plain_label(QStringLiteral("Paket-Packer"));
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(muted_label(QStringLiteral("Version ") + QString::fromLatin1(VERSION)));
    root->addLayout(header);
    // The body gets all the stretch, so extra height goes to the form and check list while header
    // and footer keep theirs.
    root->addWidget(_body(), 1);

    // A single & in a button text marks a keyboard shortcut, so the doubled one is needed to show
    // "GitHub & Katalog …".
    publish_button = new QPushButton(QStringLiteral("GitHub && Katalog …"));
    publish_button->setObjectName(QStringLiteral("publish_button"));
    publish_button->setToolTip(
        QStringLiteral("Geprüfte .wg- oder .tp-Datei veröffentlichen und direkt zur Katalogprüfung einreichen."));
    root->addWidget(publish_button);
    root->addLayout(_footer());

    // Connected only now, so the stored export folder is neither written back nor refreshed twice.
    connect(publish_button, &QPushButton::clicked, this, &PackerWindow::_publish_package);
    connect(register_button, &QPushButton::clicked, this, &PackerWindow::_register_filetypes);
    connect(export_button, &QPushButton::clicked, this, &PackerWindow::_export);
    // Changing the kind also changes the window title, so it goes through _update_mode(), which
    // ends in refresh(). The source folder and file name need only the refresh.
    connect(mode, &QComboBox::currentIndexChanged, this, &PackerWindow::_update_mode);
    connect(source, &QLineEdit::textChanged, this, &PackerWindow::refresh);
    connect(destination, &QLineEdit::textChanged, this, &PackerWindow::_destination_changed);
    connect(filename, &QLineEdit::textChanged, this, &PackerWindow::refresh);
    // Fitting comes after the last widget is in the layout, since a later one would not be counted
    // in the minimum size.
    _fit(root);
    // Sets the title and runs the first check, so the window opens with a filled report and a
    // correct export button instead of waiting for the timer.
    _update_mode();

    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("refresh_timer"));
    // Files in the folders can change without any signal from the form. The timer picks that up
    // within about two seconds, as long as the event loop is running.
    connect(timer, &QTimer::timeout, this, &PackerWindow::refresh);
    timer->start(2000);
}

// The fields, the preview and the report scroll together when the window is shorter than they
// need (a laptop screen of 768 pixels with a taskbar); the header and the buttons stay in view.
QWidget* PackerWindow::_body() {
    auto* body_scroll = new QScrollArea();
    body_scroll->setObjectName(QStringLiteral("body_scroll"));
    body_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the scroll area. With the horizontal bar switched off
    // below, a body of fixed width could be cut off with no way to reach the rest.
    body_scroll->setWidgetResizable(true);
    body_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body_widget = new QWidget();
    body_widget->setObjectName(QStringLiteral("body"));
    auto* body = new QVBoxLayout(body_widget);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    body->addWidget(_form_panel());
    body->addWidget(_preview_panel());

    QLabel* checks_caption = widgets::plain_label(QStringLiteral("Prüfung"));
    checks_caption->setStyleSheet(QStringLiteral("font-weight: 650;"));
    body->addWidget(checks_caption);
    check_list = new QListWidget();
    check_list->setObjectName(QStringLiteral("check_list"));
    // Keeps several checks visible in a low window; the scroll area then scrolls rather than
    // squeezing the list.
    check_list->setMinimumHeight(190);
    body->addWidget(check_list, 1);
    // The scroll area takes ownership of the body and of all widgets inside it, so nothing here is
    // deleted by hand.
    body_scroll->setWidget(body_widget);
    return body_scroll;
}

// Makes the four input rows and sets mode, source, destination and filename. Only the two folder
// buttons are connected here; the fields themselves are connected by the constructor after they
// have their first values.
QWidget* PackerWindow::_form_panel() {
    auto* form_panel = new QFrame();
    form_panel->setObjectName(QStringLiteral("panel"));
    auto* form = new QGridLayout(form_panel);
    form->setContentsMargins(16, 14, 16, 14);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(10);
    form->setColumnStretch(1, 1);

    mode = new QComboBox();
    mode->setObjectName(QStringLiteral("mode"));
    // The entries are added in the order of KINDS because _kind() uses the selected position as an
    // index into it. Sorting or filtering the selector would pair a label with the wrong kind. The
    // label is a string view, so its length is passed along instead of relying on a terminating
    // NUL.
    for (const packing::core::Kind& kind : packing::core::KINDS)
        mode->addItem(QString::fromUtf8(kind.label.data(), static_cast<qsizetype>(kind.label.size())));
    widgets::wheel_only_with_focus(mode);
    source = new QLineEdit();
    source->setObjectName(QStringLiteral("source"));
    source->setPlaceholderText(QStringLiteral("Ordner mit manifest.json"));
    auto* source_button = new QPushButton(QStringLiteral("Wählen …"));
    source_button->setObjectName(QStringLiteral("choose_source"));
    destination = new QLineEdit();
    destination->setObjectName(QStringLiteral("destination"));
    destination->setPlaceholderText(QStringLiteral("Vorhandenen Exportordner wählen"));
    // Restores the export folder of the last session, or an empty text on the first start. The
    // folder may be gone by now; the first check looks at it like any typed path.
    destination->setText(settings.value(QStringLiteral("export_directory"), QString()).toString());
    auto* destination_button = new QPushButton(QStringLiteral("Wählen …"));
    destination_button->setObjectName(QStringLiteral("choose_destination"));
    filename = new QLineEdit();
    filename->setObjectName(QStringLiteral("filename"));
    filename->setPlaceholderText(QStringLiteral("Automatisch: Paket-ID"));

    form->addWidget(widgets::field_label(QStringLiteral("Paketart"), mode), 0, 0);
    // Mode and file name span two columns, filling the place that the folder rows use for their
    // buttons.
    form->addWidget(mode, 0, 1, 1, 2);
    form->addWidget(widgets::field_label(QStringLiteral("Quellordner"), source), 1, 0);
    form->addWidget(source, 1, 1);
    form->addWidget(source_button, 1, 2);
    form->addWidget(widgets::field_label(QStringLiteral("Exportordner"), destination), 2, 0);
    form->addWidget(destination, 2, 1);
    form->addWidget(destination_button, 2, 2);
    form->addWidget(widgets::field_label(QStringLiteral("Dateiname"), filename), 3, 0);
    form->addWidget(filename, 3, 1, 1, 2);
    connect(source_button, &QPushButton::clicked, this, &PackerWindow::_choose_source);
    connect(destination_button, &QPushButton::clicked, this, &PackerWindow::_choose_destination);
    return form_panel;
}

QWidget* PackerWindow::_preview_panel() {
    auto* preview_panel = new QFrame();
    preview_panel->setObjectName(QStringLiteral("panel"));
    auto* grid = new QGridLayout(preview_panel);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(18);
    grid->setColumnStretch(1, 1);
    // The key serves twice: as the index into the preview map, which refresh() uses, and as the
    // end of the object name, so "id" becomes preview_id. Renaming a key here without changing
    // refresh() would make the map's operator[] insert a null label there.
    const std::pair<const char*, const char*> rows[] = {
        {"id", "Paket-ID"},  {"name", "Name"},     {"version", "Version"},  {"license", "Lizenz"},
        {"count", "Inhalt"}, {"images", "Bilder"}, {"target", "Zieldatei"},
    };
    int row = 0;
    for (const auto& [key, caption] : rows) {
        // Manifest values and paths come from outside: never markup. The path stays one line.
        const bool path = std::string_view(key) == "target";
        QLabel* value = path ? widgets::path_label() : widgets::plain_label(DASH);
        if (path) widgets::set_path(value, DASH);
        value->setObjectName(QStringLiteral("preview_") + QString::fromLatin1(key));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The target path does not wrap; the other values do, so a long name grows downwards
        // instead of widening the window.
        value->setWordWrap(!path);
        grid->addWidget(muted_label(QString::fromUtf8(caption)), row, 0);
        grid->addWidget(value, row, 1);
        preview[QString::fromLatin1(key)] = value;
        ++row;
    }
    return preview_panel;
}

// Returns a layout without a parent. Its widgets get theirs when the constructor adds it to the
// root layout.
QLayout* PackerWindow::_footer() {
    auto* footer = new QHBoxLayout();
    status = widgets::plain_label(QStringLiteral("Quellordner wählen."));
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    // The status text takes the spare width, which pushes both buttons to the right edge.
    footer->addWidget(status, 1);
    register_button = new QPushButton(QStringLiteral("Endungen registrieren"));
    register_button->setObjectName(QStringLiteral("register_button"));
    register_button->setToolTip(
        QStringLiteral("Registriert .wg und .tp für den aktuellen Benutzer, ohne das Standardprogramm zu ändern."));
    footer->addWidget(register_button);
    export_button = new QPushButton(QStringLiteral("Exportieren"));
    // This name selects the accent-coloured rules of the style sheet; renaming it would lose that
    // look.
    export_button->setObjectName(QStringLiteral("primary"));
    export_button->setMinimumWidth(130);
    footer->addWidget(export_button);
    return footer;
}

void PackerWindow::_fit(QLayout* root) {
    // The sizes asked for, but never below what the layout needs with the fonts at hand: smaller,
    // the buttons would cover the check list and each other.
    // Every child polished first: the style sheet's fonts (the title's among them) decide their size.
    ensurePolished();
    for (QWidget* child : findChildren<QWidget*>()) child->ensurePolished();
    // Discards size hints cached before the fonts were applied, so the next line measures afresh.
    root->invalidate();
    const QSize needed = root->totalMinimumSize();
    // Takes the larger value in each direction. If the layout needs 800 x 790, the minimum grows
    // from 760 x 620 to 800 x 790 and the size from 840 x 750 to 840 x 790.
    setMinimumSize(minimumSize().expandedTo(needed));
    resize(size().expandedTo(needed));
}

// Returns a reference into KINDS, so nothing is copied. A selector without a selection reports -1,
// which falls back to the first kind instead of indexing out of range.
const packing::core::Kind& PackerWindow::_kind() const {
    const int index = mode->currentIndex();
    return packing::core::KINDS[index > 0 ? static_cast<std::size_t>(index) : 0];
}

// Rebuilds everything the window displays from one inspection, so list, preview, status and button
// agree with each other. It reads the input fields but does not set them; doing so would emit
// textChanged and call it again.
void PackerWindow::refresh() {
    const packing::core::Kind& kind = _kind();
    const packing::checks::Result report = packing::checks::inspect(
        system::qt_paths::to_path(source->text()), system::qt_paths::to_path(destination->text()), kind,
        utf8(filename->text()), environment.source_date_epoch);

    // Deletes the old items as well. The new ones attach themselves to the list through the parent
    // given to their constructor.
    check_list->clear();
    for (const packing::checks::Check& check : report.checks) {
        const StateLook look = look_of(check.state);
        QString text = QString::fromUtf8(look.symbol) + QStringLiteral("  ") + qtext(check.label);
        if (!check.detail.empty()) text += QStringLiteral(" — ") + qtext(check.detail);
        auto* item = new QListWidgetItem(text, check_list);
        item->setForeground(QColor(QString::fromLatin1(look.colour)));
        // The full detail is repeated as a tooltip for rows too long for the list, passed through
        // plain_tooltip because it may quote outside text.
        if (!check.detail.empty()) item->setToolTip(widgets::plain_tooltip(qtext(check.detail)));
    }

    // Read in place: a copy of a large manifest would cost as much as its check.
    static const contract::json::Json no_manifest = contract::json::Json::object();
    // Both branches are const lvalues of the same type, so this binds without a copy. The
    // reference points into report and must not outlive this call. Without a manifest the static
    // empty object stands in, and the lookups below need no special case.
    const contract::json::Json& manifest = report.manifest ? *report.manifest : no_manifest;
    // An empty object counts as no manifest, so contents and images show a dash rather than 0.
    const bool has_manifest = manifest.is_object() && !manifest.empty();
    const std::size_t count = list_size(manifest, kind.items);
    // Only exactly 1 takes the singular; 0 uses the plural form like 2 and above.
    const std::string_view noun = count == 1 ? kind.item_one : kind.item_many;
    const QString word = QString::fromUtf8(noun.data(), static_cast<qsizetype>(noun.size()));

    preview["id"]->setText(member_text(manifest, "id"));
    preview["name"]->setText(member_text(manifest, "name"));
    preview["version"]->setText(member_text(manifest, "version"));
    preview["license"]->setText(member_text(manifest, "license"));
    preview["count"]->setText(has_manifest ? QString::number(count) + QLatin1Char(' ') + word : DASH);
    // The image folder is listed only when there is a manifest, which spares the disk access on
    // each timer tick without one.
    preview["images"]->setText(has_manifest ? QString::number(image_count(source->text())) : DASH);
    widgets::set_path(preview["target"], report.target ? system::qt_paths::to_qt(*report.target) : DASH);

    // The only place that switches the export button; _export() relies on it to learn the outcome
    // of the check.
    export_button->setEnabled(report.ready());

    // Saved is asked before ready, so when both hold, the hint to publish wins over the one to
    // export.
    if (report.saved())
        status->setText(QStringLiteral("Datei gespeichert. Über „GitHub & Katalog …“ veröffentlichen."));
    else if (report.ready()) status->setText(QStringLiteral("Bereit zum Export."));
    else status->setText(QStringLiteral("Bitte rote Prüfungen korrigieren."));
}

// The title uses the label from the selector, so it has to be set after the selection has changed.
// The refresh follows because the checks depend on the kind.
void PackerWindow::_update_mode() {
    setWindowTitle(QStringLiteral("Packer ") + QString::fromLatin1(VERSION) + QStringLiteral(" – ") +
                   mode->currentText() + QStringLiteral(" erstellen"));
    refresh();
}

void PackerWindow::_choose_source() {
    const QString chosen = widgets::dialogs().choose_folder(this, QStringLiteral("Quellordner wählen"), source->text());
    // An empty text means the user cancelled, and the field keeps its value. A new folder triggers
    // refresh() through textChanged, so it is not called here.
    if (!chosen.isEmpty()) source->setText(chosen);
}

void PackerWindow::_choose_destination() {
    const QString chosen =
        widgets::dialogs().choose_folder(this, QStringLiteral("Exportordner wählen"), destination->text());
    // Setting the text reaches _destination_changed(), so a chosen folder is remembered in the
    // same way as a typed one.
    if (!chosen.isEmpty()) destination->setText(chosen);
}

// Stores the text on each edit, including unfinished paths and an emptied field, so the next start
// shows exactly what was last in the field.
void PackerWindow::_destination_changed() {
    settings.setValue(QStringLiteral("export_directory"), destination->text());
    refresh();
}

void PackerWindow::_export() {
    // The last check may be up to two seconds old, and files may have changed since. Checking
    // again and then reading the button's state stops an export that is no longer ready; the
    // refreshed list shows the reason.
    refresh();
    if (!export_button->isEnabled()) return;
    std::filesystem::path created;
    // The export runs inside failure_of so that an error becomes a value to display instead of an
    // exception leaving a Qt slot. The path is declared outside the lambda because the success
    // message needs it.
    const auto failure = contract::errors::failure_of([&] {
        created = packing::core::export_package(system::qt_paths::to_path(source->text()),
                                                system::qt_paths::to_path(destination->text()), _kind(),
                                                utf8(filename->text()), environment.source_date_epoch);
    });
    if (widgets::show_failure(this, QStringLiteral("Export fehlgeschlagen"), failure)) {
        // A failed attempt may also have changed what is on disk, so the report is renewed before
        // returning.
        refresh();
        return;
    }
    // Comes before the message box, so the window behind it already shows the state after the
    // export.
    refresh();
    widgets::information(this, QStringLiteral("Paket erstellt"),
                         QStringLiteral("Paket wurde erstellt:\n") + system::qt_paths::to_qt(created));
}

}  // namespace packer::gui
