// How the publish dialog looks and answers the keyboard and the wheel while it works.
#include "publish_dialog_fixture.h"

#include <QRegularExpression>

#include "packer/widgets/look.h"

#include <cmath>
#include <cstdlib>

namespace {

using namespace publish_dialog_fixture;

// What drawn() measures of a rendered widget: brightest is the highest HSL lightness of its
// pixels, from 0 to 1, and most is the colour that covers the most pixels.
struct Drawn {
    double brightest = 0;
    QRgb most = 0;
};

// Renders the widget off screen, children included, and counts each exact RGB value. A flat fill
// piles up under one value while smoothed text scatters over many shades, so the fill wins the
// count. On a tie the smaller QRgb value wins, because the map iterates in ascending order and
// only a strictly larger count replaces the leader.
Drawn drawn(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    std::map<QRgb, int> counts;
    Drawn d;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            d.brightest = std::max(d.brightest, static_cast<double>(colour.lightnessF()));
            ++counts[colour.rgb()];
        }
    }
    int most = 0;
    for (const auto& [rgb, count] : counts) {
        if (count > most) {
            most = count;
            d.most = rgb;
        }
    }
    return d;
}

// ASSERT_TRUE needs a function returning void and leaves only this helper when it fails; the
// calling test then runs on with the failure recorded.
void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(PublishDialogTest, WhileBusyTheFormLooksDisabledAndTheFocusShows) {
    packer::gui::PackerWindow window;  // the dialog takes the window's look, as in the program
    // The window is declared first, so the dialog, its child, is destroyed first and takes itself
    // off the parent's list.
    PublishDialog d(package_path, settings, environment(), &window);
    const DialogParts ui(d);
    ui.repository->setText(QStringLiteral("anna/raum-widgets"));
    ui.description->setPlainText(QStringLiteral("Zwei Uhren für Seiten"));
    activate(d);
    const std::vector<QWidget*> fields = {ui.repository, ui.features, ui.tag, ui.description, ui.processing};
    std::vector<Drawn> enabled;
    for (QWidget* field : fields) enabled.push_back(drawn(field));
    ui.controls->setEnabled(false);  // what a running job does
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i]->objectName().toStdString());
        const Drawn disabled = drawn(fields[i]);
        // A clear dimming is asked for, not just any difference: text with a lightness of 0.9 has
        // to fall below 0.7.
        EXPECT_LT(disabled.brightest, enabled[i].brightest - 0.2);
        if (fields[i] != ui.processing) {
            EXPECT_NE(disabled.most, enabled[i].most);
        }
    }
    // A disabled widget can't take the focus, so the form has to be enabled again before the focus
    // checks.
    ui.controls->setEnabled(true);

    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui.description, ui.processing, ui.load_button, ui.submit_button}) {
        SCOPED_TRACE(widget->objectName().toStdString());
        // Parks the focus on another field so that the first picture shows the widget unfocused,
        // also after the previous round left the focus on its own widget.
        ui.email->setFocus();
        const QImage without = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(widget->hasFocus());
        EXPECT_NE(widget->grab().toImage(), without);
    }
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    // The lambda channel turns an sRGB value into linear light, 0.5 becoming about 0.214, and the
    // three results are weighted by how bright each primary looks. Taking the larger luminance as
    // the numerator makes the order of the arguments irrelevant; black and white give 1.05 / 0.05
    // = 21, equal colours give 1.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Every link of the dialog reads on the dark window in every state: as written, visited, and
// focused (then drawn selected), and as actually drawn.
TEST_F(PublishDialogTest, LinksStayReadableOnTheDarkWindow) {
    packer::widgets::apply_look();
    packer::gui::PackerWindow window;
    PublishDialog d(package_path, settings, environment(), &window);
    const DialogParts ui(d);
    activate(d);
    const QPalette palette = d.palette();
    const QColor background = palette.color(QPalette::Window);
    // 4.5 is WCAG's AA minimum for text of normal size.
    EXPECT_GE(contrast(palette.color(QPalette::Link), background), 4.5);
    EXPECT_GE(contrast(palette.color(QPalette::LinkVisited), background), 4.5);
    EXPECT_GE(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 4.5);
    // Finds only anchors whose style comes first and names a lower-case six-digit colour. The
    // count further down compares these with all anchors, so a link without such a colour fails
    // the test instead of going unchecked.
    const QRegularExpression colour(QStringLiteral("<a style=\"color: (#[0-9a-f]{6})\""));
    for (QLabel* note : {ui.cli_note, ui.privacy_note}) {
        SCOPED_TRACE(note->objectName().toStdString());
        int links = 0;
        for (const auto& match : colour.globalMatch(note->text())) {
            ++links;
            EXPECT_GE(contrast(QColor(match.captured(1)), background), 4.5) << match.captured(1).toStdString();
        }
        EXPECT_EQ(links, note->text().count(QStringLiteral("<a ")));
        // Without this a note with no links at all would pass, as 0 equals 0.
        EXPECT_GE(links, 1);
        // Drawn in that colour, not in Qt's default blue.
        const QImage image = note->grab().toImage();
        const QColor accent(QStringLiteral("#27c7b6"));
        int accent_pixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The summed channel distance lets smoothed edges count as accent. The accent is
                // (39, 199, 182), so (50, 190, 170) is 11 + 9 + 12 = 32 away and counts, while a
                // distance of exactly 60 does not.
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                        std::abs(c.blue() - accent.blue()) <
                    60)
                    ++accent_pixels;
                // Pure blue (0, 0, 255) meets all three conditions. The accent meets the ones for
                // blue and red, and only its green of 199 keeps it out.
                EXPECT_FALSE(c.blue() > 150 && c.red() < 60 && c.green() < 120) << "blue link pixel";
                // Ends the whole test at the first blue pixel, so that one wrong link doesn't
                // report a failure for every pixel.
                if (c.blue() > 150 && c.red() < 60 && c.green() < 120) return;
            }
        EXPECT_GT(accent_pixels, 20);
    }
}

TEST_F(PublishDialogTest, TheWheelChangesAChoiceOnlyWithTheKeyboardFocus) {
    const auto d = dialog();
    const DialogParts ui(*d);
    d->resize(730, 520);  // the form scrolls
    activate(*d);
    auto* scroll = d->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Gives the tag box a second entry; with a single one the wheel could not change it even with
    // the focus.
    ui.tag->addItem(QStringLiteral("v0.9.0"));
    for (QComboBox* box : {ui.features, ui.tag}) {
        SCOPED_TRACE(box->objectName().toStdString());
        ui.repository->setFocus();
        bar->setValue(0);
        scroll->ensureWidgetVisible(box);
        const QString before = box->currentText();
        // Read after ensureWidgetVisible(), which may scroll by itself; otherwise that movement
        // would be taken for the wheel's.
        const int scrolled = bar->value();
        gui_test::turn_wheel(box, -1);
        EXPECT_EQ(box->currentText(), before);
        EXPECT_FALSE(box->hasFocus());
        EXPECT_GT(bar->value(), scrolled);  // the form scrolled instead

        box->setFocus();
        scroll->ensureWidgetVisible(box);
        gui_test::turn_wheel(box, -1);
        // The text in before is still the current one, since the turn without the focus was
        // checked to leave it alone.
        EXPECT_NE(box->currentText(), before);
    }
}

TEST_F(PublishDialogTest, LinksTheProgramFillsInShowTheirBeginning) {
    const auto d = dialog();
    const DialogParts ui(*d);
    activate(*d);
    // The 200 filler characters make the link far longer than the field can show.
    const QString download = QStringLiteral("https://github.com/anna/raum-widgets/releases/download/") +
                             QString(200, QLatin1Char('v')) + QStringLiteral("/demo.widgets.wg");
    const QString manage = QStringLiteral("https://katalog.example/manage/") + QString(200, QLatin1Char('0'));
    deliver(*d, "_published", Q_ARG(QString, download));
    deliver(*d, "_submitted", Q_ARG(QString, manage));
    for (const auto& [field, link] : {std::pair{ui.download, download}, std::pair{ui.manage, manage}}) {
        EXPECT_EQ(field->text(), link);
        // QLineEdit::setText() leaves the cursor at the end and scrolls a long text to its tail;
        // the cursor at 0 brings the start of the link into view.
        EXPECT_EQ(field->cursorPosition(), 0);
    }
}

}  // namespace
