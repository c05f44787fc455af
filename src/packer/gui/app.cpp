/*
 * Starts the packer from the command line, either as a window or as a one-off inspection of a
 * package. main parses the options first, creates or reuses the application object, and then shows
 * help, hands the path to _inspect or runs the event loop. Usage errors end with status 2 on
 * stderr before any application object is created, whereas inspection results appear in dialogs
 * and give status 0 or 1.
 */
#include "packer/gui/app.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "contract/errors.h"
#include "packer/checks.h"
#include "packer/gui/dialogs.h"
#include "packer/gui/packer_window.h"
#include "packer/system/qt_paths.h"

namespace packer::gui {

namespace {

// Gives display text whatever the manifest holds: a string comes back without quotes, another
// value as its JSON text (the number 3 as "3"), and a missing key or a manifest that is not an
// object as empty text.
QString member(const json::Json& manifest, const char* key) {
    if (!manifest.is_object()) return {};
    auto it = manifest.find(key);
    if (it == manifest.end()) return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

// Anything but an array counts as 0, so the caller needs no check of its own.
std::size_t list_size(const json::Json& manifest, const char* key) {
    if (!manifest.is_object()) return 0;
    auto it = manifest.find(key);
    return it != manifest.end() && it->is_array() ? it->size() : 0;
}

// Uses the locale's encoding, which a terminal expects, and flushes so that the text is out before
// the program goes on.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

// Needs an existing QApplication, because both outcomes are shown in dialogs. The text is built
// inside the try block, so a failed check never reaches the success message. The three listed
// error types become a warning and status 1; any other exception passes on to the caller.
int _inspect(const QString& path) {
    QString text;
    try {
        const auto [kind, manifest] = checks::inspect_archive(qt_paths::to_path(path));
        const bool widgets = kind == "widget";
        // The kind chooses which manifest list is counted: a widget package with three entries
        // under "widgets" shows "3 Widgets".
        const std::size_t count = list_size(manifest, widgets ? "widgets" : "tools");
        text = QStringLiteral("Paket: ") + member(manifest, "name") + QStringLiteral("\nID: ") +
               member(manifest, "id") + QStringLiteral("\nVersion: ") + member(manifest, "version") +
               QStringLiteral("\nInhalt: ") + QString::number(count) +
               (widgets ? QStringLiteral(" Widgets") : QStringLiteral(" Tool")) +
               QStringLiteral("\n\nFormat und Bilder sind gültig.");
    } catch (const errors::UserError& e) {
        warning(nullptr, QStringLiteral("Ungültiges Paket"), QString::fromUtf8(e.what()));
        return 1;
    } catch (const errors::IoError& e) {
        warning(nullptr, QStringLiteral("Ungültiges Paket"), QString::fromUtf8(e.what()));
        return 1;
    } catch (const errors::ShapeError& e) {
        warning(nullptr, QStringLiteral("Ungültiges Paket"), QString::fromUtf8(e.what()));
        return 1;
    }
    information(nullptr, QStringLiteral("Paket geprüft"), text);
    return 0;
}

int main(int argc, char** argv) {
    // Parsed before any application object exists, so that Qt itself never sees an option.
    QStringList arguments;
    for (int i = 0; i < argc && argv[i]; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = arguments.isEmpty() ? QStringLiteral("tavolin-packer") : arguments.first();
    // The parser takes the first entry as the program name and skips it, so the list must not be
    // empty.
    if (arguments.isEmpty()) arguments << program;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tavolin Packer"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption inspect(QStringList{QStringLiteral("inspect")},
                                     QStringLiteral("Vorhandenes .wg- oder .tp-Paket nur lesen und prüfen"),
                                     QStringLiteral("PATH"));
    parser.addOption(inspect);
    // parse only reports failure, unlike process, which would end the program itself; this leaves
    // the message and exit status to the code here.
    if (!parser.parse(arguments)) {
        print(stderr, program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n'));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, program + QStringLiteral(": Unexpected argument '") +
                          parser.positionalArguments().first() + QStringLiteral("'.\n"));
        return 2;
    }

    // An application object that already exists (tests, an embedding program) is reused; a new
    // one sees only the program's name.
    int app_argc = 1;
    // QApplication keeps references to the argument count and array, so these locals are declared
    // before the owning pointer and outlive it.
    QByteArray app_name = program.toLocal8Bit();
    char* app_argv[] = {app_name.data(), nullptr};
    std::unique_ptr<QApplication> owned;
    // The pointer stays empty when an application object already exists, so that object is not
    // destroyed on return.
    if (!QCoreApplication::instance()) owned = std::make_unique<QApplication>(app_argc, app_argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tavolin Packer"));

    // --help-all comes with the help option; Qt never sees an option here, so both print the same.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(inspect)) return _inspect(parser.value(inspect));

    // Declared after the application object and therefore destroyed before it, as Qt requires of
    // widgets.
    PackerWindow window;
    window.show();
    return QCoreApplication::exec();
}

}  // namespace packer::gui
