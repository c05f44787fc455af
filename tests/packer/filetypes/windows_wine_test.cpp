// The Win32 registry backend for real: the layout of both kinds is written by a cross-compiled
// driver into Wine's HKEY_CURRENT_USER, read back, and compared value for value with the same plan
// run against the in-memory registry. The same driver loads the ICO files that the program writes
// with the system's own icon loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "filetypes_fixtures.h"
#include "packer/filetypes/flow.h"
#include "packer/filetypes/icons.h"
#include "packer/filetypes/windows.h"
#include "packer/system/process.h"
#include "support/memory_registry.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace packer::filetypes;
using test_support::MemoryRegistry;

namespace {

const std::string CLASSES = "Software\\Classes\\";

fs::path wine_program() {
    if (auto wine = packer::system::process::find_program("wine", std::getenv("PATH"))) return *wine;
    if (fs::exists("/usr/lib/wine/wine64")) return "/usr/lib/wine/wine64";
    return {};
}

// Wine sees the Unix file system as drive Z:.
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The driver's dump format for the keys below `roots`.
std::string dump(const MemoryRegistry& registry, const std::vector<std::string>& roots,
                 const std::vector<std::string>& notified) {
    std::vector<std::string> lines;
    for (const auto& root : roots) {
        bool found = false;
        for (const auto& [key, values] : registry.keys) {
            if (key != root && key.rfind(root + "\\", 0) != 0) continue;
            found = true;
            lines.push_back(key);
            for (const auto& [name, value] : values) lines.push_back(key + "\t" + name + "\tSZ\t" + value.text);
        }
        if (!found) lines.push_back("missing " + root);
    }
    for (const auto& kind : notified) lines.push_back("notified " + kind);
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// One Wine prefix for the whole suite: making one takes long, and every test deletes the keys it
// looks at before it writes them.
class WineRegistry : public testing::Test {
protected:
    static void SetUpTestSuite() { prefix_ = new test_support::TempDir; }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }

    test_support::TempDir dir;

    // Runs the driver on `input` and returns its output.
    std::string run_driver(const std::string& input) {
        const fs::path driver = PACKER_REGISTRY_DRIVER;
        EXPECT_FALSE(std::string(PACKER_MINGW_CXX).empty())
            << "x86_64-w64-mingw32-g++-posix not found at configure time; run scripts/install-deps.sh and reconfigure";
        EXPECT_TRUE(fs::is_regular_file(driver)) << driver;
        const fs::path wine = wine_program();
        EXPECT_FALSE(wine.empty())
            << "Wine not found (wine on PATH or /usr/lib/wine/wine64); run scripts/install-deps.sh";
        if (wine.empty() || !fs::is_regular_file(driver)) return {};

        const fs::path input_file = dir.write("input.txt", input);
        const fs::path output_file = dir / "output.txt";
        packer::system::process::Options options;
        options.base = filetypes_test::environment().variables;
        options.environment = {{"WINEPREFIX", (prefix_->path() / "prefix").string()},
                               {"WINEDEBUG", "-all"},
                               {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                               {"DISPLAY", ""}};
        options.timeout = std::chrono::minutes(5);
        const auto result = packer::system::process::run(
            wine, {driver.string(), windows_path(input_file), windows_path(output_file)}, options);
        // Let the prefix's wineserver write the registry to disk and end before anyone reads it.
        const fs::path wineserver = wine.parent_path() / "wineserver";
        packer::system::process::run(fs::exists(wineserver) ? wineserver : fs::path("wineserver"), {"-w"}, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return fs::exists(output_file) ? test_support::read_file(output_file) : std::string();
    }

    static fs::path prefix() { return prefix_->path() / "prefix"; }

private:
    static inline test_support::TempDir* prefix_ = nullptr;
};

TEST_F(WineRegistry, RealBackendWritesTheSameLayout) {
    Environment env = filetypes_test::environment();
    env.local_app_data = dir / "local";
    const auto icon = [&](const std::string& kind) {
        return (dir / "local" / "Korvo" / "Tavolin Packer" / "icons" / (kind + "-package.ico")).string();
    };
    std::string tool_icon_upper = icon("tool");
    for (char& c : tool_icon_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A foreign extension icon that must stay, and ours in other letter case that is rewritten.
    const std::vector<std::vector<std::string>> seeds = {
        {CLASSES + ".wg\\DefaultIcon", "", "C:\\Other\\app.ico,2"},
        {CLASSES + ".tp\\DefaultIcon", "", tool_icon_upper},
    };
    const Archivers archivers = {{"7-Zip", "C:\\Program Files\\7-Zip\\7zFM.exe"},
                                 {"WinRAR", "C:\\Programme\\WinRAR für alle\\WinRAR.exe"}};

    MemoryRegistry memory;
    for (const auto& s : seeds) memory.set_value(s[0], s[1], s[2]);
    ASSERT_EQ(_register_windows(RegistrationPlan(OperatingSystem::windows, archivers), memory, env),
              (RegistrationResult{{"widget", "OK"}, {"tool", "OK"}}));
    ASSERT_EQ(memory.count("notify"), 2);

    std::string input;
    std::vector<std::string> roots;
    for (const auto& s : seeds) input += "seed\t" + s[0] + "\t" + s[1] + "\tSZ\t" + s[2] + "\n";
    for (const auto& [name, path] : archivers) input += "archiver\t" + name + "\t" + path.string() + "\n";
    for (const auto& type : TYPES) {
        const std::string progid = CLASSES + std::string(type.progid);
        input += "kind\t" + std::string(type.kind) + "\t" + *memory.text(progid + "\\DefaultIcon") + "\t" +
                 *memory.text(progid + "\\shell\\open\\command") + "\n";
        roots.push_back(CLASSES + std::string(type.extension));
        roots.push_back(progid);
        for (std::size_t i = 1; i <= archivers.size(); ++i) roots.push_back(progid + ".Archive" + std::to_string(i));
    }
    std::string deletions;
    for (const auto& root : roots) {
        deletions += "delete\t" + root + "\n";
        input += "dump\t" + root + "\n";
    }
    const std::string output = run_driver(deletions + input);
    ASSERT_FALSE(HasFailure());

    const std::string expected = dump(memory, roots, {"tool", "widget"});
    EXPECT_EQ(output, expected);
    // The values the rule must keep or rewrite, as Windows stored them.
    EXPECT_NE(expected.find(CLASSES + ".wg\\DefaultIcon\t\tSZ\tC:\\Other\\app.ico,2\n"), std::string::npos);
    EXPECT_NE(expected.find(CLASSES + ".tp\\DefaultIcon\t\tSZ\t" + icon("tool") + "\n"), std::string::npos);
    EXPECT_NE(expected.find("Korvo Widget-Paket — WinRAR\n"), std::string::npos);
    EXPECT_EQ(expected.find(CLASSES + ".wg\t\t"), std::string::npos) << "no extension default value";

    // Independently of the driver: Wine's own registry file holds the open-with entries.
    const std::string user_reg = test_support::read_file(prefix() / "user.reg");
    for (const char* line :
         {"[Software\\\\Classes\\\\.wg\\\\OpenWithProgids]", "\"Korvo.Packer.Widget.1.Archive2\"=\"\"",
          "[Software\\\\Classes\\\\Korvo.Packer.Tool.1\\\\shell\\\\open\\\\command]"})
        EXPECT_NE(user_reg.find(line), std::string::npos) << line;
}

// Each branch of the extension icon rule, against values of every kind that another program may
// have left: Windows' registry must give what the in-memory registry gives.
TEST_F(WineRegistry, ExtensionIconRuleAsInMemory) {
    const std::string key = CLASSES + ".wg\\DefaultIcon";
    const fs::path icon_dir = dir / "icons";
    const std::string own = (icon_dir / "widget-package.ico").string();
    std::string upper = own;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::optional<std::pair<std::string, std::string>> seed;  // type and data
        bool rewritten;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, true},
        {"empty", std::pair<std::string, std::string>{"SZ", ""}, true},
        {"ours-in-other-case", std::pair<std::string, std::string>{"SZ", upper}, true},
        {"foreign", std::pair<std::string, std::string>{"SZ", "C:\\Other\\app.ico,2"}, false},
        {"other-type", std::pair<std::string, std::string>{"DWORD", "1"}, false},
        {"expandable-empty", std::pair<std::string, std::string>{"EXPAND_SZ", ""}, true},
        {"expandable-ours", std::pair<std::string, std::string>{"EXPAND_SZ", upper}, true},
        {"expandable-foreign",
         std::pair<std::string, std::string>{"EXPAND_SZ", "%SystemRoot%\\System32\\imageres.dll,-68"}, false},
    };
    std::string input;
    std::string expected;
    for (const auto& c : cases) {
        MemoryRegistry memory;
        if (c.seed)
            memory.keys[key][""] = c.seed->first == "DWORD" ? RegistryValue{RegistryValue::State::other, ""}
                                                            : RegistryValue{RegistryValue::State::text, c.seed->second};
        _register_windows_type(memory, "widget", {}, icon_dir, filetypes_test::environment());
        const bool set = memory.count("set " + key + "|=" + own) == 1;
        EXPECT_EQ(set, c.rewritten) << c.name;

        input += "case\t" + std::string(c.name) + "\ndelete\t" + CLASSES + ".wg\n";
        if (c.seed) input += "seed\t" + key + "\t\t" + c.seed->first + "\t" + c.seed->second + "\n";
        input += "kind\twidget\t" + own + "\t" + *memory.text(CLASSES + "Korvo.Packer.Widget.1\\shell\\open\\command") +
                 "\ndump\t" + key + "\n";
        const std::string value = set ? "SZ\t" + own : c.seed->first + "\t" + c.seed->second;
        expected += "case " + std::string(c.name) + "\n" + key + "\n" + key + "\t\t" + value + "\nnotified widget\n";
    }
    EXPECT_EQ(run_driver(input), expected);
}

// The ICO files as Windows reads them: every size that the shell asks for, also 16 pixels, which
// the file does not hold and the loader scales from the nearest image.
TEST_F(WineRegistry, IconsLoadAtEverySize) {
    std::string input;
    std::string expected;
    for (const auto& type : TYPES) {
        const std::string kind(type.kind);
        const fs::path ico =
            write_ico(filetypes_test::environment().assets, kind, dir / "icons" / (kind + "-package.ico"));
        input += "case\t" + kind + "\n";
        std::vector<std::string> lines;
        for (const int size : {16, 32, 48, 256}) {
            input += "icon\t" + windows_path(ico) + "\t" + std::to_string(size) + "\n";
            lines.push_back("icon " + std::to_string(size) + " " + std::to_string(size) + "x" + std::to_string(size));
        }
        std::sort(lines.begin(), lines.end());
        expected += "case " + kind + "\n";
        for (const auto& line : lines) expected += line + "\n";
    }
    EXPECT_EQ(run_driver(input), expected);
}

}  // namespace
