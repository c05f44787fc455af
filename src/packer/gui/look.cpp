#include "packer/gui/look.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>

#include <cstring>
#include <utility>

namespace packer::gui {

namespace {

// The colours that the palette and the window's style sheet share, named once.
constexpr std::pair<const char*, const char*> COLOURS[] = {
    {"window", "#171d22"},
    {"text", "#e9f1f2"},
    {"field", "#11181c"},
    {"field_text", "#edf4f4"},
    {"panel", "#212b30"},
    {"button", "#29383e"},
    {"border", "#45565c"},
    {"frame", "#36454c"},
    {"accent", "#27c7b6"},
    {"on_accent", "#08201d"},
    {"muted", "#9dafb4"},
    {"disabled_text", "#84949a"},
    {"disabled_button", "#222b30"},
};

const char* colour_of(const char* name) {
    for (const auto& [key, value] : COLOURS)
        if (std::strcmp(key, name) == 0) return value;
    return "#000000";
}

// The main window's style sheet, "{name}" standing for a colour above.
const char* const STYLE_TEMPLATE =
    "QWidget { background: {window}; color: {text}; font: 10pt 'Segoe UI'; }\n"
    "QLabel { background: transparent; }\n"
    "QFrame#panel { background: {panel}; border: 1px solid {frame}; border-radius: 10px; }\n"
    "QLabel#title { font-size: 17pt; font-weight: 650; }\n"
    "QLabel#muted { color: {muted}; }\n"
    "QLineEdit, QComboBox, QListWidget, QTextEdit { background: {field}; color: {field_text}; "
    "border: 1px solid #405158; border-radius: 5px; padding: 6px; }\n"
    "QLineEdit:focus, QComboBox:focus { border-color: {accent}; }\n"
    "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid #6d838b; "
    "border-radius: 3px; background: {field}; }\n"
    "QCheckBox::indicator:checked { background: {accent}; border-color: {accent}; }\n"
    "QCheckBox::indicator:disabled { border-color: #405158; background: {disabled_button}; }\n"
    "QScrollArea { border: none; }\n"
    "QPushButton { background: {button}; color: {field_text}; border: 1px solid {border}; "
    "border-radius: 6px; padding: 7px 12px; min-height: 20px; }\n"
    "QPushButton:hover { background: #35484e; }\n"
    "QPushButton:disabled { color: {disabled_text}; background: {disabled_button}; border-color: #344148; }\n"
    "QPushButton#primary { background: {accent}; color: {on_accent}; border-color: {accent}; "
    "font-weight: 650; }\n"
    "QPushButton#primary:hover { background: #47d7c7; }\n"
    "QPushButton#primary:disabled { background: #305a56; color: #9fbdb9; border-color: #305a56; }\n";

}  // namespace

QString window_style() {
    QString style = QString::fromUtf8(STYLE_TEMPLATE);
    for (const auto& [key, value] : COLOURS)
        style.replace(QLatin1Char('{') + QLatin1String(key) + QLatin1Char('}'), QLatin1String(value));
    return style;
}

void apply_look() {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);

    const auto colour = [](const char* name) { return QColor(QString::fromLatin1(colour_of(name))); };
    const QColor window = colour("window"), text = colour("text"), field = colour("field"),
                 field_text = colour("field_text"), panel = colour("panel"), button = colour("button"),
                 border = colour("border"), frame = colour("frame"), accent = colour("accent"),
                 on_accent = colour("on_accent"), muted = colour("muted"), disabled_text = colour("disabled_text"),
                 disabled_button = colour("disabled_button");
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, field);
    palette.setColor(QPalette::AlternateBase, panel);
    palette.setColor(QPalette::Text, field_text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, field_text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, border);
    palette.setColor(QPalette::Midlight, border);
    palette.setColor(QPalette::Mid, frame);
    palette.setColor(QPalette::Dark, field);
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, on_accent);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, accent.lighter(120));
    palette.setColor(QPalette::ToolTipBase, panel);
    palette.setColor(QPalette::ToolTipText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::Button, disabled_button);
    QApplication::setPalette(palette);

    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(10);
    QApplication::setFont(font);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* field_label(const QString& text, QWidget* field) {
    QLabel* label = plain_label(text);
    label->setBuddy(field);
    return label;
}

QString plain_tooltip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace packer::gui
