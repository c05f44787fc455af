/*
 * Drives the GitHub publishing code through the real command-line client and checks what arrived
 * at the other end. SetUp() lays out a private configuration, environment and package; start()
 * writes a scenario file and launches the double; the test then calls publish(), releases() or
 * check_previous_version() and reads the double's request log back. The order counts: the network
 * namespace is entered before a process is started, and the variables are set before settings()
 * takes its copy of the environment. The double's files lie in a directory that belongs to one
 * test, so logs do not mix.
 */
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "contract/errors.h"
#include "packer/packing/core.h"
#include "packer/publishing/github.h"
#include "packer/publishing/previous_version.h"
#include "packer/system/environment.h"
#include "support/environment.h"
#include "support/packages.h"
#include "support/paths.h"
#include "support/outcome.h"
#include "support/temp_dir.h"

// The real gh client runs our command lines against tests/support/github_double.py, an HTTPS
// double of an enterprise GitHub API. gh refuses a host name with a port, so the double listens on
// port 443 of the loopback of a private network namespace that this process enters (root needed);
// nothing leaves the machine. Without gh, python3, openssl or the namespace, these tests fail.
namespace {

using test_support::outcome;

namespace pub = packer::publishing;
using pub::Json;
using test_support::TempDir;
namespace fsys = std::filesystem;

// Written to gh's hosts.yml and, by default, to the scenario as the token the double accepts.
// Passing start() another one produces a refused login.
const std::string TOKEN = "test-token-0123456789";

// Moves this thread, and every process it starts, into a new network namespace with only an
// active loopback device. "" on success, else why not.
std::string enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    // The flags are read first and written back with IFF_UP added, so the others keep their
    // values.
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
    }
    ::close(fd);
    return error;
}

// Starts as an error, so the tests fail instead of using the ordinary network if the suite's
// set-up has not run.
std::string network_error = "not entered";

class RealGh : public ::testing::Test {
protected:
    // Runs once before the first test. The result is kept in a variable because SetUp() has to
    // fail each test with it.
    static void SetUpTestSuite() { network_error = enter_private_network(); }

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so gh is not started outside
        // the namespace.
        ASSERT_EQ(network_error, "") << "a private network namespace needs root";
        fsys::create_directories(state());
        fsys::create_directories(config());
        fsys::create_directories(tmp());
        // The stream is a temporary and is closed at the end of the statement, so gh finds the
        // complete file.
        std::ofstream(config() / "hosts.yml")
            << "localhost:\n    oauth_token: " << TOKEN << "\n    user: tester\n    git_protocol: https\n";
        env.set("GH_CONFIG_DIR", config().string());
        // Just a path so far: this file does not write ca.pem, which has to be in the double's
        // directory by the time gh connects.
        env.set("SSL_CERT_FILE", (state() / "ca.pem").string());
        // A directory of its own lets the tests check that nothing is left behind in it.
        env.set("TMPDIR", tmp().string());
        for (const char* dir : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            env.set(dir, (root / "xdg").string());
        }
        // A token in the environment would win over the test's hosts.yml.
        for (const char* name : {"GH_TOKEN", "GITHUB_TOKEN", "GH_ENTERPRISE_TOKEN", "GITHUB_ENTERPRISE_TOKEN"}) {
            env.unset(name);
        }
        // Otherwise gh may look for a newer release of itself, which has no place in these runs.
        env.set("GH_NO_UPDATE_NOTIFIER", "1");

        TempDir source;
        test_support::write_source(source.path(), test_support::widget_manifest());
        package.emplace(pub::load_package(
            root.write("pkg/demo-widgets.wg",
                       packer::packing::core::build_package(source.path(), packer::packing::core::WIDGET).body)));
    }

    void TearDown() override {
        // Also runs when SetUp() or start() failed, in which case there may be no process to stop.
        if (double_.state() != QProcess::NotRunning) {
            double_.closeWriteChannel();  // the double stops at the end of its input
            if (!double_.waitForFinished(10000)) {
                double_.kill();
                // Waits without a limit for the killed process, so that it no longer uses the
                // directory when that is removed.
                double_.waitForFinished(-1);
            }
        }
    }

    fsys::path state() const { return root / "double"; }
    fsys::path config() const { return root / "gh-config"; }
    fsys::path tmp() const { return root / "tmp"; }

    // Starts the double with `repositories`; the uploaded bytes must have the snapshot's digest.
    void start(const Json& repositories, const std::string& token = TOKEN) {
        // The scenario has to be on disk before the double starts, which is told its directory on
        // the command line.
        const Json scenario = {{"token", token},
                               {"login", "tester"},
                               {"repositories", repositories},
                               {"expect_sha256", package->sha256()}};
        std::ofstream(state() / "scenario.json") << scenario.dump();
        const auto script = test_support::source_dir() / "tests" / "support" / "github_double.py";
        double_.setProgram("python3");
        double_.setArguments(
            {QString::fromStdString(script.string()), QString::fromStdString(state().string()), "--lifetime", "300"});
        double_.start();
        // An ASSERT in a helper leaves just the helper. The test body goes on after a failed start
        // and reports further failures, of which the first is the one to read.
        ASSERT_TRUE(double_.waitForStarted(30000)) << double_.errorString().toStdString();
        // Output may arrive in pieces, so it is collected until the whole word is there. The 60
        // seconds apply to each wait, and the loop also ends when the process exits.
        QByteArray out;
        while (!out.contains("ready\n") && double_.waitForReadyRead(60000)) out += double_.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready\n"))
            << "the double did not start: " << double_.readAllStandardError().toStdString();
    }

    // Reads the log afresh on each call, so a later call sees later requests. A file that does not
    // exist gives an empty list.
    std::vector<Json> requests() const {
        std::vector<Json> out;
        std::ifstream in(state() / "requests.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }

    std::vector<Json> uploads() const {
        std::vector<Json> out;
        for (const Json& r : requests()) {
            if (r.contains("upload")) out.push_back(r["upload"]);
        }
        return out;
    }

    // Every request gh made was one that the double serves, with our token.
    void expect_all_served() const {
        for (const Json& r : requests()) {
            EXPECT_TRUE(r["served"].get<bool>()) << r.dump();
            EXPECT_FALSE(r.contains("unauthorised")) << r.dump();
        }
    }

    // Reads the environment at the time of the call, so it has to come after SetUp() has set the
    // variables. The host has no port, as the double uses the standard one.
    static pub::GitHubSettings settings() {
        pub::GitHubSettings s;
        // gh starts from the environment as the test set it up.
        const packer::system::Environment environment = packer::system::read_environment({});
        s.environment = environment.variables;
        s.search_path = environment.search_path;
        s.temp = environment.temp;
        s.host = "localhost";
        s.origin = "https://localhost";
        return s;
    }

    std::string publish(const std::string& tag, bool create) const {
        return pub::GitHub(settings()).publish(*package, "owner/repo", tag, create);
    }

    // The scenario's entry for one public, active repository. A tag without a release of the same
    // name is how a test offers something to create.
    static Json repository(const Json& releases, const Json& tags = Json::array(), bool is_private = false) {
        return {{"owner/repo",
                 {{"repository",
                   {{"full_name", "owner/repo"}, {"private", is_private}, {"archived", false}, {"disabled", false}}},
                  {"tags", tags},
                  {"releases", releases}}}};
    }

    // Declared before double_ and therefore destroyed after it, so the directory outlives the
    // process object that works in it.
    TempDir root;
    test_support::Environment env;
    std::optional<pub::Package> package;
    QProcess double_;
};

TEST_F(RealGh, UploadsTheSnapshotToAnExistingRelease) {
    start(
        repository(Json::parse(R"([{"tag_name":"v1.0.0","name":"Eins","assets":[{"name":"other.wg"}]}])"), {"v1.0.0"}));
    EXPECT_EQ(publish("v1.0.0", false), "https://localhost/owner/repo/releases/download/v1.0.0/demo-widgets.wg");
    const auto up = uploads();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]["name"], "demo-widgets.wg");
    EXPECT_EQ(up[0]["sha256"], package->sha256());
    EXPECT_FALSE(up[0].contains("refused"));
    expect_all_served();
    // Empty means that the copy made for the upload was removed again.
    EXPECT_EQ(test_support::list_names(tmp()), "");

    // The file is now listed, so a second publication is refused before anything is uploaded.
    EXPECT_EQ(outcome([&] { publish("v1.0.0", false); }), pub::FILE_EXISTS);
    EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(RealGh, CreatesAReleaseFromAnExistingTag) {
    // v2.0.0 exists as a tag but has no release yet, which is the case that create is for.
    start(repository(Json::parse(R"([{"tag_name":"v1.0.0"}])"), {"v1.0.0", "v2.0.0"}));
    EXPECT_EQ(publish("v2.0.0", true), "https://localhost/owner/repo/releases/download/v2.0.0/demo-widgets.wg");
    const auto up = uploads();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]["sha256"], package->sha256());
    expect_all_served();
    // The tag was there already, so gh must not have caused a new one.
    for (const Json& r : requests()) EXPECT_FALSE(r.contains("created_tag")) << r.dump();
    EXPECT_EQ(test_support::list_names(tmp()), "");

    // What gh made of our title and notes, read back through our own release query.
    const Json list = pub::GitHub(settings()).releases("owner/repo");
    ASSERT_TRUE(list.is_array());
    // The new release comes first in the list, ahead of v1.0.0.
    const Json& created = list.at(0);
    EXPECT_EQ(created["tag_name"], "v2.0.0");
    EXPECT_EQ(created["name"], "Demo 1.0.0");
    EXPECT_EQ(created["body"], "Studio-Paket demo.widgets 1.0.0\nSHA-256: " + package->sha256());
    EXPECT_EQ(created["draft"], false);
    ASSERT_EQ(created["assets"].size(), 1u);
    EXPECT_EQ(created["assets"][0]["name"], "demo-widgets.wg");
}

TEST_F(RealGh, MissingTagEndsInTheFailedActionMessage) {
    start(repository(Json::array(), {"v1.0.0"}));
    EXPECT_EQ(outcome([&] { publish("v3.0.0", true); }), pub::GH_FAILED);
    EXPECT_TRUE(uploads().empty());
    // GitHub creates a missing tag by itself when it is asked for a release, so the request must
    // not be sent at all.
    for (const Json& r : requests()) {
        EXPECT_FALSE(r["method"] == "POST" && r["path"] == "/api/v3/repos/owner/repo/releases") << r.dump();
    }
    EXPECT_EQ(test_support::list_names(tmp()), "");
}

TEST_F(RealGh, RefusalsFromWhatGitHubAnswers) {
    // A draft is refused even with create set, and a missing release is refused when create is not
    // set. Neither may reach the upload.
    start(repository(Json::parse(R"([{"tag_name":"draft","draft":true},{"tag_name":"v1.0.0"}])"), {"v1.0.0"}));
    EXPECT_EQ(outcome([&] { publish("draft", true); }), pub::RELEASE_IS_DRAFT);
    EXPECT_EQ(outcome([&] { publish("v9.0.0", false); }), pub::RELEASE_MISSING);
    // The full address with a final slash must name the same repository as "owner/repo".
    const Json list = pub::GitHub(settings()).releases("https://localhost/owner/repo/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["tag_name"], "v1.0.0");
    EXPECT_TRUE(uploads().empty());
    expect_all_served();
}

TEST_F(RealGh, PrivateRepositoryIsRefused) {
    start(repository(Json::array(), {"v1.0.0"}, true));
    EXPECT_EQ(outcome([&] { publish("v1.0.0", true); }), pub::NOT_PUBLIC);
    // The check ends at the repository query; no request for its releases may follow.
    for (const Json& r : requests()) EXPECT_EQ(r["path"].get<std::string>().find("/releases"), std::string::npos);
}

TEST_F(RealGh, FetchesTheEarlierVersionFromItsRelease) {
    std::string manifest = test_support::widget_manifest();
    // Replaces the first "1.0.0" in the manifest, five characters for five, which gives the same
    // package with a lower version.
    manifest.replace(manifest.find("1.0.0"), 5, "0.9.0");
    test_support::write_source(root / "earlier", manifest);
    const std::string earlier =
        packer::packing::core::build_package(root / "earlier", packer::packing::core::WIDGET).body;
    std::string hex;
    // Unsigned, so that c >> 4 stays between 0 and 15: 0xAB gives "ab", while a negative char
    // would index before the digits.
    for (const unsigned char c : earlier) {
        static constexpr char DIGITS[] = "0123456789abcdef";
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 15];
    }
    // v0.8.0 lists the file but carries no data for it, which makes its download fail further
    // down.
    start(repository({{{"tag_name", "v1.0.0"}},
                      {{"tag_name", "v0.9.0"}, {"assets", {{{"name", "demo-widgets.wg"}, {"data_hex", hex}}}}},
                      {{"tag_name", "v0.8.0"}, {"assets", {{{"name", "demo-widgets.wg"}}}}}},
                     {"v1.0.0", "v0.9.0", "v0.8.0"}));
    const pub::GitHub github(settings());
    const Json list = github.releases("owner/repo");

    // The tag given is the one being published, and the earlier version is looked for behind it in
    // the list: v1.0.0 leads to v0.9.0, and v0.9.0 leads to v0.8.0.
    auto previous = pub::check_previous_version(github, "owner/repo", list, *package, "v1.0.0");
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->line,
              "Update von 0.9.0 (Release v0.9.0) auf 1.0.0 zulässig: keine neuen Widgets, keine "
              "geänderten Bilder.");
    EXPECT_EQ(previous->state, pub::PreviousVersion::State::accepted);
    bool downloaded = false;
    for (const Json& r : requests()) downloaded = downloaded || r.contains("download");
    EXPECT_TRUE(downloaded);
    // Stands before the next call, so the download that is meant to fail is not part of this
    // check.
    expect_all_served();
    EXPECT_EQ(test_support::list_names(tmp()), "");

    // A file that GitHub lists but does not deliver: gh fails, and its words stay unseen.
    previous = pub::check_previous_version(github, "owner/repo", list, *package, "v0.9.0");
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->state, pub::PreviousVersion::State::unavailable);
    EXPECT_EQ(previous->line,
              "Frühere Version aus Release v0.8.0 konnte nicht geladen werden: " + std::string(pub::GH_FAILED));
    EXPECT_EQ(test_support::list_names(tmp()), "");
}

TEST_F(RealGh, RefusedLoginEndsInTheFailedActionMessage) {
    // The double expects another token than the one in hosts.yml, so gh is turned away although
    // the repository exists.
    start(repository(Json::array(), {"v1.0.0"}), "another-token");
    EXPECT_EQ(outcome([&] { pub::GitHub(settings()).check("owner/repo"); }), pub::GH_FAILED);
    const auto seen = requests();
    ASSERT_FALSE(seen.empty());  // gh did reach the double, and was turned away
    for (const Json& r : seen) EXPECT_TRUE(r.contains("unauthorised")) << r.dump();
}

}  // namespace
