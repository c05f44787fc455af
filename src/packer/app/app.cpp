#include "packer/app/app.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "contract/errors.h"
#include "packer/app/smoke.h"
#include "packer/packing/checks.h"
#include "packer/packing/core.h"
#include "packer/widgets/dialogs.h"
#include "packer/widgets/look.h"
#include "packer/gui/packer_window.h"
#include "packer/system/arguments.h"
#include "packer/system/console.h"
#include "packer/system/environment.h"
#include "packer/system/qt_paths.h"
#include "packer/system/runtime.h"
#include "packer/system/translations.h"

namespace packer::app {

using widgets::information;
using widgets::warning;

namespace {

QString member(const contract::json::Json& manifest, const char* key) {
    return QString::fromStdString(packing::core::shown_member(manifest, key));
}

using system::console::print;

// Qt's messages while the application object is being created. Without a usable display Qt ends
// the process from its fatal message; the user gets one German sentence and status 1 instead.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> held_messages;
// The self-test reports every failure, this one too, in its own line on standard output.
bool self_test_running = false;

void report_no_display() {
    if (self_test_running)
        print(stdout,
              QStringLiteral("Selbsttest fehlgeschlagen: ") + QString::fromUtf8(NO_DISPLAY) + QLatin1Char('\n'));
    else print(stderr, QString::fromUtf8(NO_DISPLAY) + QLatin1Char('\n'));
}

void hold_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        report_no_display();
        std::_Exit(1);
    }
    held_messages.push_back({type, QByteArray(context.category ? context.category : "default"), text});
}

std::unique_ptr<QApplication> gui_application(int& argc, char** argv) {
    held_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(hold_message);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // Created after all: what Qt said on the way goes out as usual.
    for (const HeldMessage& message : held_messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    held_messages.clear();
    return app;
}

}  // namespace

int _inspect(const QString& path) {
    QString text;
    const auto failure = contract::errors::failure_of([&] {
        const auto [kind, manifest] = packing::checks::inspect_archive(system::qt_paths::to_path(path));
        text = QStringLiteral("Paket: ") + member(manifest, "name") + QStringLiteral("\nID: ") +
               member(manifest, "id") + QStringLiteral("\nVersion: ") + member(manifest, "version") +
               QStringLiteral("\nInhalt: ") +
               QString::fromStdString(packer::packing::core::content_of(*kind, manifest)) +
               QStringLiteral("\n\nFormat und Bilder sind gültig.");
    });
    // A reader's sentence may quote a name from the package; shown, it stays one line.
    if (failure) {
        widgets::show_failure(nullptr, QStringLiteral("Ungültiges Paket"), packing::core::visible(*failure));
        return 1;
    }
    information(nullptr, QStringLiteral("Paket geprüft"), text);
    return 0;
}

namespace {

// What the command line asks for, once help and usage errors are answered.
struct Command {
    enum class Mode { window, inspect, self_test } mode = Mode::window;
    QString package;  // --inspect PATH
};

// The command line read into a Command, or the exit status when nothing is left to do (help, a
// usage error). Needs only the core application object.
std::variant<Command, int> read_command(const QStringList& arguments, const QString& program) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tavolin Packer"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption inspect(QStringList{QStringLiteral("inspect")},
                                     QStringLiteral("Vorhandenes .wg- oder .tp-Paket nur lesen und prüfen"),
                                     QStringLiteral("PATH"));
    parser.addOption(inspect);
    const QCommandLineOption self_test(QStringList{QStringLiteral("self-test")},
                                       QStringLiteral("Gebündelte Paketprüfungen und Oberfläche testen"));
    parser.addOption(self_test);
    if (!parser.parse(arguments)) {
        print(stderr, program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n'));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, program + QStringLiteral(": Unerwartetes Argument „") + parser.positionalArguments().first() +
                          QStringLiteral("“.\n"));
        return 2;
    }
    // --help-all comes with the help option; Qt never sees an option here, so both print the same.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    Command command;
    // The self-test comes before --inspect and before any window.
    if (parser.isSet(self_test)) {
        command.mode = Command::Mode::self_test;
    } else if (parser.isSet(inspect)) {
        command.mode = Command::Mode::inspect;
        command.package = parser.value(inspect);
    }
    return command;
}

// The command with a widget application object; the event loop runs only for the window.
int run(const Command& command, const system::Environment& environment, int& app_argc, char** app_argv) {
    self_test_running = command.mode == Command::Mode::self_test;
    std::unique_ptr<QApplication> owned;
    if (!QCoreApplication::instance()) {
        owned = gui_application(app_argc, app_argv);
        if (!owned) {
            report_no_display();
            return 1;
        }
    }
    QCoreApplication::setApplicationName(QStringLiteral("Tavolin Packer"));
    system::translations::install_german();
    widgets::apply_look();

    switch (command.mode) {
    case Command::Mode::self_test: return app::smoke::run(environment);
    case Command::Mode::inspect: return _inspect(command.package);
    case Command::Mode::window: break;
    }
    gui::PackerWindow window(environment);
    window.show();
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    system::runtime::prepare();
    QStringList arguments = packer::system::arguments::of(argc, argv);
    const QString program = arguments.isEmpty() ? QStringLiteral("tavolin-packer") : arguments.first();
    if (arguments.isEmpty()) arguments << program;

    // A new application object sees only the program's name, so Qt itself never sees an option.
    // Until a window or box is needed a core one serves: help and usage errors work without a
    // display, and Qt's own texts in them are German already.
    int app_argc = 1;
    QByteArray app_name = program.toLocal8Bit();
    char* app_argv[] = {app_name.data(), nullptr};
    std::unique_ptr<QCoreApplication> core;
    if (!QCoreApplication::instance()) core = std::make_unique<QCoreApplication>(app_argc, app_argv);
    system::translations::install_german();
    // The program's own path needs the application object.
    const system::Environment environment = system::read_environment(system::running_program());

    const std::variant<Command, int> command = read_command(arguments, program);
    if (const int* status = std::get_if<int>(&command)) return *status;
    core.reset();
    return run(std::get<Command>(command), environment, app_argc, app_argv);
}

}  // namespace packer::app
