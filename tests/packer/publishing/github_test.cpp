/*
 * Drives pub::GitHub and pub::check_previous_version from input to result and compares the
 * recorded gh calls, the returned links and the error sentences with fixed expectations. The
 * fixture builds one widget package, loads it as a snapshot and points the settings at the fake. A
 * test then writes its scenario, calls the publisher and reads the call log back. Scenario and log
 * both lie in the bin folder, so a scenario has to be written before the call it answers, and the
 * log grows until a test removes it. A publish that goes through makes four calls: auth, repo,
 * releases, and then upload or create.
 */
#include "packer/publishing/github.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "contract/errors.h"
#include "packer/packing/core.h"
#include "packer/publishing/previous_version.h"
#include "packer/system/environment.h"
#include "support/environment.h"
#include "support/fake_gh.h"
#include "support/host_process.h"
#include "support/outcome.h"
#include "support/packages.h"
#include "support/paths.h"
#include "support/temp_dir.h"

// The publisher against a fake gh (tests/support/fake_gh.py) put first on PATH: it records every
// call and answers from a scenario. The temporary folder, where the publisher puts the copy it
// hands gh, has a space and an umlaut in its name, as under a Windows user name.
namespace {

using namespace std::chrono_literals;
namespace pub = packer::publishing;
using pub::Json;
using test_support::TempDir;
namespace fsys = std::filesystem;

using test_support::outcome;

// gtest makes a new fixture object for each test, so a test may change defaults, delete the fake
// or fill the log without touching its neighbours.
class GitHubTest : public ::testing::Test {
protected:
    // The order matters: the folders must exist before the fake and the scenarios are written into
    // them, and the inherited environment is copied before single variables in it are overwritten.
    void SetUp() override {
        fsys::create_directories(bin());
        fsys::create_directories(tmp());
        gh = test_support::install_fake_gh(bin());
        defaults.environment = packer::system::read_environment({}).variables;
        defaults.temp = tmp();
        // bin comes first so that the fake wins over a gh installed on the host. The rest of the
        // inherited PATH stays behind it.
        defaults.search_path = bin().string() + test_support::SEARCH_PATH_SEPARATOR + defaults.environment["PATH"];
        // Stale values that the publisher must replace.
        defaults.environment["GH_PROMPT_DISABLED"] = "0";
        // The recorded environment must later show the configured host here; if the value were
        // merely inherited, stale.example would turn up in the log.
        defaults.environment["GH_HOST"] = "stale.example";
        defaults.environment["GH_PAGER"] = "less";

        // The source folder is needed only while the package is built; body keeps the finished
        // bytes after it goes out of scope.
        TempDir source;
        test_support::write_source(source.path(), test_support::widget_manifest());
        body = packer::packing::core::build_package(source.path(), packer::packing::core::WIDGET).body;
        package.emplace(pub::load_package(root.write("pkg/demo-widgets.wg", body)));
    }

    fsys::path bin() const { return root / "bin"; }
    // The u8 literal makes the path from UTF-8 whatever the platform's narrow encoding is, so the
    // umlaut arrives intact.
    fsys::path tmp() const { return root.path() / u8"Temp von Jürgen"; }

    // Opening the file truncates it, so each call replaces the whole former scenario. The
    // temporary stream is closed at the end of the statement, which means the file is complete
    // before the next gh process can read it.
    void scenario(const Json& s) const { std::ofstream(bin() / "scenario.json") << s.dump(); }

    // The log holds one JSON document per line. If no gh has run there is no file, the stream
    // fails to open and the result is empty; tests that expect no process at all rely on this.
    std::vector<Json> calls() const {
        std::vector<Json> out;
        std::ifstream in(bin() / "calls.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }

    // Reduces the log to the step names in call order, which shows how far a publish got before it
    // stopped.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const Json& call : calls()) out.push_back(call["step"]);
        return out;
    }

    // Makes a new pub::GitHub for each call, so a failure in its constructor, such as a gh that
    // isn't found, reaches the caller in the same way as a failure of publish. Without settings it
    // reads defaults at that moment, including changes made by the test.
    std::string publish(const std::string& repo, const std::string& tag, bool create,
                        std::optional<pub::GitHubSettings> settings = {}) const {
        return pub::GitHub(settings ? *settings : defaults).publish(*package, repo, tag, create);
    }

    // gh answers in text, so the release list is serialised into the stdout string:
    // {"tag_name":"v1"} becomes the text [{"tag_name":"v1"}]. The array around it is needed,
    // because a bare object is refused with a ShapeError.
    static Json releases_with(const Json& release) {
        return {{"releases", {{"stdout", Json::array({release}).dump()}}}};
    }

    TempDir root;
    fsys::path gh;
    test_support::Environment env;
    // What the entry would read: gh found on the search path, started from this environment.
    pub::GitHubSettings defaults;
    // The package bytes as built, kept to check the size of the uploaded file.
    std::string body;
    // Optional because the package can be loaded only after SetUp has written its file.
    std::optional<pub::Package> package;
};

const std::vector<std::string> AUTH = {"auth", "status", "--hostname", "github.com"};
const std::vector<std::string> REPO = {"api", "repos/owner/repo", "--hostname", "github.com"};
// Asks for a single page of 100 releases. A release beyond that page counts as missing, which the
// 101st release case below depends on.
const std::vector<std::string> RELEASES = {"api", "repos/owner/repo/releases?per_page=100", "--hostname", "github.com"};

// The site named here is the host part of the cli_home setting, as the first test shows with
// another address.
const std::string MISSING_GH = "GitHub CLI (gh) fehlt. Von cli.github.com installieren und mit gh auth login anmelden.";

std::vector<std::string> args_of(const Json& call) { return call["args"].get<std::vector<std::string>>(); }

// The lookup happens in the constructor, so releases and publish can't get as far as a command.
TEST_F(GitHubTest, WithoutGhEveryActionFailsAtOnce) {
    TempDir empty;
    // Replaces the whole search path instead of adding to it; otherwise a gh installed on the host
    // would be found.
    defaults.search_path = empty.path().string();
    EXPECT_EQ(outcome([&] { pub::GitHub{defaults}; }), MISSING_GH);
    EXPECT_EQ(outcome([&] { pub::GitHub(defaults).releases("owner/repo"); }), MISSING_GH);
    EXPECT_EQ(outcome([&] { publish("owner/repo", "v1.0.0", true); }), MISSING_GH);
    pub::GitHubSettings settings = defaults;
    // Only the host goes into the sentence: the scheme and /manual are dropped.
    settings.cli_home = "https://cli.example.org/manual";
    EXPECT_EQ(outcome([&] { pub::GitHub{settings}; }),
              "GitHub CLI (gh) fehlt. Von cli.example.org installieren und mit gh auth login anmelden.");
    EXPECT_TRUE(calls().empty());
}

// A file with the right name is not enough for the lookup; without an execute bit it is passed
// over, and the search path holds no other folder to fall back on.
TEST_F(GitHubTest, GhThatIsNotExecutableIsNotFound) {
    defaults.search_path = bin().string();
    fsys::permissions(gh, fsys::perms::owner_read | fsys::perms::owner_write);
    EXPECT_EQ(outcome([&] { pub::GitHub{defaults}; }), MISSING_GH);
}

// The path is resolved once and kept. When the file is gone by the time a command starts, the
// failed start is reported as an IoError and not as a missing gh.
TEST_F(GitHubTest, GhVanishedAfterLookupIsAnIoError) {
    const pub::GitHub github(defaults);
    EXPECT_EQ(github.executable(), gh);
    fsys::remove(gh);
    EXPECT_TRUE(outcome([&] { github.check("owner/repo"); }).starts_with("IoError: "));
}

TEST_F(GitHubTest, ReleasesRunsThreeCommandsWithOurEnvironment) {
    // The extra field and the missing draft are deliberate: the list has to come back as gh gave
    // it, neither trimmed nor completed.
    const Json list = Json::parse(R"([{"tag_name":"v2","draft":false,"extra":[1,2]},{"tag_name":"v1"}])");
    scenario({{"releases", {{"stdout", list.dump(2)}}}});
    // Blanks, the origin and the trailing slash are stripped, so the commands below carry plain
    // owner/repo.
    EXPECT_EQ(pub::GitHub(defaults).releases("  https://github.com/owner/repo/  "), list);
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(args_of(recorded[0]), AUTH);
    EXPECT_EQ(args_of(recorded[1]), REPO);
    EXPECT_EQ(args_of(recorded[2]), RELEASES);
    for (const Json& call : recorded) {
        // Each call is checked, since every gh process gets its environment anew: 0, stale.example
        // and less must have become 1, github.com and cat.
        EXPECT_EQ(call["env"], Json::parse(R"({"GH_PROMPT_DISABLED":"1","GH_HOST":"github.com","GH_PAGER":"cat"})"));
    }
}

// The host goes into the commands and the environment, while the origin is what a repository
// address may begin with and what the download link is built on.
TEST_F(GitHubTest, HostAndOriginComeFromTheSettings) {
    scenario(releases_with({{"tag_name", "v1"}}));
    pub::GitHubSettings settings = defaults;
    settings.host = "ghe.example";
    settings.origin = "https://ghe.example";
    EXPECT_EQ(publish("https://ghe.example/owner/repo", "v1", false, settings),
              "https://ghe.example/owner/repo/releases/download/v1/demo-widgets.wg");
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(args_of(recorded[0]), (std::vector<std::string>{"auth", "status", "--hostname", "ghe.example"}));
    EXPECT_EQ(args_of(recorded[2]).back(), "ghe.example");
    // The upload command has no --hostname argument, so GH_HOST is what directs it to the right
    // server.
    EXPECT_EQ(recorded[3]["env"]["GH_HOST"], "ghe.example");
}

// A null archived and an absent disabled both count as not set. check stops after the repository
// query and doesn't ask for releases.
TEST_F(GitHubTest, CheckReturnsThePublicRepository) {
    scenario({{"repo", {{"stdout", R"({"full_name":"owner/repo","private":false,"archived":null})"}}}});
    EXPECT_EQ(pub::GitHub(defaults).check("owner/repo")["full_name"], "owner/repo");
    EXPECT_EQ(steps(), (std::vector<std::string>{"auth", "repo"}));
}

TEST_F(GitHubTest, UploadsTheSnapshotToAnExistingRelease) {
    scenario(releases_with({{"tag_name", "v1.0.0"}, {"draft", false}, {"assets", {{{"name", "other.wg"}}}}}));
    // The file changes after the snapshot was taken: the snapshot's bytes still go up.
    root.write("pkg/demo-widgets.wg", "changed on disk");
    EXPECT_EQ(publish("owner/repo", "v1.0.0", false),
              "https://github.com/owner/repo/releases/download/v1.0.0/demo-widgets.wg");

    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(args_of(recorded[0]), AUTH);
    EXPECT_EQ(args_of(recorded[1]), REPO);
    EXPECT_EQ(args_of(recorded[2]), RELEASES);
    const Json& file = recorded[3]["file"];
    // The tag comes before the file, and the path is taken from the record because the folder name
    // differs from run to run.
    EXPECT_EQ(args_of(recorded[3]),
              (std::vector<std::string>{"release", "upload", "v1.0.0", file["path"], "--repo", "owner/repo"}));
    // The copy lies at <temp>/studio-publish-.../demo-widgets.wg, so two steps up must give the
    // temporary folder. The recorded path is UTF-8 and is converted before the comparison.
    EXPECT_EQ(test_support::utf8_path(file["path"]).parent_path().parent_path(), tmp());
    EXPECT_TRUE(file["folder"].get<std::string>().starts_with("studio-publish-"));
    EXPECT_EQ(file["name"], "demo-widgets.wg");
    // The fake hashed the file it was handed, so equality proves that the snapshot went up and not
    // the text now on disk.
    EXPECT_EQ(file["sha256"], package->sha256());
    EXPECT_EQ(file["size"], body.size());
    // An empty listing means that the copy and its folder were both removed after the upload.
    EXPECT_EQ(test_support::list_names(tmp()), "");
}

// The title and notes come from the package, hence Demo 1.0.0 under the tag v2.0.0. With
// --verify-tag gh stops if the tag doesn't exist in the remote repository instead of making one.
TEST_F(GitHubTest, CreatesAMissingReleaseFromItsTag) {
    scenario(releases_with({{"tag_name", "v1.0.0"}}));
    EXPECT_EQ(publish("owner/repo", "v2.0.0", true),
              "https://github.com/owner/repo/releases/download/v2.0.0/demo-widgets.wg");
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 4u);
    const Json& file = recorded[3]["file"];
    EXPECT_EQ(args_of(recorded[3]),
              (std::vector<std::string>{"release", "create", "v2.0.0", file["path"], "--repo", "owner/repo",
                                        "--verify-tag", "--title", "Demo 1.0.0", "--notes",
                                        "Studio-Paket demo.widgets 1.0.0\nSHA-256: " + package->sha256()}));
    EXPECT_EQ(file["sha256"], package->sha256());
    EXPECT_TRUE(file["folder"].get<std::string>().starts_with("studio-publish-"));
    EXPECT_EQ(test_support::list_names(tmp()), "");
}

// The create flag only permits a new release. Where the tag already has one, the last step is
// still upload.
TEST_F(GitHubTest, CreateHasNoEffectWhenTheReleaseExists) {
    scenario(releases_with({{"tag_name", "v1.0.0"}, {"assets", Json::array()}}));
    publish("owner/repo", "v1.0.0", true);
    EXPECT_EQ(steps(), (std::vector<std::string>{"auth", "repo", "releases", "upload"}));
}

TEST_F(GitHubTest, MatchesTheFirstReleaseWithExactlyTheTag) {
    // The first "v1" is a draft; "V1" is another tag.
    scenario({{"releases", {{"stdout", R"([{"tag_name":"V1"},{"tag_name":"v1","draft":true},{"tag_name":"v1"}])"}}}});
    // Ignoring case would pick V1, and skipping drafts would pick the third entry; either way the
    // publish would go through and the outcome would be empty.
    EXPECT_EQ(outcome([&] { publish("owner/repo", "v1", true); }), pub::RELEASE_IS_DRAFT);
}

// A raw slash in the tag would split the link into another path, so it is encoded there, while gh
// gets the tag unchanged.
TEST_F(GitHubTest, EncodesTheTagInTheLink) {
    scenario(releases_with({{"tag_name", "beta/v1"}}));
    EXPECT_EQ(publish("owner/repo", "beta/v1", false),
              "https://github.com/owner/repo/releases/download/beta%2Fv1/demo-widgets.wg");
    EXPECT_EQ(args_of(calls()[3])[2], "beta/v1");
    // Letters, digits and _.-~ stay as they are. Other characters are encoded byte by byte, so ä
    // gives %C3%A4, and a percent sign already in the text becomes %25.
    EXPECT_EQ(pub::percent_encode("aZ09_.-~/ ä%+"), "aZ09_.-~%2F%20%C3%A4%25%2B");
}

TEST_F(GitHubTest, RefusesBeforeAnythingIsWrittenOrUploaded) {
    Json hundred = Json::array();
    for (int i = 0; i < 100; ++i) hundred.push_back({{"tag_name", "r" + std::to_string(i)}});
    Json hundred_and_one = hundred;
    // The wanted tag sits at index 100, just past the first page.
    hundred_and_one.push_back({{"tag_name", "v1.0.0"}});

    const std::vector<std::string> through_releases = {"auth", "repo", "releases"};
    // The steps column pins the order of the checks: repository form, tag form, login, repository
    // state, release list, draft, existing file. Rows with two faults, such as a draft that also
    // holds the file, show which one is reported.
    const struct {
        const char* name;
        Json scenario;
        std::string repo;
        std::string tag;
        bool create;
        std::string expected;
        std::vector<std::string> steps;
    } rows[] = {
        {"draft, create set", releases_with({{"tag_name", "v1.0.0"}, {"draft", true}}), "owner/repo", "v1.0.0", true,
         std::string(pub::RELEASE_IS_DRAFT), through_releases},
        {"file exists", releases_with({{"tag_name", "v1.0.0"}, {"assets", {{{"name", "demo-widgets.wg"}}}}}),
         "owner/repo", "v1.0.0", true, std::string(pub::FILE_EXISTS), through_releases},
        {"draft before existing file",
         releases_with({{"tag_name", "v1.0.0"}, {"draft", true}, {"assets", {{{"name", "demo-widgets.wg"}}}}}),
         "owner/repo", "v1.0.0", false, std::string(pub::RELEASE_IS_DRAFT), through_releases},
        {"missing, create not set", releases_with({{"tag_name", "v0.9.0"}}), "owner/repo", "v1.0.0", false,
         std::string(pub::RELEASE_MISSING), through_releases},
        {"101st release",
         {{"releases", {{"all_releases", hundred_and_one}}}},
         "owner/repo",
         "v1.0.0",
         false,
         std::string(pub::RELEASE_MISSING),
         through_releases},
        {"private",
         {{"repo", {{"stdout", R"({"private":true,"archived":false,"disabled":false})"}}}},
         "owner/repo",
         "v1.0.0",
         true,
         std::string(pub::NOT_PUBLIC),
         {"auth", "repo"}},
        {"archived",
         {{"repo", {{"stdout", R"({"private":false,"archived":true})"}}}},
         "owner/repo",
         "v1.0.0",
         true,
         std::string(pub::NOT_PUBLIC),
         {"auth", "repo"}},
        {"disabled",
         {{"repo", {{"stdout", R"({"disabled":true})"}}}},
         "owner/repo",
         "v1.0.0",
         true,
         std::string(pub::NOT_PUBLIC),
         {"auth", "repo"}},
        {"bad repository before bad tag", {}, "owner", "v1/", true, std::string(pub::REPOSITORY_REFUSED), {}},
        {"bad tag", {}, "owner/repo", "-v1", true, std::string(pub::TAG_REFUSED), {}},
        {"login fails",
         {{"auth", {{"status", 1}, {"stderr", "You are not logged into any GitHub hosts."}}}},
         "owner/repo",
         "v1.0.0",
         true,
         std::string(pub::GH_FAILED),
         {"auth"}},
        {"release query fails",
         {{"releases", {{"status", 1}, {"stderr", "HTTP 404"}}}},
         "owner/repo",
         "v1.0.0",
         true,
         std::string(pub::GH_FAILED),
         through_releases},
    };
    for (const auto& row : rows) {
        // The log is appended to across rows, so it is cleared to let steps() see this row only.
        // Removing a file that doesn't exist is no error, which covers the first row and rows that
        // start no gh.
        fsys::remove(bin() / "calls.jsonl");
        scenario(row.scenario);
        EXPECT_EQ(outcome([&] { publish(row.repo, row.tag, row.create); }), row.expected) << row.name;
        EXPECT_EQ(steps(), row.steps) << row.name;
        EXPECT_EQ(test_support::list_names(tmp()), "") << row.name;
    }
    // The 101st release was not asked for again, and the first 100 do reach the caller.
    scenario({{"releases", {{"all_releases", hundred_and_one}}}});
    EXPECT_EQ(pub::GitHub(defaults).releases("owner/repo"), hundred);
}

// The comparison is with the whole message, so nothing from gh's error output, which may quote a
// token, can have slipped into it.
TEST_F(GitHubTest, FailedGhShowsOurSentenceOnly) {
    for (const char* step : {"upload", "create"}) {
        fsys::remove(bin() / "calls.jsonl");
        Json s = releases_with({{"tag_name", "v1.0.0"}});
        s[step] = {{"status", 1}, {"stderr", "HTTP 422: tag v9 doesn't exist, token ghp_secret"}};
        scenario(s);
        // The tag selects the command: v1.0.0 is in the release list and leads to upload, v9 is
        // not and leads to create. Comparing with a std::string compares the text and not the
        // pointers.
        const std::string message =
            outcome([&] { publish("owner/repo", step == std::string("upload") ? "v1.0.0" : "v9", true); });
        EXPECT_EQ(message, pub::GH_FAILED) << step;
        EXPECT_EQ(steps().back(), step);
        EXPECT_EQ(test_support::list_names(tmp()), "") << step;
    }
}

TEST_F(GitHubTest, HangingGhIsKilledAndTheCopyRemoved) {
    Json s = releases_with({{"tag_name", "v1.0.0"}});
    s["upload"] = {{"sleep", 60}};
    scenario(s);
    pub::GitHubSettings settings = defaults;
    settings.timeout = 2s;  // room for the fake's own start-up
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome([&] { publish("owner/repo", "v1.0.0", false, settings); }), pub::GH_TIMED_OUT);
    // 30 seconds lies well above the timeout of 2 and well below the sleep of 60, so a slow
    // machine passes but waiting for the fake to finish does not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    const auto recorded = calls();
    // The fourth call must be in the log although it never finished, since its process id is read
    // from there.
    ASSERT_EQ(recorded.size(), 4u);
    // Killed and reaped: the process id is gone, not a zombie.
    EXPECT_FALSE(test_support::host_process_exists(recorded[3]["pid"].get<long>()));
    EXPECT_EQ(test_support::list_names(tmp()), "");
}

TEST_F(GitHubTest, AnswersOfAnotherShapeOrEncoding) {
    // Valid JSON of the wrong form gives a ShapeError, text that isn't JSON a DecodeError, and
    // bytes that aren't UTF-8 again a ShapeError. stdout_hex carries bytes that a JSON string
    // can't hold; its third byte, ff, is reported as position 2, counted from zero.
    const struct {
        const char* name;
        Json scenario;
        std::string expected_prefix;
    } rows[] = {
        {"repository not an object", {{"repo", {{"stdout", "[]"}}}}, "ShapeError: "},
        {"release list an object", {{"releases", {{"stdout", "{}"}}}}, "ShapeError: "},
        {"release without tag_name", {{"releases", {{"stdout", R"([{"name":"v1.0.0"}])"}}}}, "ShapeError: "},
        {"release not an object", {{"releases", {{"stdout", R"(["v1.0.0"])"}}}}, "ShapeError: "},
        {"assets not an array", releases_with({{"tag_name", "v1.0.0"}, {"assets", "demo-widgets.wg"}}), "ShapeError: "},
        {"repository answer not JSON", {{"repo", {{"stdout", "{\"private\": "}}}}, "DecodeError: "},
        {"empty release answer", {{"releases", {{"stdout", ""}}}}, "DecodeError: "},
        {"release answer not UTF-8",
         {{"releases", {{"stdout_hex", "5b22ff225d"}}}},
         "ShapeError: invalid UTF-8: byte 0xff at position 2"},
    };
    for (const auto& row : rows) {
        scenario(row.scenario);
        const std::string message = outcome([&] { publish("owner/repo", "v1.0.0", true); });
        // Only the prefix is compared, and the full message is printed on failure.
        EXPECT_TRUE(message.starts_with(row.expected_prefix)) << row.name << ": " << message;
        EXPECT_EQ(test_support::list_names(tmp()), "") << row.name;
    }
    // The first matching release ends the search; a malformed one after it is never read.
    scenario({{"releases", {{"stdout", R"([{"tag_name":"v1.0.0"},{"name":"x"}])"}}}});
    EXPECT_EQ(outcome([&] { publish("owner/repo", "v1.0.0", false); }), "");
    // run itself checks the encoding of any output.
    scenario({{"auth", {{"stdout_hex", "c3"}}}});
    // Calling run directly leaves out the JSON parsing, so the error can only come from the check
    // of the output. The single byte c3 opens a two-byte character that never ends.
    EXPECT_TRUE(outcome([&] {
                    pub::GitHub(defaults).run({"auth", "status"});
                }).starts_with("ShapeError: invalid UTF-8"));
}

// Release files that cannot be the earlier version, or that gh must not be handed, are never
// fetched: no gh process starts for them.
TEST_F(GitHubTest, EarlierVersionsThatAreNotFetched) {
    using State = pub::PreviousVersion::State;
    // Builds a list of one release with one asset. The default asset carries the name of the
    // package under test, so a row differs from a fetchable version only in what it sets itself.
    const auto with_file = [](const std::string& tag, Json asset = {{"name", "demo-widgets.wg"}}) {
        return Json::array({{{"tag_name", tag}, {"assets", Json::array({std::move(asset)})}}});
    };
    const std::string not_loaded = "Frühere Version aus Release ";
    // State::none means that no release qualifies, State::unavailable that one does but must not
    // be fetched; the line then names its tag and the reason. The draft value "ja" still counts as
    // a draft although it isn't a boolean, and an object in place of the list is read as no
    // releases, where publish would raise a ShapeError.
    const struct {
        const char* name;
        Json releases;
        State state;
        std::string line;
    } rows[] = {
        {"only the chosen tag holds it", with_file("v1.0.0"), State::none, std::string(pub::NO_PREVIOUS_VERSION)},
        {"a draft holds it",
         Json::array({{{"tag_name", "v0.9.0"}, {"draft", "ja"}, {"assets", with_file("x")[0]["assets"]}}}), State::none,
         std::string(pub::NO_PREVIOUS_VERSION)},
        {"tag that reads as an option", with_file("--repo=evil/repo"), State::unavailable,
         not_loaded + "--repo=evil/repo konnte nicht geladen werden: Der Release-Tag hat eine unerwartete Form."},
        {"larger than any package", with_file("v0.9.0", {{"name", "demo-widgets.wg"}, {"size", 2000001}}),
         State::unavailable, not_loaded + "v0.9.0 konnte nicht geladen werden: Paket fehlt oder ist größer als 2 MB."},
        {"not a release list", Json::object(), State::none, std::string(pub::NO_PREVIOUS_VERSION)},
    };
    // Construction only looks up the executable, so the log can still be empty at the end.
    const pub::GitHub github(defaults);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // v1.0.0 is the tag being published, so a release under it can't count as an earlier
        // version.
        const auto previous = pub::check_previous_version(github, "owner/repo", row.releases, *package, "v1.0.0");
        ASSERT_TRUE(previous.has_value());
        EXPECT_EQ(previous->state, row.state);
        EXPECT_EQ(previous->line, row.line);
    }
    EXPECT_TRUE(calls().empty());

    // A tool package has no update rule to apply.
    TempDir tool_source;
    test_support::write_source(tool_source.path(), test_support::tool_manifest());
    const pub::Package tool = pub::load_package(
        root.write("pkg/demo-tools.tp",
                   packer::packing::core::build_package(tool_source.path(), packer::packing::core::TOOL).body));
    // No value at all is different from State::none, which still brings a line to show.
    EXPECT_FALSE(pub::check_previous_version(github, "owner/repo", with_file("v0.9.0"), tool, "v1.0.0").has_value());
    EXPECT_TRUE(calls().empty());
}

}  // namespace
