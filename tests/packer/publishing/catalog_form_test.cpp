#include "packer/publishing/catalog_form.h"

#include <gtest/gtest.h>

#include "support/paths.h"

namespace {

namespace pub = packer::publishing;

const std::string HEX = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string BASE = "https://katalog.example:8443";

pub::FormParser parsed(const std::string& page) {
    pub::FormParser p(BASE);
    p.feed(page);
    return p;
}

TEST(FormParser, TokenAndLinkFromStartTags) {
    const struct {
        const char* name;
        std::string page;
        std::string csrf;
        std::string manage;
    } rows[] = {
        {"plain", R"(<form><input type="hidden" name="csrf" value="abc"></form>)", "abc", ""},
        {"upper-case names", R"(<INPUT NAME="csrf" VALUE="abc">)", "abc", ""},
        {"self-closing", R"(<input name=csrf value=abc />)", "abc", ""},
        {"character references", R"(<input name="csrf" value="a&amp;b&#x41;&lt;">)", "a&bA<", ""},
        {"name must be exactly csrf", R"(<input name="CSRF" value="a"><input name="csrf " value="b">)", "", ""},
        {"only input elements", R"(<meta name="csrf" value="a"><input name="csrf" value="b">)", "b", ""},
        {"last input counts", R"(<input name="csrf" value="a"><p><input name="csrf" value="b">)", "b", ""},
        {"last one empty", R"(<input name="csrf" value="a"><input name="csrf" value="">)", "", ""},
        {"valueless value", R"(<input name="csrf" value="a"><input name="csrf" value>)", "", ""},
        {"repeated attribute: last wins", R"(<input name="csrf" value="a" value='b' value=c>)", "c", ""},
        {"repeated name: last wins", R"(<input name="csrf" name="other" value="a">)", "", ""},
        {"repeated name, csrf last", R"(<input name="other" value="a" NAME="csrf">)", "a", ""},
        {"inside a table", R"(<table><tr><td><input name="csrf" value="t"></td></tr></table>)", "t", ""},
        {"link", "<a href=\"/manage/" + HEX + "\">x</a>", "", BASE + "/manage/" + HEX},
        {"last link counts", "<a href=\"/manage/" + std::string(64, 'f') + "\">x</a><a href=\"/manage/" + HEX + "\">y</a>",
         "", BASE + "/manage/" + HEX},
        {"link with reference-encoded slash", "<a href=\"&#47;manage/" + HEX + "\">x</a>", "", BASE + "/manage/" + HEX},
        {"upper-case digits", "<a href=\"/manage/" + std::string(64, 'A') + "\">x</a>", "", ""},
        {"63 digits", "<a href=\"/manage/" + HEX.substr(1) + "\">x</a>", "", ""},
        {"absolute", "<a href=\"" + BASE + "/manage/" + HEX + "\">x</a>", "", ""},
        {"query", "<a href=\"/manage/" + HEX + "?x=1\">x</a>", "", ""},
        {"fragment", "<a href=\"/manage/" + HEX + "#top\">x</a>", "", ""},
        {"trailing line break", "<a href=\"/manage/" + HEX + "&#10;\">x</a>", "", ""},
        {"in a comment", "<!-- <a href=\"/manage/" + HEX + "\">x</a> <input name=csrf value=c> -->", "", ""},
        {"in a script", "<script>'<a href=\"/manage/" + HEX + "\">'</script>", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const pub::FormParser p = parsed(row.page);
        EXPECT_EQ(p.csrf, row.csrf);
        EXPECT_EQ(p.manage, row.manage);
    }
}

TEST(FormParser, TextPiecesInPageOrder) {
    const struct {
        const char* name;
        std::string page;
        std::string line;
    } rows[] = {
        {"pieces joined with spaces", "<p>Hallo<b>Welt</b>!</p>", "Hallo Welt !"},
        {"references decoded", "<p>Gr&uuml;&szlig;e &amp; mehr&nbsp;Text</p>", "Grüße & mehr Text"},
        {"script and style count", "<style>a{}</style><script>x=1</script><p>y</p>", "a{} x=1 y"},
        {"comments do not", "<p>a<!-- geheim -->b</p>", "a b"},
        {"title counts", "<title>Titel</title><p>Text</p>", "Titel Text"},
        {"white space runs", "<p> a \n\t b\u3000c\u00a0</p>\n\n<p>d</p>", "a b c d"},
        {"text moved out of a table keeps page order", "<p>vor</p><table>mitten<tr><td>zelle</td></tr></table>",
         "vor mitten zelle"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pub::one_line(parsed(row.page).text), row.line);
    }
}

// The HTML library decodes these into a single stray byte; the results stay valid UTF-8.
TEST(FormParser, ReferencesBeyond32BitsBecomeReplacementCharacters) {
    const pub::FormParser p = parsed("<p>a&#x89abcdef;b</p><input name=csrf value='&#x189abcdef;x'>");
    EXPECT_EQ(p.text, std::vector<std::string>{"a\uFFFDb"});
    EXPECT_EQ(p.csrf, "\uFFFDx");
}

// The HTML library stops its process with an assertion on this page; the page is read apart, so
// the program lives on and the page counts as one without form, link or text.
TEST(FormParser, APageThatStopsTheHtmlLibraryHasNoForm) {
    const std::string page = test_support::read_file(test_support::test_data_dir() / "fuzz" / "fuzz_catalog_form" /
                                                     "gumbo-assertion-in-table.html");
    const pub::FormParser p = parsed(page);
    EXPECT_EQ(p.csrf, "");
    EXPECT_EQ(p.manage, "");
    EXPECT_TRUE(p.text.empty());
    // And the next page is read as usual.
    EXPECT_EQ(parsed("<input name=csrf value=weiter>").csrf, "weiter");
}

TEST(FormParser, DeepPagesDoNotExhaustTheStack) {
    std::string page;
    for (int i = 0; i < 20000; ++i) page += "<span>";
    page += "<input name=csrf value=tief>";
    EXPECT_EQ(parsed(page).csrf, "tief");
}

TEST(FormParser, FirstCharactersCountsCodePoints) {
    EXPECT_EQ(pub::first_characters("äöü", 2), "äö");
    EXPECT_EQ(pub::first_characters("ab", 5), "ab");
    EXPECT_EQ(pub::first_characters("a😀b", 2), "a😀");
}

}  // namespace
