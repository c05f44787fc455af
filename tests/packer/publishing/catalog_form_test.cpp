#include "packer/publishing/catalog_form.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace pub = packer::publishing;
using nlohmann::json;

// 64 lower-case hexadecimal digits, the only form of management key that the parser accepts in a
// link.
const std::string HEX = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The parser puts this in front of an accepted path, so the expected links are absolute.
const std::string BASE = "https://katalog.example:8443";

// Feeds the whole page in one piece and hands back the parser with its results.
pub::FormParser parsed(const std::string& page) {
    pub::FormParser p(BASE);
    p.feed(page);
    return p;
}

// What the catalog client takes from a page.
struct Reading {
    // Value of the last matching input, or empty if there is none.
    std::string csrf;
    // Absolute address of the last accepted link, or empty.
    std::string manage;
    // Text pieces in page order, not yet joined; markup between two of them separates them.
    std::vector<std::string> text;
    // Lets EXPECT_EQ compare all three members at once.
    bool operator==(const Reading&) const = default;
};

// GoogleTest finds this function by its name and prints failures with it. The last argument of
// dump escapes non-ASCII characters, so look-alikes such as a no-break space can be told apart.
void PrintTo(const Reading& r, std::ostream* out) {
    *out << json{{"csrf", r.csrf}, {"manage", r.manage}, {"text", r.text}}.dump(-1, ' ', true);
}

Reading ours(const std::string& page) {
    const pub::FormParser p = parsed(page);
    return {p.csrf, p.manage, p.pieces};
}

// Every start tag of a page with its attributes, as the tokenizer reports them.
json start_tags(const std::string& page) {
    struct Tags : packer::publishing::html::TokenHandler {
        json tags = json::array();
        void start_tag(std::string_view name,
                       const std::vector<packer::publishing::html::Attribute>& attributes) override {
            json list = json::array();
            for (const auto& a : attributes) list.push_back({a.name, a.value});
            tags.push_back({name, list});
        }
        void text(std::string_view) override {}
    } tags;
    packer::publishing::html::tokenize(page, tags);
    return tags.tags;
}

// The same pages read by tests/support/html_reference.py: Python's html.parser with its character
// references converted, under the same rules for the token, the link and the text; `tags` gets
// its start tags.
std::vector<Reading> reference(const std::vector<std::string>& pages, std::vector<json>* tags = nullptr) {
    // Holds the input file until the script has finished; its destructor then clears up.
    test_support::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the script starts.
    std::ofstream(dir / "pages.json", std::ios::binary) << json{{"catalog", BASE}, {"pages", pages}}.dump();
    const auto run = test_support::run_process(
        {PACKER_PYTHON, (test_support::source_dir() / "tests" / "support" / "html_reference.py").string(),
         (dir / "pages.json").string()});
    // An ASSERT cannot be used in a function that returns a value; GoogleTest reports the
    // exception as a failure of the calling test.
    if (run.status != 0) throw std::runtime_error("html_reference.py failed: " + run.err);
    std::vector<Reading> out;
    for (const json& r : json::parse(run.out)) {
        out.push_back({r["csrf"], r["manage"], r["text"].get<std::vector<std::string>>()});
        // Appended in page order, so tags and readings share one index.
        if (tags != nullptr) tags->push_back(r["tags"]);
    }
    // The callers pair pages and results by index, and a missing result would shift all later
    // ones.
    if (out.size() != pages.size()) throw std::runtime_error("html_reference.py skipped pages");
    return out;
}

// --- the catalog's rules on start tags and text ------------------------------------------------

struct TokenRow {
    // Shown in the trace when the row fails.
    const char* name;
    std::string page;
    // Expected token; empty means that the page must yield none.
    std::string csrf;
    std::string manage;
};

const std::vector<TokenRow>& token_rows() {
    static const std::vector<TokenRow> rows = {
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
        {"start tags a tree builder drops", "<frameset><input name=csrf value=ungesehen></frameset>", "ungesehen", ""},
        {"unquoted value with a slash", "<input name=csrf value=a/>", "a/", ""},
        {"no space between attributes", R"(<input name="csrf"value='x'>)", "x", ""},
        {"reference without semicolon before a space", R"(<input name="csrf" value="a&amp b">)", "a& b", ""},
        {"link", "<a href=\"/manage/" + HEX + "\">x</a>", "", BASE + "/manage/" + HEX},
        {"last link counts",
         "<a href=\"/manage/" + std::string(64, 'f') + "\">x</a><a href=\"/manage/" + HEX + "\">y</a>", "",
         BASE + "/manage/" + HEX},
        {"link with reference-encoded slash", "<a href=\"&#47;manage/" + HEX + "\">x</a>", "", BASE + "/manage/" + HEX},
        {"upper-case digits", "<a href=\"/manage/" + std::string(64, 'A') + "\">x</a>", "", ""},
        {"63 digits", "<a href=\"/manage/" + HEX.substr(1) + "\">x</a>", "", ""},
        {"absolute", "<a href=\"" + BASE + "/manage/" + HEX + "\">x</a>", "", ""},
        {"query", "<a href=\"/manage/" + HEX + "?x=1\">x</a>", "", ""},
        {"fragment", "<a href=\"/manage/" + HEX + "#top\">x</a>", "", ""},
        {"trailing line break", "<a href=\"/manage/" + HEX + "&#10;\">x</a>", "", ""},
        {"in a comment", "<!-- <a href=\"/manage/" + HEX + "\">x</a> <input name=csrf value=c> -->", "", ""},
        {"in a script", "<script>'<a href=\"/manage/" + HEX + "\">'</script>", "", ""},
        {"in a style", "<style>/* <input name=csrf value=c> */</style>", "", ""},
        {"in a CDATA section outside foreign content", "<![CDATA[ <input name=csrf value=c ]]>", "", ""},
    };
    return rows;
}

TEST(FormParser, TokenAndLinkFromStartTags) {
    for (const auto& row : token_rows()) {
        SCOPED_TRACE(row.name);
        const pub::FormParser p = parsed(row.page);
        EXPECT_EQ(p.csrf, row.csrf);
        EXPECT_EQ(p.manage, row.manage);
    }
}

// The expected line is the result after joining, not the list of pieces.
struct TextRow {
    const char* name;
    std::string page;
    std::string line;
};

const std::vector<TextRow>& text_rows() {
    static const std::vector<TextRow> rows = {
        {"pieces joined with spaces", "<p>Hallo<b>Welt</b>!</p>", "Hallo Welt !"},
        {"references decoded", "<p>Gr&uuml;&szlig;e &amp; mehr&nbsp;Text</p>", "Grüße & mehr Text"},
        {"references of the whole table", "&CounterClockwiseContourIntegral; &NotNestedGreaterGreater; &fjlig; &Aacute",
         "∳ ⪢̸ fj Á"},
        {"legacy references without semicolon", "&copy2024 &ampx &notin &not; &lt3", "©2024 &x ¬in ¬ <3"},
        {"numeric references", "&#65;&#x42;&#X43;&#68 &#0;&#x110000;&#xD800;&#128;&#x9F;&#;&#x;",
         "ABCD \uFFFD\uFFFD\uFFFD€Ÿ&#;&#x;"},
        {"script and style count", "<style>a{}</style><script>x=1</script><p>y</p>", "a{} x=1 y"},
        {"script text keeps references and tags", "<script>a &amp; '<b>'</script>", "a &amp; '<b>'"},
        {"comments do not", "<p>a<!-- geheim -->b</p>", "a b"},
        {"doctype and processing instructions do not", "<!DOCTYPE html PUBLIC \"x\"><?xml x?>a", "a"},
        {"title counts", "<title>Titel</title><p>Text</p>", "Titel Text"},
        {"white space runs", "<p> a \n\t b\u3000c\u00a0</p>\n\n<p>d</p>", "a b c d"},
        {"text moved out of a table keeps page order", "<p>vor</p><table>mitten<tr><td>zelle</td></tr></table>",
         "vor mitten zelle"},
    };
    return rows;
}

TEST(FormParser, TextPiecesInPageOrder) {
    for (const auto& row : text_rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pub::one_line(parsed(row.page).pieces), row.line);
    }
}

// The standard's tokenizer on what the reference below reads otherwise (each row names the
// difference): the page reader follows the standard.
TEST(FormParser, FollowsTheHtmlStandardsTokenizer) {
    const struct {
        const char* name;
        std::string page;
        Reading expected;
    } rows[] = {
        {"a '<' that opens no tag is text", "a<1 < b", {"", "", {"a<1 < b"}}},
        {"a tag cut off by the end of the page is dropped", "a<input name=csrf value=x", {"", "", {"a"}}},
        {"a comment cut off by the end of the page is dropped", "a<!--b", {"", "", {"a"}}},
        {"comments close with --!> and -->, and <!--> is empty",
         "<!--a--!>b<!-->c<!--->d<!--e-- >f-->g",
         {"", "", {"b", "c", "d", "g"}}},
        {"an unfinished script is text",
         "<script>x<input name=csrf value=a>",
         {"", "", {"x<input name=csrf value=a>"}}},
        {"a self-closing script is still a script",
         "<script/><input name=csrf value=a>",
         {"", "", {"<input name=csrf value=a>"}}},
        {"a script ends at </script followed by a space, '/' or '>'",
         "<script>a</script x>b<script>c</ script>d</script/>e",
         {"", "", {"a", "b", "c</ script>d", "e"}}},
        {"an escaped script inside a script",
         "<script><!--<script></script>x</script>y-->z</script>w",
         {"", "", {"<!--<script></script>x", "y-->z", "w"}}},
        {"title and textarea hold text with references",
         "<textarea><input name=csrf value=a>&lt;</textarea>",
         {"", "", {"<input name=csrf value=a><"}}},
        {"plaintext holds the rest of the page",
         "<plaintext></plaintext><input name=csrf value=a>",
         {"", "", {"</plaintext><input name=csrf value=a>"}}},
        {"CDATA outside foreign content is a comment to the first '>'", "<![CDATA[a>b]]>", {"", "", {"b]]>"}}},
        {"</> is dropped and text around it is one piece", "a</>b", {"", "", {"ab"}}},
        {"a '>' in a quoted attribute of an end tag", "</p title='>'>x", {"", "", {"x"}}},
        {"a legacy reference in an attribute before '=' or a letter stays",
         "<input name=csrf value='a&copy=1&notb'>",
         {"a&copy=1&notb", "", {}}},
        {"a reference to a control or noncharacter keeps it", "a&#1;&#x81;&#xFFFF;b", {"", "", {"a\x01\u0081\uFFFFb"}}},
        {"CR LF and CR read as LF", "a\r\nb\rc<input name=csrf value='x\r\ny'>", {"x\ny", "", {"a\nb\nc"}}},
        {"NUL in an attribute reads as U+FFFD",
         std::string("<input name=csrf value='a\0b'>", 29),
         {"a\uFFFDb", "", {}}},
        {"only ASCII white space separates attributes", "<input name=csrf\u00a0value=a>", {"", "", {}}},
        {"a value begins after the first '='", "<input name=csrf value==a>", {"=a", "", {}}},
    };
    std::vector<std::string> pages;
    for (const auto& row : rows) pages.push_back(row.page);
    const std::vector<Reading> python = reference(pages);
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(rows[k].name);
        EXPECT_EQ(ours(rows[k].page), rows[k].expected);
        // Each is a place where html.parser departs from the standard.
        EXPECT_NE(python[k], rows[k].expected);
    }
}

// --- the same pages through Python's html.parser ----------------------------------------------

// Pages from fragments on which html.parser and the standard agree: nested and unclosed elements,
// broken tags, attributes with and without values and quotes, comments, CDATA sections, doctypes,
// scripts, and references with and without ';'. Each page may end in an unfinished script, style,
// comment or tag, whose text the standard reads differently from html.parser (see the test above);
// such a page's token, link and text are compared with what the reference reads without that
// tail, its start tags with the reference's for the whole page.
struct Generated {
    std::string page;
    std::string body;               // the page without its unfinished tail
    std::vector<std::string> tail;  // the text pieces the tail adds
};

class PageGenerator {
public:
    explicit PageGenerator(unsigned seed) : random_(seed) {}

    // Draws 0 to 4 add a tail and 5 to 7 add none, so about three pages in eight end with their
    // body. The body is kept apart because the reference result for the text is taken from it.
    Generated next() {
        Generated g;
        element(g.body, 0);
        g.page = g.body;
        switch (pick(8)) {
        // An unfinished script counts as text up to the end of the page. An empty one adds no
        // piece, so the tail must stay empty as well.
        case 0: {
            const std::string inside = pick_of(SCRIPT_TEXT);
            g.page += "<script>" + inside;
            if (!inside.empty()) g.tail = {inside};
            break;
        }
        // The tag name in capitals still opens a style, and the input inside it is text, not a
        // tag.
        case 1:
            g.page += "<STYLE type=text/css>p{} <input name=csrf value=style>";
            g.tail = {"p{} <input name=csrf value=style>"};
            break;
        // A cut-off comment, tag or link is dropped whole. These three tails add neither text nor
        // a token or link.
        case 2: g.page += "<!-- <input name=csrf value=comment>"; break;
        case 3: g.page += "<input name=csrf value=\"cut"; break;
        case 4: g.page += "<a href=/manage/" + HEX; break;
        default: break;
        }
        return g;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    template <typename List>
    std::string pick_of(const List& list) {
        return std::string(list[pick(std::size(list))]);
    }

    static constexpr const char* TAGS[] = {"p",  "div", "span", "b", "table", "tr",   "td",    "form", "a",  "input",
                                           "br", "ul",  "li",   "P", "DIV",   "Span", "INPUT", "A",    "h1", "select"};
    static constexpr const char* NAMES[] = {"name", "value", "href", "id",     "class",
                                            "NAME", "Value", "HREF", "data-x", "type"};
    static constexpr const char* VALUES[] = {
        "csrf",
        "tok-1",
        "t&amp;k",
        "x&lt;y&gt;",
        "&#x41;&#66;",
        "Gr&uuml;&szlig;e",
        "&quot;q&quot;",
        "a b",
        "",
        "/manage/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
        "&#47;manage/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
        "/manage/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeF",
        "end&amp",
        "a&amp b",
        "&#x2f;x;",
        "\u00e4\U0001F600",
        "x/",
        "=",
        "a=b"};
    static constexpr const char* TEXT[] = {"Hallo",
                                           "Welt",
                                           " ",
                                           "\n",
                                           "\t  ",
                                           "Grüße",
                                           "😀",
                                           "x=1;",
                                           "a > b",
                                           "&amp;",
                                           "&lt;",
                                           "&gt;",
                                           "&auml;",
                                           "&#228;",
                                           "&#xE4;",
                                           "&#X1F600;",
                                           "&amp ",
                                           "&copy.",
                                           "&lt,",
                                           "&notin;",
                                           "&notit;",
                                           "&ampx",
                                           "&#65x",
                                           "&#x41g",
                                           "&#;",
                                           "&#x;",
                                           "&;",
                                           "& ",
                                           "&unknown;",
                                           "&#0;",
                                           "&#x110000;",
                                           "&#xD800;",
                                           "&#128;",
                                           "&#150;",
                                           "&#13;",
                                           "&CounterClockwiseContourIntegral;",
                                           "&NotEqualTilde;",
                                           "&amp;amp;",
                                           "]]>",
                                           "--",
                                           "->",
                                           "\"'"};
    static constexpr const char* MARKUP[] = {
        "<!-- x -->",
        "<!---->",
        "<!-- <input name=csrf value=comment> -->",
        "<!-- a - b -- c -->",
        "<!--x--->",
        "<!DOCTYPE html>",
        "<!doctype html system \"about:legacy-compat\">",
        "<![CDATA[ <input name=csrf value=cdata ]]>",
        "<![CDATA[]]>",
        "<?xml version=\"1.0\"?>",
        "<!x>",
        "<!>",
        "</ p>",
        "</3>",
        "</p>",
        "</DIV>",
        "</span foo=bar>",
        "<p <b>",
        "<a \"b\"=c>",
        "<a =b>",
        "<a b= >",
        "<a/b>",
        "<a b='c'd=e>",
        "<a b c d>",
        "<a\n\tb\n=\n\"c\">",
        "<a b=c\"d>",
        "<br/ >",
        "<br/>",
        "<input type=hidden name=csrf value=gen>",
        "<INPUT\tNAME=csrf\nVALUE='v&amp;w'>",
        "<input name=csrf value>",
        "<input name=csrf value=\"\">",
        "<a href=\"/manage/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\">L</a>",
        "<script>if (a < b && c) { d = '</p>'; }</script>",
        "<script type=x>\n<!-- a -->\n</script>",
        "<style>p > b { content: \"&amp;\" }</STYLE>",
        "<script></script>",
        "<script>a</SCRIPT >"};
    static constexpr const char* SCRIPT_TEXT[] = {"", "var a = 1 < 2;", "<input name=csrf value=script>",
                                                  "'</p>' &amp;", "<!-- x -->"};
    static constexpr const char* SPACES[] = {" ", "  ", "\n", "\t", " \n "};

    // Adds 0 to 3 attributes. Names are drawn independently, so repeats occur and test that the
    // last one wins.
    void attributes(std::string& out) {
        for (std::size_t n = pick(4); n > 0; --n) {
            out += pick_of(SPACES);
            out += pick_of(NAMES);
            const std::string value = pick_of(VALUES);
            // Only such a value may stand without quotes. For tok-1 there are four forms to draw
            // from; "a b" contains a space, so pick(3) leaves out the unquoted form, which would
            // split it into two attributes.
            const bool bare = !value.empty() && value.find_first_of(" \t\n\"'=<>`") == std::string::npos;
            switch (pick(bare ? 4 : 3)) {
            case 0: out += "=\"" + value + "\""; break;
            case 1: out += "='" + value + "'"; break;
            case 2: break;  // no value
            default: out += "=" + value; break;
            }
        }
    }

    // Changes ASCII letters only, independent of the locale; this is enough for the tag names
    // above.
    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return s;
    }

    // Writes 0 to 5 pieces on the three outer levels and 0 to 2 below. A piece is an element in
    // half of the draws, so deeper down each level has on average half an element per parent and
    // the nesting dies out.
    void element(std::string& out, int depth) {
        for (std::size_t n = pick(depth < 3 ? 6 : 3); n > 0; --n) {
            switch (pick(4)) {
            case 0: out += pick_of(TEXT); break;
            case 1: out += pick_of(MARKUP); break;
            default: {
                // Hard limit for an unlucky run of draws: nothing more is opened and this piece is
                // left out.
                if (depth > 25) break;
                const std::string tag = pick_of(TAGS);
                out += "<" + tag;
                attributes(out);
                // One tag in six is written as self-closing. It still gets content and perhaps an
                // end tag, because HTML gives the slash no meaning on ordinary elements.
                out += pick(6) == 0 ? " />" : ">";
                element(out, depth + 1);
                // Sometimes left open, sometimes closed with another case or another name.
                switch (pick(4)) {
                case 0: break;
                case 1: out += "</" + upper(tag) + ">"; break;
                case 2: out += "</" + pick_of(TAGS) + ">"; break;
                default: out += "</" + tag + ">"; break;
                }
            }
            }
        }
    }

    // Advances with each draw and is never reseeded, so successive pages differ.
    std::mt19937 random_;
};

// Ties the two hand-written tables to an independent parser, and compares the complete start tags
// as well, which the tables do not list.
TEST(FormParser, ReadsTheTablesPagesAsPythonsHtmlParserDoes) {
    std::vector<std::string> pages;
    for (const auto& row : token_rows()) pages.push_back(row.page);
    for (const auto& row : text_rows()) pages.push_back(row.page);
    std::vector<json> tags;
    const std::vector<Reading> python = reference(pages, &tags);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        EXPECT_EQ(ours(pages[k]), python[k]) << json(pages[k]).dump();
        EXPECT_EQ(start_tags(pages[k]), tags[k]) << json(pages[k]).dump();
    }
}

TEST(FormParser, ReadsGeneratedPagesAsPythonsHtmlParserDoes) {
    // A fixed seed, so that a failing page turns up again in the next run.
    PageGenerator generate(20240521);
    std::vector<Generated> generated;
    std::vector<std::string> pages;
    for (int k = 0; k < 600; ++k) {
        generated.push_back(generate.next());
        // Each generated case takes two places: the whole page at 2k and its body at 2k + 1. The
        // loop below relies on this order.
        pages.push_back(generated.back().page);
        pages.push_back(generated.back().body);
    }
    std::vector<json> tags;
    const std::vector<Reading> python = reference(pages, &tags);
    std::size_t tokens = 0, links = 0;
    for (std::size_t k = 0; k < generated.size(); ++k) {
        const Generated& g = generated[k];
        const Reading& whole = python[2 * k];
        // A copy, because the tail's text is added to it below.
        Reading expected = python[2 * k + 1];
        // Both leave the tail's tags alone; only its text differs.
        EXPECT_EQ(whole.csrf, expected.csrf) << json(g.page).dump();
        EXPECT_EQ(whole.manage, expected.manage) << json(g.page).dump();
        // The expected text is the body's pieces followed by the tail's. With an unfinished style
        // that is one more piece, with a cut-off comment none.
        expected.text.insert(expected.text.end(), g.tail.begin(), g.tail.end());
        EXPECT_EQ(ours(g.page), expected) << json(g.page).dump();
        // Every start tag with every attribute, repeated ones included, in page order; a tail
        // adds the same start tags to both.
        EXPECT_EQ(start_tags(g.page), tags[2 * k]) << json(g.page).dump();
        // The comparison counts as 0 or 1, so this counts the pages that have a token.
        tokens += !expected.csrf.empty();
        links += !expected.manage.empty();
    }
    // The set reaches both results often enough to mean something.
    EXPECT_GT(tokens, 100u);
    EXPECT_GT(links, 30u);
}

// Takes the list of names from Python's own table, which also contains the old names that are
// valid without a semicolon.
TEST(FormParser, EveryNamedReferenceOfTheStandard) {
    const auto run = test_support::run_process(
        {PACKER_PYTHON, "-c", "import html.entities, json; print(json.dumps(sorted(html.entities.html5)))"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto names = json::parse(run.out).get<std::vector<std::string>>();
    // Without this, an empty or shortened list would let the test pass while checking next to
    // nothing.
    ASSERT_GT(names.size(), 2000u);
    // In text; in a quoted attribute; and, for names with ';', before a letter in an attribute.
    std::vector<std::string> pages{""};
    // The first page gathers all names as text; the space and the bar end each reference, so that
    // one without a semicolon cannot run into the next.
    for (const std::string& name : names) {
        pages[0] += "&" + name + " |";
        pages.push_back("<input name=csrf value=\"&" + name + "\">");
        // Names without a semicolon are left out here: before a letter in an attribute such a
        // reference stays as written under the standard, and html.parser differs on that.
        if (name.back() == ';') pages.push_back("<input name=csrf value=\"&" + name + "x\">");
    }
    const std::vector<Reading> python = reference(pages);
    for (std::size_t k = 0; k < pages.size(); ++k) EXPECT_EQ(ours(pages[k]), python[k]) << pages[k];
}

TEST(FormParser, ReferencesBeyond32BitsBecomeReplacementCharacters) {
    const pub::FormParser p = parsed("<p>a&#x89abcdef;b</p><input name=csrf value='&#x189abcdef;x'>");
    EXPECT_EQ(p.pieces, std::vector<std::string>{"a\uFFFDb"});
    EXPECT_EQ(p.csrf, "\uFFFDx");
}

// None of the 20000 elements is closed, so a parser that called itself once per level would go
// 20000 calls deep before it reached the input.
TEST(FormParser, DeepPagesDoNotExhaustTheStack) {
    std::string page;
    for (int i = 0; i < 20000; ++i) page += "<span>";
    page += "<input name=csrf value=tief>";
    EXPECT_EQ(parsed(page).csrf, "tief");
}

// In UTF-8 each umlaut takes two bytes and the emoji four, so counting bytes would cut after the
// first umlaut or inside the emoji. A text shorter than the limit comes back whole.
TEST(FormParser, FirstCharactersCountsCodePoints) {
    EXPECT_EQ(pub::first_characters("äöü", 2), "äö");
    EXPECT_EQ(pub::first_characters("ab", 5), "ab");
    EXPECT_EQ(pub::first_characters("a😀b", 2), "a😀");
}

}  // namespace
