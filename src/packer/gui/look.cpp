/*
 * Gives the application a fixed dark look and offers small helpers that keep widgets predictable.
 * apply_look sets style, palette and font for the whole application; the helpers work on single
 * widgets or texts. Labels and tooltips are kept from reading their text as markup, and combo
 * boxes from changing their value when a page is scrolled past them.
 */
#include "packer/gui/look.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>

namespace packer::gui {

namespace {

// Ignored, the wheel event goes on to the parents, so the scroll area around the box scrolls.
class WheelNeedsFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast is valid because the filter is only ever installed on a combo box, by
        // wheel_only_with_focus. Returning false lets the box handle the event as usual.
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        event->ignore();
        return true;
    }
};

}  // namespace

void apply_look() {
    // create gives null for a style Qt does not know, and the current style then stays. setStyle
    // takes ownership of the new one.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);

    const QColor window(0x17, 0x1d, 0x22), text(0xe9, 0xf1, 0xf2), field(0x11, 0x18, 0x1c),
        field_text(0xed, 0xf4, 0xf4), panel(0x21, 0x2b, 0x30), button(0x29, 0x38, 0x3e),
        border(0x45, 0x56, 0x5c), frame(0x36, 0x45, 0x4c), accent(0x27, 0xc7, 0xb6),
        on_accent(0x08, 0x20, 0x1d), muted(0x9d, 0xaf, 0xb4), disabled_text(0x84, 0x94, 0x9a),
        disabled_button(0x22, 0x2b, 0x30);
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
    // setColor without a group writes all groups, so the disabled colours must follow the general
    // ones or they would be overwritten.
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
    // A label's default format guesses, and would render text such as "<b>x</b>" in bold.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* field_label(const QString& text, QWidget* field) {
    QLabel* label = plain_label(text);
    label->setBuddy(field);
    return label;
}

void wheel_only_with_focus(QComboBox* box) {
    // Qt's default (WheelFocus) would hand the focus to the box on the first turn of the wheel.
    box->setFocusPolicy(Qt::StrongFocus);
    // The box is the filter's parent, so the filter is deleted with it.
    box->installEventFilter(new WheelNeedsFocus(box));
}

QString plain_tooltip(const QString& text) {
    // Qt shows a tooltip as rich text when it looks like markup. Only such text is escaped:
    // "<b>x</b>" becomes "&lt;b&gt;x&lt;/b&gt;" in a paragraph and appears as typed.
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace packer::gui
