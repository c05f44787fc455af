#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "contract/errors.h"
#include "contract/widget_packages.h"
#include "packer/packing/checks.h"
#include "packer/packing/core.h"
#include "packer/packing/scaffold.h"
#include "packer/system/arguments.h"
#include "packer/system/console.h"
#include "packer/system/environment.h"
#include "packer/system/qt_paths.h"
#include "packer/system/runtime.h"
#include "packer/system/translations.h"
#include "packer/packing/update_check.h"
#include "packer/version.h"

namespace packer::packing::core {

namespace {

using system::console::print;

// A path from the command line as the report shows it: its own bytes, which the JSON writer
// shows with U+FFFD where they are not UTF-8.
std::string text_of(const QString& path) { return system::qt_paths::to_text(system::qt_paths::to_path(path)); }

// A missing member and one that is no string both become null, so a numeric version is not
// reported as if it were text.
Json text_member(const Json& manifest, const char* key) {
    const auto text = member_text(manifest, key, true);
    return text ? Json(*text) : Json(nullptr);
}

const char* state_name(packing::checks::State state) {
    switch (state) {
    case packing::checks::State::ok: return "ok";
    case packing::checks::State::error: return "error";
    case packing::checks::State::wait: return "wait";
    case packing::checks::State::saved: return "saved";
    }
    return "error";
}

// Size and SHA-256 of the bytes that were judged or written.
struct Digest {
    std::uint64_t size = 0;
    std::string sha256;
};

Digest digest_of(const std::string& body) { return {body.size(), packing::core::sha256(body)}; }

// Both keys are written even without a digest, as null, so the shape of an entry does not depend
// on the outcome.
void put_digest(Json& entry, const std::optional<Digest>& digest) {
    entry["size"] = digest ? Json(digest->size) : Json(nullptr);
    entry["sha256"] = digest ? Json(digest->sha256) : Json(nullptr);
}

// Names from the file system need not be UTF-8; such bytes are shown as U+FFFD rather than ending
// the program.
void print_json(const Json& document) {
    print(stdout, QString::fromStdString(document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"));
}

const QString PREVIOUS_FOR_WIDGETS = QStringLiteral("--previous gilt nur für Widget-Pakete (.wg).");

// The earlier version given with --previous: its manifest, or the sentence why it cannot be read.
struct Previous {
    // Set only when reading succeeded; otherwise `error` holds the sentence. judge_update tests
    // this member to tell the two apart.
    std::optional<Json> manifest;
    std::string error;
};

Previous read_previous(const QString& file) {
    Previous previous;
    const auto failure = contract::errors::failure_of([&] {
        previous.manifest = packing::update_check::read_previous(system::qt_paths::to_path(file), text_of(file));
    });
    if (failure) previous.error = *failure;
    return previous;
}

// Judges `manifest` as an update of the earlier version as the Studio would and puts the verdict
// into `report`. Returns the line that says what the update adds; raises contract::errors::UserError with the
// sentence the user reads when the Studio would refuse it.
std::string judge_update(const Previous& previous, const Json& manifest, Json& report) {
    // `report` is filled before each throw, since the caller catches the error and still puts the
    // verdict into its JSON. Throwing first would leave "update" null for exactly the refused
    // updates.
    if (!previous.manifest) {
        report = packing::update_check::to_json_failed(previous.error);
        throw contract::errors::UserError(previous.error);
    }
    const packing::update_check::Comparison comparison = packing::update_check::compare(*previous.manifest, manifest);
    report = packing::update_check::to_json(comparison);
    if (!comparison.ok()) throw contract::errors::UserError(packing::update_check::refusal(comparison));
    return packing::update_check::summary(comparison);
}

// Reads each package file as the desktop program's --inspect does; 0 when all pass, else 1.
int inspect_files(const QStringList& paths, bool as_json, const Previous* previous) {
    Json packages = Json::array();
    bool all_ok = true;
    for (const QString& path : paths) {
        Json entry = Json::object();
        entry["file"] = text_of(path);
        std::optional<packing::checks::Inspected> read;
        std::optional<std::string> bytes;
        auto failure = contract::errors::failure_of(
            [&] { read = packing::checks::inspect_archive(system::qt_paths::to_path(path), &bytes); });
        Json update = nullptr;
        std::string update_line;
        if (!failure && previous) {
            failure =
                contract::errors::failure_of([&] { update_line = judge_update(*previous, read->manifest, update); });
        }
        if (failure) {
            all_ok = false;
            // A reader's sentence may quote a name from the package: shown, it stays one line.
            print(stderr, "Fehler: " + path + ": " + QString::fromStdString(visible(*failure)) + "\n");
        }
        entry["ok"] = !failure;
        entry["error"] = failure ? Json(*failure) : Json(nullptr);
        if (read) {
            const packing::core::Kind& kind = *read->kind;
            const Json& manifest = read->manifest;
            const std::string content = content_of(kind, manifest);
            if (!as_json && !failure) {
                const auto shown = [&](const char* key) {
                    return QString::fromStdString(shown_member(manifest, key, true));
                };
                print(stdout, "OK: " + path + ": " + shown("name") + " · " + shown("id") + " · " + shown("version") +
                                  " · " + QString::fromStdString(content) + "\n");
                if (!update_line.empty()) print(stdout, QString::fromStdString(update_line) + "\n");
            }
            entry["kind"] = std::string(kind.name);
            entry["name"] = text_member(manifest, "name");
            entry["id"] = text_member(manifest, "id");
            entry["version"] = text_member(manifest, "version");
            entry["content"] = content;
        } else {
            for (const char* key : {"kind", "name", "id", "version", "content"}) entry[key] = nullptr;
        }
        put_digest(entry, bytes ? std::optional<Digest>(digest_of(*bytes)) : std::nullopt);
        entry["update"] = std::move(update);
        packages.push_back(std::move(entry));
    }
    if (as_json) {
        Json document = Json::object();
        document["mode"] = "inspect";
        document["ok"] = all_ok;
        document["packages"] = std::move(packages);
        print_json(document);
    }
    return all_ok ? 0 : 1;
}

// The check or export of one source folder as a JSON report: the window's six readiness lines,
// then the outcome of the build or export itself, which decides the exit status as without --json.
int check_or_export_json(const QString& source, const QString& destination, const Kind& kind, bool check_only,
                         const Previous* previous, const Epoch& epoch) {
    // An export is reported on the folder it writes into: "." or a link to a folder is resolved first,
    // so its lines describe that export rather than a folder the window would not take.
    std::filesystem::path folder = system::qt_paths::to_path(destination);
    if (!check_only) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
        if (!error) folder = resolved;
    }
    const packing::checks::Result report =
        packing::checks::inspect(system::qt_paths::to_path(source), folder, kind, {}, epoch);
    Json lines = Json::array();
    for (const packing::checks::Check& line : report.checks) {
        lines.push_back({{"label", line.label}, {"state", state_name(line.state)}, {"detail", line.detail}});
    }

    Json entry = Json::object();
    entry["source"] = text_of(source);
    entry["kind"] = std::string(kind.name);
    entry["checks"] = std::move(lines);
    std::optional<Json> manifest;
    std::optional<Digest> digest;
    std::optional<std::filesystem::path> target;
    Json update = nullptr;
    const auto failure = contract::errors::failure_of([&] {
        const Built built = build_package(system::qt_paths::to_path(source), kind, epoch);
        manifest = built.manifest;
        if (check_only) digest = digest_of(built.body);
        // Nothing is written for an update that the Studio would refuse.
        if (previous) judge_update(*previous, built.manifest, update);
        if (check_only) return;
        target = export_built(built, system::qt_paths::to_path(destination), kind);
        // The figures of the bytes written, not of a second read of the file.
        digest = digest_of(built.body);
    });
    if (failure) print(stderr, "Fehler: " + QString::fromStdString(*failure) + "\n");
    entry["ok"] = !failure;
    entry["error"] = failure ? Json(*failure) : Json(nullptr);
    entry["file"] = target ? Json(system::qt_paths::to_text(*target)) : Json(nullptr);
    entry["id"] = manifest ? text_member(*manifest, "id") : Json(nullptr);
    entry["version"] = manifest ? text_member(*manifest, "version") : Json(nullptr);
    put_digest(entry, digest);
    entry["update"] = std::move(update);

    Json document = Json::object();
    document["mode"] = check_only ? "check" : "export";
    document["ok"] = !failure;
    document["packages"] = Json::array({std::move(entry)});
    print_json(document);
    return failure ? 1 : 0;
}

// The command line's parser. Qt makes its own texts (the help option, errors) in the language
// installed when they are made, so a parser is made again once the German texts are in.
struct Cli {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption check{QStringLiteral("check"), QStringLiteral("Nur prüfen, nicht exportieren")};
    QCommandLineOption inspect{
        QStringLiteral("inspect"),
        QStringLiteral("Vorhandene .wg- oder .tp-Pakete nur lesen und prüfen; statt kind, source und "
                       "destination folgen die Paketdateien (FILE...)")};
    QCommandLineOption as_json{QStringLiteral("json"),
                               QStringLiteral("Ergebnis als ein JSON-Dokument auf der Standardausgabe")};
    QCommandLineOption id{QStringLiteral("id"), QStringLiteral("Nur mit new: die Paket-ID, z. B. anna.uhren"),
                          QStringLiteral("ID")};
    QCommandLineOption name{QStringLiteral("name"), QStringLiteral("Nur mit new: der Paketname"),
                            QStringLiteral("NAME")};
    QCommandLineOption previous{
        QStringLiteral("previous"),
        QStringLiteral("Frühere Version (.wg), wie Nutzer sie installiert haben: das neue Widget-Paket muss ein "
                       "Update sein, das das Studio annimmt"),
        QStringLiteral("FILE")};

    explicit Cli(const QStringList& choices) {
        parser.setApplicationDescription(
            QStringLiteral("Tavolin Paketprüfung und Export\n\n"
                           "Aufrufe:\n"
                           "  tavolin-pack {widget,tool} SOURCE DESTINATION [--check] [--json] [--previous FILE]\n"
                           "  tavolin-pack --inspect FILE... [--json] [--previous FILE]\n"
                           "  tavolin-pack new {widget,tool} FOLDER --id ID --name NAME"));
        parser.addPositionalArgument(QStringLiteral("kind"), QString(), "{" + choices.join(",") + "}");
        parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("Quellordner mit manifest.json"));
        parser.addPositionalArgument(QStringLiteral("destination"), QStringLiteral("Vorhandener Exportordner"));
        parser.addOption(check);
        parser.addOption(inspect);
        parser.addOption(as_json);
        parser.addOption(previous);
        parser.addOption(id);
        parser.addOption(name);
    }
};

// One run of the command line: its arguments, their parser, and the application object that only
// help and usage errors need, for Qt's German texts. A check or an export runs without one, which
// spares about 1.5 MB and its start-up.
struct Run {
    int argc;
    char** argv;
    QStringList arguments;
    QStringList choices;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<Cli> cli;
    bool parsed = false;

    Run(int argc_, char** argv_) : argc(argc_), argv(argv_), arguments(system::arguments::of(argc_, argv_)) {
        if (arguments.isEmpty()) arguments << QStringLiteral("tavolin-pack");
        for (const auto& kind : KINDS)
            choices << QString::fromUtf8(kind.name.data(), static_cast<qsizetype>(kind.name.size()));
        cli = std::make_unique<Cli>(choices);
        parsed = cli->parser.parse(arguments);
    }

    void in_german() {
        if (app) return;
        app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName("tavolin-pack");
        system::translations::install_german();
        cli = std::make_unique<Cli>(choices);
        cli->parser.parse(arguments);
    }

    // What is wrong in one line, and where the whole help is.
    int usage_error(const QString& message) {
        in_german();
        const QString name = QCoreApplication::applicationName();
        print(stderr, name + ": Fehler: " + message + "\n„" + name + " --help“ zeigt alle Aufrufe und Optionen.\n");
        return 2;
    }

    const QCommandLineParser& parser() const { return cli->parser; }
    QStringList args() const { return cli->parser.positionalArguments(); }
    bool set(const QCommandLineOption& option) const { return cli->parser.isSet(option); }
};

bool names_tool(const QString& file) {
    const Kind* kind = packing::checks::kind_of_file(system::qt_paths::to_path(file));
    return kind && !kind->additive_updates;
}

// tavolin-pack new KIND FOLDER --id ID --name NAME: a source folder that passes --check as written.
int new_source(Run& run) {
    const QStringList args = run.args();
    const Cli& cli = *run.cli;
    if (args.size() < 3)
        return run.usage_error("Fehlende Argumente: " +
                               QStringList({"kind", "folder"}).mid(args.size() - 1).join(", "));
    if (args.size() > 3) return run.usage_error("Unerwartete Argumente: " + args.mid(3).join(" "));
    if (!run.set(cli.id) || !run.set(cli.name)) return run.usage_error("new braucht --id und --name.");
    const Kind* kind = find_kind(args[1].toStdString());
    if (!kind) return run.usage_error("Ungültige Paketart: '" + args[1] + "'");
    const std::filesystem::path folder = system::qt_paths::to_path(args[2]);
    const auto failure = contract::errors::failure_of([&] {
        scaffold::write_new_source(*kind, folder, run.parser().value(cli.id).toStdString(),
                                   run.parser().value(cli.name).toStdString());
    });
    if (failure) {
        print(stderr, "Fehler: " + QString::fromStdString(*failure) + "\n");
        return 1;
    }
    print(stdout, "Neuer Quellordner: " + args[2] + "\nPrüfen mit: tavolin-pack " + args[1] + " " + args[2] +
                      " EXPORTORDNER --check\n");
    return 0;
}

// tavolin-pack --inspect FILE...
int inspect_command(Run& run) {
    const QStringList args = run.args();
    const Cli& cli = *run.cli;
    if (run.set(cli.check)) return run.usage_error("--check und --inspect schließen einander aus.");
    if (args.isEmpty()) return run.usage_error("Fehlende Argumente: FILE");
    const bool with_previous = run.set(cli.previous);
    if (with_previous && std::any_of(args.begin(), args.end(), names_tool))
        return run.usage_error(PREVIOUS_FOR_WIDGETS);
    std::optional<Previous> previous;
    if (with_previous) previous = read_previous(run.parser().value(cli.previous));
    return inspect_files(args, run.set(cli.as_json), previous ? &*previous : nullptr);
}

// The check or export of one source folder with the plain lines: 0, or 1 with the failure.
int check_or_export(const QString& source, const QString& destination, const Kind& kind, bool check_only,
                    const Previous* previous, const Epoch& epoch) {
    const auto failure = contract::errors::failure_of([&] {
        const Built built = build_package(system::qt_paths::to_path(source), kind, epoch);
        Json update;
        // Judged before anything is written: a refused update exports nothing.
        const std::string update_line = previous ? judge_update(*previous, built.manifest, update) : std::string();
        if (check_only) {
            print(stdout, QStringLiteral("OK: %1 (%2 Bytes)\n")
                              .arg(QString::fromStdString(built.manifest.at("id").get<std::string>()))
                              .arg(static_cast<qulonglong>(built.body.size())));
        } else {
            const auto target = export_built(built, system::qt_paths::to_path(destination), kind);
            print(stdout, system::qt_paths::to_qt(target) + "\n");
        }
        if (!update_line.empty()) print(stdout, QString::fromStdString(update_line) + "\n");
    });
    if (!failure) return 0;
    print(stderr, "Fehler: " + QString::fromStdString(*failure) + "\n");
    return 1;
}

// tavolin-pack KIND SOURCE DESTINATION [--check] [--json] [--previous FILE]
int pack_command(Run& run) {
    const QStringList args = run.args();
    const Cli& cli = *run.cli;
    if (run.set(cli.id) || run.set(cli.name)) return run.usage_error("--id und --name gelten nur mit new.");
    if (args.size() < 3) {
        static const char* names[] = {"kind", "source", "destination"};
        QStringList missing;
        for (qsizetype i = args.size(); i < 3; ++i) missing << names[i];
        return run.usage_error("Fehlende Argumente: " + missing.join(", "));
    }
    if (args.size() > 3) return run.usage_error("Unerwartete Argumente: " + args.mid(3).join(" "));
    const Kind* const kind = find_kind(args[0].toStdString());
    if (!kind)
        return run.usage_error("Ungültige Paketart: '" + args[0] + "' (erlaubt: " + run.choices.join(", ") + ")");

    // Read once, here; nothing below looks at the process's environment.
    const Epoch epoch = system::read_environment({}).source_date_epoch;
    const bool with_previous = run.set(cli.previous);
    if (with_previous && !kind->additive_updates) return run.usage_error(PREVIOUS_FOR_WIDGETS);
    std::optional<Previous> previous;
    if (with_previous) previous = read_previous(run.parser().value(cli.previous));
    const Previous* earlier = previous ? &*previous : nullptr;
    if (run.set(cli.as_json)) return check_or_export_json(args[1], args[2], *kind, run.set(cli.check), earlier, epoch);
    return check_or_export(args[1], args[2], *kind, run.set(cli.check), earlier, epoch);
}

}  // namespace

int main(int argc, char** argv) {
    system::runtime::prepare();
    Run run(argc, argv);
    if (!run.parsed) {
        run.in_german();
        return run.usage_error(run.cli->parser.errorText());
    }
    // Qt's help option brings --help-all along; it shows the same help, as there are no Qt options.
    if (run.set(run.cli->help) || run.parser().isSet(QStringLiteral("help-all"))) {
        run.in_german();
        print(stdout, run.parser().helpText());
        return 0;
    }
    if (run.set(run.cli->version)) {
        print(stdout, QStringLiteral("tavolin-pack ") + QString::fromLatin1(PROGRAM_VERSION) + QLatin1Char('\n'));
        return 0;
    }
    if (run.set(run.cli->previous) && names_tool(run.parser().value(run.cli->previous)))
        return run.usage_error(PREVIOUS_FOR_WIDGETS);
    if (run.set(run.cli->inspect)) return inspect_command(run);
    const QStringList args = run.args();
    if (!args.isEmpty() && args[0] == QLatin1String("new")) return new_source(run);
    return pack_command(run);
}

}  // namespace packer::packing::core
