// The Windows layout, run against a recording registry in memory.
#include "packer/filetypes/windows.h"

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "filetypes_fixtures.h"
#include "packer/filetypes/flow.h"
#include "packer/filetypes/icons.h"
#include "support/memory_registry.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace packer::filetypes;
using test_support::MemoryRegistry;
using Value = packer::filetypes::RegistryValue;

namespace {

// Extension keys may already hold values of other programs, so the tests check what is left alone
// there. The two ProgID keys below are the packer's own; an archiver adds a sibling key ending in
// .Archive and its number.
const std::string WG = "Software\\Classes\\.wg";
const std::string TP = "Software\\Classes\\.tp";
const std::string WIDGET = "Software\\Classes\\Korvo.Packer.Widget.1";
const std::string TOOL = "Software\\Classes\\Korvo.Packer.Tool.1";

// gtest builds a new fixture for each test, so the folder, environment and registry start fresh.
// local must stay declared before env and icons, because their initializers read it.
class WindowsLayout : public testing::Test {
protected:
    test_support::TempDir local;
    Environment env = [this] {
        Environment e = filetypes_test::environment();
        e.local_app_data = local.path();
        return e;
    }();
    MemoryRegistry registry;
    const fs::path icons = local / "Korvo" / "Tavolin Packer" / "icons";

    std::string icon(const std::string& kind) const { return (icons / (kind + "-package.ico")).string(); }
    std::string viewer() const { return _viewer_command(OperatingSystem::windows, env.program); }

    // Calls the layout code directly with the in-memory registry; register_current_user would
    // refuse a Windows plan on a Linux host.
    RegistrationResult run(const Archivers& archivers = {}) {
        return _register_windows(RegistrationPlan(OperatingSystem::windows, archivers), registry, env);
    }
};

const RegistrationResult ALL_OK = {{"widget", "OK"}, {"tool", "OK"}};

// The recorder also logs reads, so the list fixes the order of the whole run. The extension's icon
// is read before it is written because its present value decides whether it may be replaced. An
// empty name after the bar means the key's default value. One notification closes each kind, after
// its last write.
TEST_F(WindowsLayout, NoArchiverWritesFiveStepsPerKindInOrder) {
    EXPECT_EQ(run(), ALL_OK);
    const std::vector<std::string> expected = {
        "set " + WG + "\\OpenWithProgids|Korvo.Packer.Widget.1=",
        "read " + WG + "\\DefaultIcon|",
        "set " + WG + "\\DefaultIcon|=" + icon("widget"),
        "set " + WIDGET + "|=Korvo Widget-Paket",
        "set " + WIDGET + "\\DefaultIcon|=" + icon("widget"),
        "set " + WIDGET + "\\shell\\open\\command|=" + viewer(),
        "notify",
        "set " + TP + "\\OpenWithProgids|Korvo.Packer.Tool.1=",
        "read " + TP + "\\DefaultIcon|",
        "set " + TP + "\\DefaultIcon|=" + icon("tool"),
        "set " + TOOL + "|=Korvo Tool-Paket",
        "set " + TOOL + "\\DefaultIcon|=" + icon("tool"),
        "set " + TOOL + "\\shell\\open\\command|=" + viewer(),
        "notify",
    };
    EXPECT_EQ(registry.calls, expected);
    for (const auto& [key, values] : registry.keys) EXPECT_EQ(key.find(".Archive"), std::string::npos) << key;
    EXPECT_TRUE(fs::is_regular_file(icon("widget")));
    EXPECT_TRUE(fs::is_regular_file(icon("tool")));
    EXPECT_NE(viewer().find("--inspect \"%1\""), std::string::npos);
}

// The archiver paths need not exist: they go from the plan into the commands as text. Numbering
// starts at 1.
TEST_F(WindowsLayout, TwoArchiversAreNumberedInPlanOrder) {
    const Archivers archivers = {{"7-Zip", "C:\\Program Files\\7-Zip\\7zFM.exe"},
                                 {"WinRAR", "C:\\Program Files\\WinRAR\\WinRAR.exe"}};
    EXPECT_EQ(run(archivers), ALL_OK);
    std::map<std::string, Value> open_with;
    for (const auto& name :
         {"Korvo.Packer.Widget.1", "Korvo.Packer.Widget.1.Archive1", "Korvo.Packer.Widget.1.Archive2"})
        open_with[name] = {Value::State::text, ""};
    // The three values are the packer's own ProgID and one per archiver; the ProgID is the value's
    // name and the data stays empty.
    EXPECT_EQ(registry.keys.at(WG + "\\OpenWithProgids").size(), 3u);
    for (const auto& [name, value] : open_with) EXPECT_EQ(registry.text(WG + "\\OpenWithProgids", name), "") << name;
    EXPECT_EQ(registry.text(WIDGET + ".Archive1"), "Korvo Widget-Paket — 7-Zip");
    EXPECT_EQ(registry.text(WIDGET + ".Archive2"), "Korvo Widget-Paket — WinRAR");
    EXPECT_EQ(registry.text(WIDGET + ".Archive2\\shell\\open\\command"),
              "\"C:\\Program Files\\WinRAR\\WinRAR.exe\" \"%1\"");
    EXPECT_EQ(registry.text(TOOL + ".Archive1"), "Korvo Tool-Paket — 7-Zip");
    EXPECT_EQ(registry.text(TOOL + ".Archive1\\shell\\open\\command"), "\"C:\\Program Files\\7-Zip\\7zFM.exe\" \"%1\"");
    // The archivers follow the ProgID's own steps, each in steps 6 to 8, before the notification.
    const auto at = [&](const std::string& call) {
        // A call that was never recorded yields the list's size. On the left of the comparisons
        // below that fails; on the right it would pass, but the checks above already prove those
        // values exist.
        return std::find(registry.calls.begin(), registry.calls.end(), call) - registry.calls.begin();
    };
    EXPECT_LT(at("set " + WIDGET + "\\shell\\open\\command|=" + viewer()),
              at("set " + WG + "\\OpenWithProgids|Korvo.Packer.Widget.1.Archive1="));
    EXPECT_LT(at("set " + WIDGET + ".Archive1\\shell\\open\\command|=\"C:\\Program Files\\7-Zip\\7zFM.exe\" \"%1\""),
              at("set " + WG + "\\OpenWithProgids|Korvo.Packer.Widget.1.Archive2="));
    EXPECT_EQ(registry.calls[static_cast<std::size_t>(at("set " + TP + "\\OpenWithProgids|Korvo.Packer.Tool.1=")) - 1],
              "notify");
}

// The extension's icon is replaced when it is missing, empty or already ours, compared without
// regard to letter case; other text and non-text values stay. The ProgID's icon has no such
// condition.
TEST_F(WindowsLayout, ExtensionIconRule) {
    struct Case {
        const char* what;
        std::optional<Value> before;  // the extension's DefaultIcon before the run
        bool rewritten;
    };
    const std::string own = icon("widget");
    std::string upper = own;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, own);
    const std::vector<Case> cases = {
        {"missing", std::nullopt, true},
        {"empty", Value{Value::State::text, ""}, true},
        {"ours in other letter case", Value{Value::State::text, upper}, true},
        {"another program's icon", Value{Value::State::text, "C:\\Other\\app.ico,1"}, false},
        {"not text", Value{Value::State::other, ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A registry per row, since the icon written for one row would be the starting value of
        // the next.
        MemoryRegistry fresh;
        if (c.before) fresh.keys[WG + "\\DefaultIcon"][""] = *c.before;
        _register_windows(RegistrationPlan(OperatingSystem::windows, {}), fresh, env);
        const Value after = fresh.keys.at(WG + "\\DefaultIcon").at("");
        if (c.rewritten) {
            EXPECT_EQ(after.state, Value::State::text);
            EXPECT_EQ(after.text, own);
        } else {
            // Reading before is valid here because the one row without it expects a rewrite; a new
            // row with no starting value must do so too.
            EXPECT_EQ(after.state, c.before->state);
            EXPECT_EQ(after.text, c.before->text);
        }
        EXPECT_EQ(fresh.text(WIDGET + "\\DefaultIcon"), own) << "the ProgID's own icon is always written";
    }
}

// The extension's default value names the program type that opens the file, so writing it could
// change the user's default program. Here .wg starts without one and .tp with a foreign one.
TEST_F(WindowsLayout, ExtensionDefaultValueIsNeverWritten) {
    registry.keys[TP][""] = {Value::State::text, "SomeEditor.tp"};
    EXPECT_EQ(run({{"7-Zip", "C:\\7zFM.exe"}}), ALL_OK);
    EXPECT_EQ(registry.keys.at(WG).count(""), 0u) << "not created when missing";
    EXPECT_EQ(registry.text(TP), "SomeEditor.tp") << "not changed when present";
    for (const auto& call : registry.calls) {
        // rfind with position 0 tests for a prefix. The bar right after the key limits it to the
        // key's own default and named values, so writes to subkeys pass.
        EXPECT_NE(call.rfind("set " + WG + "|", 0), 0u) << call;
        EXPECT_NE(call.rfind("set " + TP + "|", 0), 0u) << call;
    }
}

// Just the widget picture is copied, so the tool kind fails on its picture. No call names the tool
// keys, not even a read, so the icon must be made before the registry is touched.
TEST_F(WindowsLayout, MissingPictureWritesNothingForThatKind) {
    test_support::TempDir assets;
    fs::copy_file(svg_path(env.assets, "widget"), assets / "widget-package.svg");
    env.assets = assets.path();
    const RegistrationResult result = run({{"7-Zip", "C:\\7zFM.exe"}});
    EXPECT_EQ(result, (RegistrationResult{{"widget", "OK"}, {"tool", "SVG-Dateityp-Icon ist ungültig."}}));
    for (const auto& call : registry.calls) {
        EXPECT_EQ(call.find(".tp"), std::string::npos) << call;
        EXPECT_EQ(call.find("Tool"), std::string::npos) << call;
    }
    EXPECT_EQ(registry.count("notify"), 1);
    EXPECT_FALSE(fs::exists(icon("tool")));
}

// The failing key is the third write, so the open-with entry and the extension's icon are already
// stored. They are not rolled back, the rest of that kind and its notification are skipped, and
// the tool kind still runs.
TEST_F(WindowsLayout, RegistryFailureStopsOnlyThatKind) {
    registry.failing_key = WIDGET;
    const RegistrationResult result = run();
    EXPECT_EQ(result, (RegistrationResult{{"widget", "Zugriff verweigert"}, {"tool", "OK"}}));
    EXPECT_EQ(registry.text(WG + "\\DefaultIcon"), icon("widget")) << "values before the failure stay";
    EXPECT_FALSE(registry.text(WIDGET + "\\DefaultIcon"));
    EXPECT_EQ(registry.count("notify"), 1) << "only the tool kind notifies";
}

TEST_F(WindowsLayout, SecondRunLeavesTheSameValues) {
    const Archivers archivers = {{"7-Zip", "C:\\7zFM.exe"}};
    run(archivers);
    const auto first = registry.keys;
    // Another program takes over the extension's icon between the runs; the second run must keep
    // it and otherwise repeat its values.
    registry.keys[WG + "\\DefaultIcon"][""] = {Value::State::text, "C:\\Other\\app.ico"};
    run(archivers);
    auto expected = first;
    expected[WG + "\\DefaultIcon"][""] = {Value::State::text, "C:\\Other\\app.ico"};
    ASSERT_EQ(registry.keys.size(), expected.size());
    for (const auto& [key, values] : expected)
        for (const auto& [name, value] : values) EXPECT_EQ(registry.text(key, name), value.text) << key << "|" << name;
}

// Both errors are thrown rather than reported per kind. local_app_data is still empty at the
// second call, so its message shows that the system check comes first.
TEST_F(WindowsLayout, PreconditionsFailBeforeAnythingIsWritten) {
    {
        env.local_app_data.clear();
        try {
            run();
            ADD_FAILURE();
        } catch (const contract::errors::UserError& e) {
            EXPECT_STREQ(e.what(), "LOCALAPPDATA fehlt.");
        }
    }
    try {
        register_current_user(RegistrationPlan(OperatingSystem::windows, {}), env);
        ADD_FAILURE();
    } catch (const contract::errors::UserError& e) {
        EXPECT_STREQ(e.what(), "Plan passt nicht zum aktuellen Betriebssystem.");
    }
    EXPECT_TRUE(registry.calls.empty());
    EXPECT_TRUE(fs::is_empty(local.path()));
}

}  // namespace
