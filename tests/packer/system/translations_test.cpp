/*
 * Checks that German Qt texts are installed on request and independently of the default locale.
 * The order matters: installing fails before an application object exists, and the English text is
 * checked before the German one replaces it.
 */
#include "packer/system/translations.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

QString tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

TEST(Translations, QtTextsAreGermanWhateverTheLocale) {
    EXPECT_FALSE(packer::system::translations::install_german());  // no application object yet

    // An American default ensures that the German texts below cannot come from the locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    int argc = 1;
    char name[] = "translations_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Without a matching translation, translate returns the source text.
    ASSERT_EQ(tr("QFileDialog", "Look in:"), QStringLiteral("Look in:"));

    ASSERT_TRUE(packer::system::translations::install_german());
    // Repeating the call is allowed and reports success again.
    EXPECT_TRUE(packer::system::translations::install_german());

    QCommandLineParser parser;
    EXPECT_FALSE(parser.parse({QStringLiteral("tavolin-pack"), QStringLiteral("--bogus")}));
    EXPECT_EQ(parser.errorText(), QStringLiteral("Unbekannte Option 'bogus'."));
    EXPECT_EQ(tr("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
    EXPECT_EQ(tr("QFileDialog", "&Choose"), QStringLiteral("&Auswählen"));
    EXPECT_EQ(tr("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

}  // namespace
