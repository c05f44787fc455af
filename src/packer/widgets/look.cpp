/*
 * Gives the application its dark look and builds labels and tooltips that show text literally. One
 * colour table feeds both the palette that apply_look sets and the placeholders that with_colours
 * fills in, so a colour changed there changes in both. The path label keeps the full path apart
 * from the shortened text it displays and shortens it anew on each resize. A small event filter
 * keeps the wheel from turning combo boxes without focus.
 */
#include "packer/widgets/look.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <utility>

namespace packer::widgets {

namespace {

// The colours that the palette and the window's style sheet share, named once.
constexpr std::pair<const char*, const char*> COLOURS[] = {
    {"window", "#171d22"},          {"text", "#e9f1f2"},
    {"field", "#11181c"},           {"field_text", "#edf4f4"},
    {"panel", "#212b30"},           {"button", "#29383e"},
    {"border", "#45565c"},          {"frame", "#36454c"},
    {"accent", "#27c7b6"},          {"on_accent", "#08201d"},
    {"muted", "#9dafb4"},           {"disabled_text", "#84949a"},
    {"disabled_button", "#222b30"}, {"disabled_border", "#344148"},
    {"field_border", "#405158"},
};

// A name that is not in the table yields black instead of an error, so a misspelt key shows up
// only on screen.
const char* colour_of(const char* name) {
    for (const auto& [key, value] : COLOURS)
        if (std::strcmp(key, name) == 0) return value;
    return "#000000";
}

// Ignored, the wheel event goes on to the parents, so the scroll area around the box scrolls.
class WheelNeedsFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast relies on the filter being installed on widgets alone. Other events, and the
        // wheel over a focused box, pass through untouched.
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        event->ignore();
        return true;
    }
};

}  // namespace

QString with_colours(const char* style_sheet) {
    QString style = QString::fromUtf8(style_sheet);
    for (const auto& [key, value] : COLOURS)
        style.replace(QLatin1Char('{') + QLatin1String(key) + QLatin1Char('}'), QLatin1String(value));
    return style;
}

void apply_look() {
    // The factory returns null when it has no such style; the current style then stays. The
    // application takes ownership of the new one.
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
    // The calls above without a colour group set the role for all groups, so these disabled
    // colours must come after them or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled_text);
    palette.setColor(QPalette::Disabled, QPalette::Button, disabled_button);
    QApplication::setPalette(palette);

    // Windows' own face first; where it is missing (Linux, Wine) a sans-serif face rather than the
    // serif one that a font database may offer for an unknown name.
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(10);
    QApplication::setFont(font);
}

namespace {

// Elides in the middle, so that both the folder's start and the file name stay in view.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        // The width of the shown text must not steer the layout: ignoring it lets the label shrink
        // below its text and take whatever width it is given.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void set_path(const QString& path) {
        path_ = path;
        setToolTip(plain_tooltip(path));
        setAccessibleDescription(path);
        // Comes after path_ is stored, since it shortens that member to the present width.
        elide();
    }
    // A least width of zero lets the window become narrower than the path; the height still
    // follows the font.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Starts from the stored path and not from the shown text, so a label that grows gets its
        // hidden middle back.
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(width(), 1))); }
    QString path_;
};

}  // namespace

// The class is local to this file, so callers hold a plain QLabel and change the path through
// set_path, which finds the type again.
QLabel* path_label(QWidget* parent) { return new PathLabel(parent); }

void set_path(QLabel* label, const QString& path) {
    // A label of another kind gets the path in full, without shortening or tooltip. The label must
    // not be null.
    if (auto* shown = dynamic_cast<PathLabel*>(label)) shown->set_path(path);
    else label->setText(path);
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

void wheel_only_with_focus(QComboBox* box) {
    // Qt's default (WheelFocus) would hand the focus to the box on the first turn of the wheel.
    box->setFocusPolicy(Qt::StrongFocus);
    // The box is the filter's parent, so the filter is deleted with it.
    box->installEventFilter(new WheelNeedsFocus(box));
}

QString plain_tooltip(const QString& text) {
    // Text that Qt would not take for markup goes back unchanged. Otherwise it is escaped, so
    // "<b>x</b>" shows its tags instead of bold type.
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace packer::widgets
