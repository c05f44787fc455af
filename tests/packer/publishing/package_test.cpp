/*
 * Covers the steps before a package is published: checking the repository name and release tag,
 * loading a package file into a snapshot, and validating the form data that goes with it. Tables
 * of rows are run through outcome, which gives an empty string when the call returns and the
 * error's text when it throws, so one comparison covers both results. The load tests use real
 * archives made by built(), while the registration tests start from valid_metadata() and change a
 * fresh copy for each row. Expected sentences are compared whole, so rewording one in the checked
 * code fails a test here.
 */
#include "packer/publishing/package.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "contract/errors.h"
#include "contract/text.h"
#include "contract/tool_packages.h"
#include "contract/widget_packages.h"
#include "packer/packing/core.h"
#include "support/packages.h"
#include "support/reader_fixtures.h"
#include "support/outcome.h"
#include "support/temp_dir.h"

namespace {

using test_support::outcome;

namespace pub = packer::publishing;
using pub::Metadata;
using test_support::TempDir;
namespace fsys = std::filesystem;

// Packs a source folder with the packer itself and returns only the archive's bytes, so the caller
// does not depend on the local TempDir. Any kind but "widget" gets the tool manifest, while
// find_kind gets the name as passed and its result is dereferenced at once, so pass only "widget"
// or "tool".
std::string built(const std::string& kind) {
    TempDir source;
    test_support::write_source(source.path(),
                               kind == "widget" ? test_support::widget_manifest() : test_support::tool_manifest());
    return packer::packing::core::build_package(source.path(), *packer::packing::core::find_kind(kind)).body;
}

// --- repository_name -------------------------------------------------------------------------

TEST(RepositoryName, NormalisesOrRefuses) {
    // Doubles as the marker for rows that must throw: a row whose expected value equals this
    // sentence is a refusal, any other value is the normalised name.
    const std::string refused(pub::REPOSITORY_REFUSED);
    const struct {
        std::string input;
        std::string expected;
    } rows[] = {
        {"owner/repo", "owner/repo"},
        {" owner/repo ", "owner/repo"},
        {"\t owner/repo\u00a0\n", "owner/repo"},
        {"https://github.com/owner/repo", "owner/repo"},
        {"https://github.com/owner/repo/", "owner/repo"},
        {"https://github.com/owner/repo//", "owner/repo"},
        {"owner/repo/", "owner/repo"},
        {"owner/repo.git", "owner/repo.git"},
        {"0wner/r_e.p-o", "0wner/r_e.p-o"},
        {"owner", refused},
        {"owner/repo/extra", refused},
        {"https://github.com/owner/repo/extra", refused},
        {"owner/-repo", refused},
        {"-owner/repo", refused},
        {"/repo", refused},
        {"owner/.", refused},
        {"owner/..", refused},
        {"", refused},
        {"   ", refused},
        {"HTTPS://GITHUB.COM/owner/repo", refused},
        {"https://GitHub.com/owner/repo", refused},
        {"http://github.com/owner/repo", refused},
        {"github.com/owner/repo", refused},
        {"https://github.com/", refused},
        {"https://github.comowner/repo", refused},
        // The prefix goes once only.
        {"https://github.com/https://github.com/owner/repo", refused},
        {"owner/re po", refused},
        {"owner/rëpo", refused},
    };
    for (const auto& row : rows) {
        // The inner comparison runs only if repository_name returns. A refused row throws before
        // it, and the outer comparison then checks the sentence; if such a row returned instead,
        // outcome would be empty and the outer comparison would fail. For an accepted row the
        // outer one checks that nothing was thrown.
        EXPECT_EQ(outcome([&] { EXPECT_EQ(pub::repository_name(row.input), row.expected); }),
                  row.expected == refused ? refused : "")
            << row.input;
    }
}

TEST(RepositoryName, RecognisesTheGivenOriginOnly) {
    EXPECT_EQ(pub::repository_name("https://localhost/owner/repo/", "https://localhost"), "owner/repo");
    EXPECT_EQ(outcome([] { pub::repository_name("https://github.com/owner/repo", "https://localhost"); }),
              pub::REPOSITORY_REFUSED);
}

// --- release_tag -----------------------------------------------------------------------------

TEST(ReleaseTag, AcceptsUnchangedOrRefuses) {
    // The length limit lies between two rows: 120 letters pass and 121 fail. Unlike a repository
    // name, a tag is never trimmed, so " v1" and "v1\n" are refused instead of being turned into
    // "v1".
    const struct {
        std::string tag;
        bool accepted;
    } rows[] = {
        {"v1.0.0", true},
        {"releases/v1", true},
        {"1", true},
        {"V_1-rc.2/x", true},
        {std::string(120, 'a'), true},
        {std::string(121, 'a'), false},
        {"v1/", false},
        {"v1..2", false},
        {"-v1", false},
        {".v1", false},
        {"/v1", false},
        {"", false},
        {"v1 0", false},
        {" v1", false},
        {"v1\n", false},
        {"vä", false},
    };
    for (const auto& row : rows) {
        std::string result;
        const std::string message = outcome([&] { result = pub::release_tag(row.tag); });
        // An accepted tag must also come back unchanged. For a refused one the assignment to
        // result never happens, so only the message is compared.
        if (row.accepted) {
            EXPECT_EQ(message, "") << row.tag;
            EXPECT_EQ(result, row.tag);
        } else {
            EXPECT_EQ(message, pub::TAG_REFUSED) << row.tag;
        }
    }
}

// --- sha256 ----------------------------------------------------------------------------------

TEST(Sha256, IsSixtyFourLowerCaseHexDigits) {
    // These fixed digests pin the algorithm itself; the loop further down checks only the form of
    // the result, which another 256-bit hash would also satisfy.
    EXPECT_EQ(packer::packing::core::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(packer::packing::core::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::regex hex("[0-9a-f]{64}");
    // The explicit length 2 keeps the zero byte in the input; built from the bare literal, the
    // string would end before it and hold one byte. The other bodies add a long input and a real
    // archive.
    for (const std::string& body : {std::string("\xff\x00", 2), std::string(2'000'000, '\xab'), built("widget")}) {
        EXPECT_TRUE(std::regex_match(packer::packing::core::sha256(body), hex));
    }
    // The digest comes from the body member alone: the path here is made up and the manifest is an
    // empty object, yet the result equals the hash of "abc".
    const pub::Package package{"/x/demo.wg", packer::packing::core::WIDGET, pub::Json::object(), "abc"};
    EXPECT_EQ(package.sha256(), packer::packing::core::sha256("abc"));
}

// --- load_package ----------------------------------------------------------------------------

TEST(LoadPackage, ReadsAWidgetAndAToolPackage) {
    TempDir dir;
    const std::string widget = built("widget");
    const std::string tool = built("tool");
    // The kind follows from the file's ending, and the manifest must equal what the contract's own
    // reader returns for the same bytes, so loading may not alter or add anything.
    const auto w = pub::load_package(dir.write("demo-1.0.wg", widget));
    EXPECT_EQ(w.kind.name, "widget");
    EXPECT_EQ(w.body, widget);
    EXPECT_EQ(w.manifest, contract::widget_packages::read_package_zip(widget));
    // Compared with the canonical path because the temporary folder may itself be reached through
    // a link, in which case dir / "demo-1.0.wg" would differ from the resolved path.
    EXPECT_EQ(w.path, fsys::canonical(dir / "demo-1.0.wg"));
    EXPECT_EQ(w.file_name(), "demo-1.0.wg");

    const auto t = pub::load_package(dir.write("demo_tools.tp", tool));
    EXPECT_EQ(t.kind.name, "tool");
    EXPECT_EQ(t.manifest, contract::tool_packages::read_tool_package_zip(tool));
    EXPECT_TRUE(t.manifest.contains("tools"));
}

TEST(LoadPackage, PathIsAbsoluteWithLinksResolved) {
    TempDir dir;
    dir.write("real/demo.wg", built("widget"));
    // The link is on a parent folder, not on the package file. Such a link is resolved and
    // accepted, whereas a link as the last part of the path is refused, as the next test shows.
    fsys::create_directory_symlink(dir / "real", dir / "linked");
    // The relative path below only works from inside the temporary folder. The working directory
    // belongs to the whole process, so it is put back right after the load, before the
    // expectations run.
    const auto cwd = fsys::current_path();
    fsys::current_path(dir.path());
    const auto package = pub::load_package("linked/demo.wg");
    fsys::current_path(cwd);
    EXPECT_EQ(package.path, fsys::canonical(dir / "real" / "demo.wg"));
    EXPECT_TRUE(package.path.is_absolute());
}

TEST(LoadPackage, RefusesNamesLinksAndSizesWithOneSentence) {
    TempDir dir;
    const std::string widget = built("widget");
    const std::string manifest = test_support::widget_manifest();
    // A valid archive of exactly MAX_ZIP_BYTES, which must still load; its counterpart in the
    // table is one byte longer and must be refused. Together they fix the limit as inclusive.
    const auto largest =
        dir.write("largest.wg", test_support::archive_of_size(contract::widget_packages::MAX_ZIP_BYTES, manifest));
    // Checks the fixture first: if the archive were smaller than intended, the "largest.wg" row
    // would pass without testing the limit.
    ASSERT_EQ(fsys::file_size(largest), contract::widget_packages::MAX_ZIP_BYTES);
    dir.write("sub/demo.wg", widget);
    // The link has an acceptable name and points to a valid package, so nothing but its being a
    // link can cause the refusal.
    fsys::create_symlink(dir / "sub" / "demo.wg", dir / "demo.wg");

    const std::string refused(pub::LOAD_REFUSED);
    const struct {
        std::string name;
        std::string body;  // nothing written when empty
        std::string expected;
    } rows[] = {
        {"Demo.wg", widget, refused},
        {"demo.WG", widget, refused},
        {"demo.Wg", widget, refused},
        {"demo.zip", widget, refused},
        {"demo.wg.zip", widget, refused},
        {"demo", widget, refused},
        {"1demo.wg", widget, refused},
        {"dëmo.wg", widget, refused},
        {"de mo.wg", widget, refused},
        {"demo.wgx", widget, refused},
        {"demo.wg", "", refused},  // the symbolic link made above
        {"largest.wg", "", ""},
        {"too-large.wg", test_support::archive_of_size(contract::widget_packages::MAX_ZIP_BYTES + 1, manifest),
         refused},
        {"a.b_c-d.wg", widget, ""},
    };
    for (const auto& row : rows) {
        // Rows with an empty body use what was put in place above, namely the link demo.wg and the
        // archive largest.wg. Writing to them here would destroy the case they stand for.
        if (!row.body.empty()) dir.write(row.name, row.body);
        EXPECT_EQ(outcome([&] { pub::load_package(dir / row.name); }), row.expected) << row.name;
    }
}

TEST(LoadPackage, TestsTheNameBeforeTheFileExists) {
    TempDir dir;
    // A bad name is refused even when there is no such file; a good name of a missing file reaches
    // the size query.
    EXPECT_EQ(outcome([&] { pub::load_package(dir / "Missing.wg"); }), pub::LOAD_REFUSED);
    // Only the start of the message is compared, which is enough to tell a failed file access from
    // a refused name without fixing the rest of the text.
    EXPECT_TRUE(outcome([&] { pub::load_package(dir / "missing.wg"); }).starts_with("IoError: "));
    // A folder with an acceptable name passes the tests of name and link and then fails as a file
    // access, just like a missing file.
    fsys::create_directory(dir / "folder.tp");
    EXPECT_TRUE(outcome([&] { pub::load_package(dir / "folder.tp"); }).starts_with("IoError: "));
    // A link to a missing file is still a link.
    fsys::create_symlink(dir / "nowhere.wg", dir / "dangling.wg");
    // The target is never created. If the link were followed first, this would end in an IoError
    // like missing.wg above; the refusal shows that the path itself is examined.
    EXPECT_EQ(outcome([&] { pub::load_package(dir / "dangling.wg"); }), pub::LOAD_REFUSED);
}

// The file is opened without following a link in the same call that reads it: a link put in its
// place just before that open (after every earlier test of the path) is refused, not followed.
TEST(LoadPackage, PassesTheReadersSentenceThrough) {
    TempDir dir;
    const std::string tool = built("tool");
    const std::string widget = built("widget");
    const std::string garbage = "not a zip archive";
    const struct {
        std::string name;
        std::string body;
        // Calls the contract's reader directly on the same bytes. Its message becomes the expected
        // one, so the reader's sentences are not repeated here and may change without touching
        // this table. The last two rows give each reader the other kind's archive, which shows
        // that the ending chooses the reader, not the content.
        std::function<void()> reader;
    } rows[] = {
        {"garbage.wg", garbage, [&] { contract::widget_packages::read_package_zip(garbage); }},
        {"garbage.tp", garbage, [&] { contract::tool_packages::read_tool_package_zip(garbage); }},
        {"tool.wg", tool, [&] { contract::widget_packages::read_package_zip(tool); }},
        {"widget.tp", widget, [&] { contract::tool_packages::read_tool_package_zip(widget); }},
    };
    for (const auto& row : rows) {
        const std::string expected = outcome(row.reader);
        // Without this check a reader that accepted the bytes would give an empty expectation, and
        // the row would then demand that load_package succeed.
        ASSERT_FALSE(expected.empty()) << row.name;
        // If the reader's sentence equalled the general refusal, the comparison below could not
        // show that loading got as far as the reader.
        EXPECT_NE(expected, pub::LOAD_REFUSED);
        EXPECT_EQ(outcome([&] { pub::load_package(dir.write(row.name, row.body)); }), expected) << row.name;
    }
}

TEST(LoadPackage, SnapshotKeepsItsBytesWhenTheFileChanges) {
    TempDir dir;
    const std::string widget = built("widget");
    const auto path = dir.write("demo.wg", widget);
    const auto package = pub::load_package(path);
    const std::string digest = package.sha256();
    // Overwrites the file after loading. Body and digest must both stay as they were, which would
    // fail if sha256() read the file again instead of hashing the bytes held in memory.
    dir.write("demo.wg", "changed");
    EXPECT_EQ(package.body, widget);
    EXPECT_EQ(package.sha256(), digest);
    EXPECT_EQ(digest, packer::packing::core::sha256(widget));
}

// --- validate_registration -------------------------------------------------------------------

Metadata valid_metadata() {
    // Passes every rule for a widget, so a row that changes one field fails for that field alone.
    // The holder keeps texts and flags apart, hence the explicit std::string around each text. The
    // order of entries matters too: email stands before description, and when both are too long
    // the email is the one reported.
    return Metadata{
        {"github", std::string("owner/repo")},
        {"download", std::string("https://github.com/owner/repo/releases/download/v1.0.0/demo.wg")},
        {"license_url", std::string("https://example.org/LICENSE.txt")},
        {"minimum", std::string("0.1.216")},
        {"email", std::string("autor@example.org")},
        {"description", std::string("Ein Paket mit Uhren.")},
        {"new_functions", std::string("no")},
        {"minimum_unknown", false},
        {"new_functions_description", std::string("")},
        {"processing", true},
        {"rights", true},
    };
}

// Hand-made packages with a made-up path, an empty manifest and an empty body. The registration
// rules tested here need no more than the kind, which decides the ending the download link must
// have.
const pub::Package WIDGET{"/x/demo.wg", packer::packing::core::WIDGET, pub::Json::object(), ""};
const pub::Package TOOL{"/x/demo.tp", packer::packing::core::TOOL, pub::Json::object(), ""};

// Builds an address of exactly the given number of bytes but only about half as many characters,
// to show that the length limit counts bytes.
std::string email_of_bytes(std::size_t bytes) {
    // "@b.de" and one "a" at the front; the rest two-byte "ä"s and, for an odd remainder, an "a".
    std::string local = "a";
    // Takes off five bytes for "@b.de" and one for the leading "a". For 500 this leaves 494, which
    // is 247 two-byte letters; for 501 it leaves 495, the same 247 letters and one more "a". The
    // argument must be at least 6, because the unsigned subtraction would otherwise wrap round to
    // a huge count.
    std::size_t rest = bytes - 5 - 1;
    while (rest >= 2) {
        local += "ä";
        rest -= 2;
    }
    if (rest) local += "a";
    return local + "@b.de";
}

// The sentences below are declared in the order in which the rules apply. Rows that break two
// rules at once, such as "email before links" or "consent before length", fix that order: the
// earlier rule's sentence must win.
TEST(ValidateRegistration, AppliesTheRulesInOrder) {
    const std::string repo(pub::REPOSITORY_REFUSED);
    // A field counts as missing when it is absent, empty or only white space, including the
    // ideographic space U+3000. This comes before the form of the email is looked at.
    const std::string required = "Beschreibung, Lizenzlink, Download-Link und Kontaktadresse sind erforderlich.";
    // The part after the single at sign needs a dot with something on both sides. "a@.de" and
    // "a@b." have none, but "a@.d.e" passes because its second dot stands between ".d" and "e".
    // White space is refused anywhere, as the address is not trimmed.
    const std::string email = "Kontakt-E-Mail prüfen.";
    const std::string link = "Lizenz- und Download-Link müssen HTTPS-Adressen ohne Zugangsdaten sein.";
    // Looked for in the path of the link only, so "get?f=demo.wg" and the host "demo.wg" do not
    // count, while "demo.wg?raw=1" does. Letter case is ignored here, unlike in the file name
    // given to load_package.
    const std::string extension = "Download-Link benötigt die passende .wg- oder .tp-Endung.";
    // The value must match exactly; "No" is refused as well as an empty or absent choice.
    const std::string choice = "Neue Studio-Funktionen: Nein, Ja oder Unsicher wählen.";
    // Needed for "yes" and "unsure", where blanks alone do not count as a description. With "no" a
    // description may be present and is not objected to.
    const std::string functions = "Neue oder unsichere Funktionen beschreiben.";
    // The answer "no" cannot be combined with minimum_unknown, even though valid_metadata() also
    // supplies a well-formed version.
    const std::string minimum_required = "Bei Nein ist eine konkrete Studio-Mindestversion erforderlich.";
    // Three groups of digits with nothing around them. Digits outside ASCII are accepted too, as
    // the Arabic-Indic row shows.
    const std::string minimum = "Studio-Mindestversion angeben, z. B. 0.1.216.";
    // Both flags must be real true values; the text "yes" in rights does not count as consent.
    const std::string consent = "Verarbeitungshinweise und Verteilungsberechtigung bestätigen.";
    // Followed by the key of the field. The two descriptions may have 4000 bytes, the other tested
    // fields 500, and an unknown key such as "extra" is measured as well. The text is measured as
    // typed: the long github row has 610 bytes including its outer blanks, though its trimmed name
    // passes the repository rule.
    const std::string too_long = "Eingabefeld ist zu lang: ";
    using S = std::string;

    const struct {
        const char* name;
        std::function<void(Metadata&)> change;
        std::string expected;
        // Rows that leave this out are checked against the widget; the tool rows name their
        // package.
        const pub::Package* package = &WIDGET;
    } rows[] = {
        {"valid", [](Metadata&) {}, ""},
        {"valid tool", [](Metadata& m) { m.set("download", S("https://h.example/demo.tp")); }, "", &TOOL},
        {"everything empty", [](Metadata& m) { m = Metadata{}; }, repo},
        {"github empty", [](Metadata& m) { m.set("github", S("")); }, repo},
        {"github a flag", [](Metadata& m) { m.set("github", true); }, repo},
        {"github link", [](Metadata& m) { m.set("github", S("https://github.com/owner/repo/")); }, ""},
        {"github bad before all else",
         [](Metadata& m) {
             // Replaces the whole form, so every other required field is missing as well. The
             // repository sentence still comes first.
             m = Metadata{{"github", S("owner")}};
         },
         repo},
        {"description blank", [](Metadata& m) { m.set("description", S(" \t\u3000")); }, required},
        {"license_url missing",
         [](Metadata& m) {
             // Assigning a new form is the way to leave a key out altogether, since set() can only
             // blank it. Here license_url is absent and must be treated like an empty one.
             m = Metadata{{"github", S("o/r")},
                          {"description", S("d")},
                          {"download", S("https://h/a.wg")},
                          {"email", S("a@b.de")}};
         },
         required},
        {"download blank", [](Metadata& m) { m.set("download", S("\n")); }, required},
        {"email empty", [](Metadata& m) { m.set("email", S("")); }, required},
        {"required before email form", [](Metadata& m) { m.set("email", S("x")).set("description", S("")); }, required},
        {"email without dot", [](Metadata& m) { m.set("email", S("a@bde")); }, email},
        {"email dot at end", [](Metadata& m) { m.set("email", S("a@b.")); }, email},
        {"email dot first", [](Metadata& m) { m.set("email", S("a@.de")); }, email},
        {"email two at signs", [](Metadata& m) { m.set("email", S("a@b@c.de")); }, email},
        {"email no local part", [](Metadata& m) { m.set("email", S("@b.de")); }, email},
        {"email with space", [](Metadata& m) { m.set("email", S("a b@c.de")); }, email},
        {"email with trailing space", [](Metadata& m) { m.set("email", S("a@c.de ")); }, email},
        {"email with no-break space", [](Metadata& m) { m.set("email", S("a@c.de\u00a0")); }, email},
        {"email dotted domain", [](Metadata& m) { m.set("email", S("a@.d.e")); }, ""},
        {"email non-ASCII", [](Metadata& m) { m.set("email", S("jürgen@bäcker.de")); }, ""},
        {"email before links", [](Metadata& m) { m.set("email", S("a@b")).set("download", S("http://h/a.wg")); },
         email},
        {"download with user", [](Metadata& m) { m.set("download", S("https://user@h.example/demo.wg")); }, link},
        {"download with password", [](Metadata& m) { m.set("download", S("https://:pw@h.example/demo.wg")); }, link},
        {"download with fragment", [](Metadata& m) { m.set("download", S("https://h.example/demo.wg#x")); }, link},
        {"download over http", [](Metadata& m) { m.set("download", S("http://h.example/demo.wg")); }, link},
        {"download without host", [](Metadata& m) { m.set("download", S("https:///demo.wg")); }, link},
        {"download without slashes", [](Metadata& m) { m.set("download", S("https:demo.wg")); }, link},
        {"download relative", [](Metadata& m) { m.set("download", S("demo.wg")); }, link},
        {"license over ftp", [](Metadata& m) { m.set("license_url", S("ftp://h.example/LICENSE")); }, link},
        {"license with user", [](Metadata& m) { m.set("license_url", S("https://u:p@h.example/L")); }, link},
        {"empty user information", [](Metadata& m) { m.set("download", S("https://@h.example/demo.wg")); }, ""},
        {"empty user and password", [](Metadata& m) { m.set("download", S("https://:@h.example/demo.wg")); }, ""},
        {"empty fragment", [](Metadata& m) { m.set("download", S("https://h.example/demo.wg#")); }, ""},
        {"upper-case scheme", [](Metadata& m) { m.set("download", S("HTTPS://h.example/demo.wg")); }, ""},
        {"port not examined", [](Metadata& m) { m.set("download", S("https://h.example:8443/demo.wg")); }, ""},
        {"link before extension", [](Metadata& m) { m.set("download", S("http://h.example/demo.tp")); }, link},
        {"extension of other kind", [](Metadata& m) { m.set("download", S("https://h.example/demo.tp")); }, extension},
        {"upper-case extension, widget", [](Metadata& m) { m.set("download", S("https://h.example/demo.WG")); }, ""},
        {"upper-case extension, tool", [](Metadata& m) { m.set("download", S("https://h.example/demo.WG")); },
         extension, &TOOL},
        {"query after file name", [](Metadata& m) { m.set("download", S("https://h.example/demo.wg?raw=1")); }, ""},
        {"file name in query only", [](Metadata& m) { m.set("download", S("https://h.example/get?f=demo.wg")); },
         extension},
        {"extension in host only", [](Metadata& m) { m.set("download", S("https://demo.wg/")); }, extension},
        {"choice empty", [](Metadata& m) { m.set("new_functions", S("")); }, choice},
        {"choice absent",
         [](Metadata& m) {
             // Leaves out the choice, the version and both consents together, so the expected
             // sentence also shows that the choice is examined before those.
             m = Metadata{{"github", S("o/r")},
                          {"download", S("https://h/a.wg")},
                          {"license_url", S("https://h/l")},
                          {"email", S("a@b.de")},
                          {"description", S("d")}};
         },
         choice},
        {"choice capitalised", [](Metadata& m) { m.set("new_functions", S("No")); }, choice},
        {"choice before minimum", [](Metadata& m) { m.set("new_functions", S("maybe")).set("minimum", S("")); },
         choice},
        {"yes without description",
         [](Metadata& m) { m.set("new_functions", S("yes")).set("new_functions_description", S("  ")); }, functions},
        {"unsure without description", [](Metadata& m) { m.set("new_functions", S("unsure")); }, functions},
        {"unsure described",
         [](Metadata& m) { m.set("new_functions", S("unsure")).set("new_functions_description", S("Farbwähler")); },
         ""},
        {"no with description", [](Metadata& m) { m.set("new_functions_description", S("egal")); }, ""},
        {"no with unknown minimum", [](Metadata& m) { m.set("minimum_unknown", true); }, minimum_required},
        {"yes, unknown and empty minimum",
         [](Metadata& m) {
             // With "yes" and an unknown minimum the version may be empty; the rows after this one
             // show that an empty version is otherwise refused.
             m.set("new_functions", S("yes"))
                 .set("new_functions_description", S("x"))
                 .set("minimum_unknown", true)
                 .set("minimum", S(""));
         },
         ""},
        {"minimum empty", [](Metadata& m) { m.set("minimum", S("")); }, minimum},
        {"minimum two parts", [](Metadata& m) { m.set("minimum", S("0.1")); }, minimum},
        {"minimum four parts", [](Metadata& m) { m.set("minimum", S("0.1.2.3")); }, minimum},
        {"minimum with v", [](Metadata& m) { m.set("minimum", S("v0.1.2")); }, minimum},
        {"minimum trailing space", [](Metadata& m) { m.set("minimum", S("0.1.2 ")); }, minimum},
        {"minimum Arabic-Indic digits", [](Metadata& m) { m.set("minimum", S("\u0660.\u0661.\u0662\u0663")); }, ""},
        {"processing missing", [](Metadata& m) { m.set("processing", false); }, consent},
        {"rights a text", [](Metadata& m) { m.set("rights", S("yes")); }, consent},
        {"consent before length", [](Metadata& m) { m.set("rights", false).set("email", email_of_bytes(501)); },
         consent},
        {"description 4000 bytes", [](Metadata& m) { m.set("description", S(4000, 'x')); }, ""},
        {"description 4001 bytes", [](Metadata& m) { m.set("description", S(4000, 'x') + "y"); },
         too_long + "description"},
        {"description 2000 ä",
         [](Metadata& m) {
             // 2000 two-byte letters make exactly 4000 bytes, the most that is allowed.
             m.set("description", [] {
                 S s;
                 for (int i = 0; i < 2000; ++i) s += "ä";
                 return s;
             }());
         },
         ""},
        {"description 2000 ä and one more",
         [](Metadata& m) {
             // The added "a" brings the text to 4001 bytes. It still has only 2001 characters, so
             // a limit counted in characters would wrongly let it through.
             m.set("description", [] {
                 S s = "a";
                 for (int i = 0; i < 2000; ++i) s += "ä";
                 return s;
             }());
         },
         too_long + "description"},
        {"functions description 4001 bytes", [](Metadata& m) { m.set("new_functions_description", S(4001, 'x')); },
         too_long + "new_functions_description"},
        {"email 500 bytes", [](Metadata& m) { m.set("email", email_of_bytes(500)); }, ""},
        {"email 501 bytes", [](Metadata& m) { m.set("email", email_of_bytes(501)); }, too_long + "email"},
        {"email before description",
         [](Metadata& m) { m.set("description", S(4001, 'x')).set("email", email_of_bytes(501)); }, too_long + "email"},
        {"download 501 bytes", [](Metadata& m) { m.set("download", "https://h.example/" + S(480, 'd') + ".wg"); },
         too_long + "download"},
        {"minimum 501 bytes, unknown",
         [](Metadata& m) {
             // The unknown flag switches off the check of the version's form. Without it, 501
             // digits and no dots would be refused for their form and never reach the length rule.
             m.set("new_functions", S("yes"))
                 .set("new_functions_description", S("x"))
                 .set("minimum_unknown", true)
                 .set("minimum", S(501, '1'));
         },
         too_long + "minimum"},
        {"github as typed", [](Metadata& m) { m.set("github", "  owner/" + S(600, 'r') + "  "); }, too_long + "github"},
        {"unknown key", [](Metadata& m) { m.set("extra", S(501, 'x')); }, too_long + "extra"},
    };
    // Checks the helpers before the table relies on them. The 501-byte address has well under 500
    // characters, so its refusal can only come from counting bytes.
    ASSERT_EQ(valid_metadata().text("email"), "autor@example.org");
    ASSERT_EQ(email_of_bytes(500).size(), 500u);
    ASSERT_LT(contract::text::length(email_of_bytes(501)), 260u);
    for (const auto& row : rows) {
        // A new copy for each row, so that no change carries over into the next one.
        Metadata metadata = valid_metadata();
        row.change(metadata);
        EXPECT_EQ(outcome([&] { pub::validate_registration(*row.package, metadata); }), row.expected) << row.name;
    }
}

TEST(ValidateRegistration, RefusesALinkTheParserRefuses) {
    const std::string link = "Lizenz- und Download-Link müssen HTTPS-Adressen ohne Zugangsdaten sein.";
    for (const char* key : {"download", "license_url"}) {
        Metadata metadata = valid_metadata();
        // The opening bracket starts a host that is never closed, so splitting the address fails.
        // That gives a sentence of its own with the parser's reason added, not the general one
        // about HTTPS links.
        metadata.set(key, std::string("https://[h.example/demo.wg"));
        const std::string message = outcome([&] { pub::validate_registration(WIDGET, metadata); });
        EXPECT_TRUE(message.starts_with("Link ist keine gültige Adresse: ")) << message;
        EXPECT_EQ(message, "Link ist keine gültige Adresse: Expected ']' to match '[' in hostname");
    }
    // The licence link is split first.
    Metadata metadata = valid_metadata();
    // Both links are bad in different ways: the licence link cannot be split and the download link
    // is not HTTPS. The sentence shows which was met first.
    metadata.set("license_url", std::string("https://[h")).set("download", std::string("http://h/demo.wg"));
    EXPECT_TRUE(outcome([&] { pub::validate_registration(WIDGET, metadata); }).starts_with("Link ist keine"));
    // The reverse case: the licence link splits but breaks the HTTPS rule, and this is reported
    // before the unsplittable download link is touched. Each link is therefore checked completely
    // before the next.
    metadata.set("license_url", std::string("http://h")).set("download", std::string("https://[h"));
    EXPECT_EQ(outcome([&] { pub::validate_registration(WIDGET, metadata); }), link);
}

TEST(Metadata, KeepsFirstInsertionOrderAndTypes) {
    Metadata m{{"a", std::string("1")}, {"b", true}};
    // Setting a key that exists replaces its value in place, so "a" stays first and there are
    // three entries, not four.
    m.set("c", std::string("3")).set("a", std::string("x"));
    ASSERT_EQ(m.entries().size(), 3u);
    EXPECT_EQ(m.entries()[0].first, "a");
    EXPECT_EQ(m.text("a"), "x");
    // Reading with the wrong type, or a key that is absent, gives an empty text or false and does
    // not throw.
    EXPECT_EQ(m.text("b"), "");
    EXPECT_TRUE(m.flag("b"));
    EXPECT_FALSE(m.flag("a"));
    EXPECT_FALSE(m.flag("missing"));
    EXPECT_EQ(m.text("missing"), "");
}

}  // namespace
