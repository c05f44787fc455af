#pragma once

#include <QString>

class QComboBox;
class QLabel;
class QWidget;

// What every window and box of the program shares: one look, plain text for outside text, and
// fields named by their labels.
namespace packer::widgets {

// The Fusion style with the main window's colours and font, application-wide, so that boxes
// without a parent look like the window. Needs the QApplication.
void apply_look();

// `style_sheet` with each "{name}" of a colour of the look (window, text, field, field_text, panel,
// button, border, frame, accent, on_accent, muted, disabled_text, disabled_button, disabled_border,
// field_border) replaced by it.
QString with_colours(const char* style_sheet);

// A label that shows `text` as it is, never as markup.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);

// A one-line label for a path: elided in the middle when it is too long for its width, the whole
// path as its tooltip and accessible description. Plain text, never markup.
QLabel* path_label(QWidget* parent = nullptr);
// Shows `path` in a label made by path_label.
void set_path(QLabel* label, const QString& path);

// A label for `field`: its buddy, so assistive technology names the field by it.
QLabel* field_label(const QString& text, QWidget* field);

// The mouse wheel turns `box` only while it has the keyboard focus (clicked or tabbed to); over an
// unfocused box the wheel scrolls what holds it, so scrolling through a form changes no choice
// unseen.
void wheel_only_with_focus(QComboBox* box);

// A tooltip that shows `text` as it is (Qt guesses rich text for tooltips).
QString plain_tooltip(const QString& text);

}  // namespace packer::widgets
