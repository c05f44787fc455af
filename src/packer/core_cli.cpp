/*
 * Parses the command line, then either builds a package as a check or exports it, and maps the
 * outcome to an exit status: 0 for success or help, 1 for a failed build or export, 2 for wrong
 * usage. The arguments are checked before package work starts. That work runs inside
 * errors::failure_of, whose message goes to standard error, while results go to standard output.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <filesystem>

#include "contract/errors.h"
#include "packer/core.h"
#include "packer/system/qt_paths.h"
#include "packer/system/translations.h"

namespace packer::core {

namespace {

// Writes UTF-8 whatever the locale is, and flushes at once so that output on the two streams keeps
// its order.
void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int usage_error(const QCommandLineParser& parser, const QString& message) {
    print(stderr, parser.helpText() + "\n" + QCoreApplication::applicationName() + ": Fehler: " +
                      message + "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tavolin-pack");
    // Comes before the parser is used, because its help and error texts are translated when they
    // are made.
    translations::install_german();

    QStringList choices;
    // The length is passed along because a view need not end in a null character.
    for (const auto& kind : KINDS) choices << QString::fromUtf8(kind.name.data(), static_cast<qsizetype>(kind.name.size()));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tavolin Paketprüfung und Export"));
    const QCommandLineOption help = parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("kind"), QString(), "{" + choices.join(",") + "}");
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("Quellordner mit manifest.json"));
    parser.addPositionalArgument(QStringLiteral("destination"), QStringLiteral("Vorhandener Exportordner"));
    const QCommandLineOption check(QStringLiteral("check"), QStringLiteral("Nur prüfen, nicht exportieren"));
    parser.addOption(check);

    // parse() only reports a fault, whereas process() would end the program itself with its own
    // status.
    if (!parser.parse(QCoreApplication::arguments())) return usage_error(parser, parser.errorText());
    // Answered before the arguments are counted, so the help option works alone.
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.size() < 3) {
        static const char* names[] = {"kind", "source", "destination"};
        QStringList missing;
        // Starts at the first argument not given: with one present, it names source and
        // destination.
        for (qsizetype i = args.size(); i < 3; ++i) missing << names[i];
        return usage_error(parser, "Fehlende Argumente: " + missing.join(", "));
    }
    if (args.size() > 3) return usage_error(parser, "Unerwartete Argumente: " + args.mid(3).join(" "));
    if (!choices.contains(args[0])) {
        return usage_error(parser, "Ungültige Paketart: '" + args[0] + "' (erlaubt: " + choices.join(", ") + ")");
    }

    const std::string kind = args[0].toStdString();
    const auto failure = errors::failure_of([&] {
        if (parser.isSet(check)) {
            // A check still requires the third argument but does not use it.
            const Built built = build_package(qt_paths::to_path(args[1]), kind);
            print(stdout, QStringLiteral("OK: %1 (%2 Bytes)\n")
                              .arg(QString::fromStdString(built.manifest.at("id").get<std::string>()))
                              .arg(static_cast<qulonglong>(built.body.size())));
        } else {
            const auto target = export_package(qt_paths::to_path(args[1]), qt_paths::to_path(args[2]), kind);
            print(stdout, qt_paths::to_qt(target) + "\n");
        }
    });
    // An empty failure means that the lambda ran to its end.
    if (!failure) return 0;
    print(stderr, "Fehler: " + QString::fromStdString(*failure) + "\n");
    return 1;
}

}  // namespace packer::core
