/*
 * Checks sanitize_svg from both sides: which icons it refuses and with which sentence, and what
 * bytes it writes for those it accepts. Most refusals run as tables through svg_outcome, where the
 * expected sentence also shows which rule was reached first. The accepted images come from one
 * shared list, used once for the exact output and once for repeated runs. Further tests cover
 * limits of size and depth, reuse of the parser after a failure and from several threads, silence
 * on the error stream, and the pattern for attribute values.
 */
#include "contract/svg.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "contract/errors.h"
#include "contract/widget_packages.h"

namespace {

using contract::images::sanitize_svg;

// Carries no space at either end, so whoever inserts it has to separate it from its neighbours.
const std::string NS = R"(xmlns="http://www.w3.org/2000/svg")";

// A root in the SVG namespace around `inner`.
std::string svg(const std::string& inner, const std::string& attributes = "") {
    // `attributes` follows the namespace directly and must begin with a space, as in svg("", "
    // width=\"1\""). Neither argument is escaped, which is what lets cases insert broken markup.
    return "<svg " + NS + attributes + ">" + inner + "</svg>";
}

// The first sentence in the order of rules, given from the raw bytes before any parsing. It covers
// an empty body, one above the size limit, and "<!" or "<?" anywhere, even inside an attribute
// value.
constexpr const char* DECLARATIONS = "SVG-Icon ist leer, zu groß oder enthält aktive XML-Deklarationen.";
// Everything that keeps the bytes from being a well-formed UTF-8 document with valid namespaces.
// It outranks the root, element, text and attribute sentences.
constexpr const char* INVALID = "SVG-Icon ist ungültig.";
// Name and namespace must both match to the letter. A prefixed root is fine if its prefix is bound
// to the SVG namespace.
constexpr const char* ROOT = "Icon muss ein SVG-Wurzelelement besitzen.";
// Also given for a permitted name that is in another namespace or in none.
constexpr const char* ELEMENTS = "SVG-Icon enthält nicht unterstützte Elemente.";
// White space between elements is no text in this sense, and title may hold any text.
constexpr const char* TEXT = "SVG-Icon darf keinen eingebetteten Text enthalten.";
// Names and values share this sentence. A prefixed attribute is refused even when its local name
// is permitted and its prefix is bound to the SVG namespace.
constexpr const char* ATTRIBUTES = "SVG-Icon enthält nicht unterstützte Attribute oder Referenzen.";

// The sentence of the UserError that sanitize_svg raises, or "accepted".
std::string svg_outcome(const std::string& body) {
    // The output is dropped here, so "accepted" says nothing about what was written; the golden
    // cases check that.
    try {
        sanitize_svg(body);
        return "accepted";
    } catch (const contract::errors::UserError& e) {
        return e.what();
    }
}

// Right for ASCII input only, where the high byte of each unit is zero: "<" becomes 3C 00. A
// document type then reads 3C 00 21 00, in which a search for the adjacent bytes "<!" finds
// nothing. Such a body must still be refused, and the sentence is INVALID.
std::string utf16le(const std::string& ascii, bool bom) {
    std::string out = bom ? std::string("\xFF\xFE") : std::string();
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The high byte comes first, so "<" becomes 00 3C, and the mark FE FF is always written.
std::string utf16be(const std::string& ascii) {
    std::string out("\xFE\xFF");
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

// The body is a std::string so that it can contain NUL bytes, as the UTF-16 cases do.
struct SvgCase {
    const char* name;
    std::string body;
    const char* sentence;
};

// The groups follow the order in which the rules apply. Raw bytes come first, then
// well-formedness, then the root; after that the elements are judged in document order, each by
// its name, then its text, then its attributes. Rows with two faults pin this down: a rect with an
// id before a use element gives the attribute sentence, because the rect comes first.
TEST(SanitizeSvg, RefusesAttacksWithTheFirstFailingRule) {
    // Text and values are judged after their references are resolved: &#65; counts as the letter
    // A, and "url&#40;#a)" as "url(#a)". The NUL case passes 18 as its length, 7 for the start
    // tag, 3 for the content and 8 for the end tag, since the literal would otherwise end at the
    // NUL. A hex escape takes in all hex digits that follow, which is why the "d" after the
    // accented letter is written \x64.
    const SvgCase cases[] = {
        // Raw bytes, before any parsing.
        {"empty", "", DECLARATIONS},
        {"xml declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + svg(""), DECLARATIONS},
        {"processing instruction", svg("<?php echo 1; ?>"), DECLARATIONS},
        {"comment", svg("<!-- hidden -->"), DECLARATIONS},
        {"cdata", svg("<title><![CDATA[x]]></title>"), DECLARATIONS},
        {"doctype", "<!DOCTYPE svg>" + svg(""), DECLARATIONS},
        {"internal subset", "<!DOCTYPE svg [<!ENTITY e \"x\">]>" + svg("&e;"), DECLARATIONS},
        {"marker inside a value", svg("", " fill=\"<!x\""), DECLARATIONS},

        // Encoding and well-formedness.
        {"utf-16le with bom", utf16le(svg(""), true), INVALID},
        {"utf-16le without bom", utf16le(svg(""), false), INVALID},
        {"utf-16be with bom", utf16be(svg("")), INVALID},
        {"utf-16 hides a doctype", utf16le("<!DOCTYPE svg>" + svg(""), false), INVALID},
        {"invalid utf-8", svg("<title>\xC3\x28</title>"), INVALID},
        {"overlong less-than", svg("<title>\xC0\xBC</title>"), INVALID},
        {"encoded surrogate", svg("<title>\xED\xA0\x80</title>"), INVALID},
        {"nul byte", svg(std::string("<title>a\0b</title>", 18)), INVALID},
        {"control character", svg("<title>a\x01</title>"), INVALID},
        {"control character reference", svg("<title>&#1;</title>"), INVALID},
        {"surrogate reference", svg("<title>&#xD800;</title>"), INVALID},
        {"undefined entity in text", svg("<title>&nbsp;</title>"), INVALID},
        {"undefined entity in value", svg("", " fill=\"&nbsp;\""), INVALID},
        {"bare ampersand", svg("<title>a & b</title>"), INVALID},
        {"cdata end in text", svg("<title>]]></title>"), INVALID},
        {"unclosed root", "<svg " + NS + ">", INVALID},
        {"mismatched tags", svg("<g></rect>"), INVALID},
        {"second root", svg("") + svg(""), INVALID},
        {"text after root", svg("") + "x", INVALID},
        {"not xml", "hello", INVALID},
        {"duplicate attribute", svg("", " width=\"1\" width=\"2\""), INVALID},
        // Namespace declarations are attributes too; the parser keeps the last one silently.
        {"default namespace declared twice", "<svg xmlns=\"urn:x\" " + NS + "/>", INVALID},
        {"default namespace declared twice, same value", "<svg " + NS + " " + NS + "/>", INVALID},
        {"prefix declared twice", svg("", " xmlns:p=\"urn:x\" xmlns:p=\"urn:y\""), INVALID},
        {"prefix declared twice on a child", svg("<g xmlns:p=\"urn:x\" xmlns:p=\"urn:x\"/>"), INVALID},
        {"unbound element prefix", "<s:svg/>", INVALID},
        {"unbound attribute prefix", svg("", " a:fill=\"red\""), INVALID},

        // Root.
        {"root without namespace", "<svg/>", ROOT},
        {"root in another namespace", "<svg xmlns=\"http://www.w3.org/1999/xhtml\"/>", ROOT},
        {"root namespace with slash", "<svg xmlns=\"http://www.w3.org/2000/svg/\"/>", ROOT},
        {"prefix declared but unused", "<svg xmlns:s=\"http://www.w3.org/2000/svg\"/>", ROOT},
        {"g as root", "<g " + NS + "/>", ROOT},
        {"upper-case root", "<SVG " + NS + "/>", ROOT},

        // Elements.
        {"script", svg("<script>alert(1)</script>"), ELEMENTS},
        {"style", svg("<style>rect{fill:red}</style>"), ELEMENTS},
        {"foreignObject", svg("<foreignObject/>"), ELEMENTS},
        {"use", svg("<use/>"), ELEMENTS},
        {"image", svg("<image/>"), ELEMENTS},
        {"a", svg("<a><rect/></a>"), ELEMENTS},
        {"text", svg("<text>hi</text>"), ELEMENTS},
        {"defs", svg("<defs/>"), ELEMENTS},
        {"nested svg is fine, but not its unknown child", svg("<svg><g><use/></g></svg>"), ELEMENTS},
        {"element in another namespace", svg("<x:rect xmlns:x=\"urn:x\"/>"), ELEMENTS},
        {"element without namespace", svg("<rect xmlns=\"\"/>"), ELEMENTS},
        {"upper-case element", svg("<Rect/>"), ELEMENTS},
        {"element before attribute rule", svg("<script onload=\"x\"/>"), ELEMENTS},

        // Text directly inside elements other than title.
        {"text in svg", svg("hello"), TEXT},
        {"text in g", svg("<g>hi</g>"), TEXT},
        {"text in path", svg("<path>x</path>"), TEXT},
        {"text after an empty g", svg("<g/>hi"), TEXT},
        {"text after title", svg("<title>t</title>hi"), TEXT},
        {"text between children", svg("<g><path/>x<path/></g>"), TEXT},
        {"text from a character reference", svg("&#65;"), TEXT},
        {"text from an entity", svg("&amp;"), TEXT},
        {"zero-width space is not white space", svg("\xE2\x80\x8B"), TEXT},
        {"text in svg checked before its children", svg("hello<script/>"), TEXT},
        {"text checked before attributes", svg("<g onload=\"x\">t</g>"), TEXT},

        // Attributes.
        {"id", svg("<rect id=\"a\"/>"), ATTRIBUTES},
        {"class", svg("<rect class=\"a\"/>"), ATTRIBUTES},
        {"style attribute", svg("<rect style=\"fill:red\"/>"), ATTRIBUTES},
        {"href", svg("<rect href=\"a\"/>"), ATTRIBUTES},
        {"onload", svg("", " onload=\"alert(1)\""), ATTRIBUTES},
        {"onclick", svg("<circle onclick=\"x\"/>"), ATTRIBUTES},
        {"xlink:href", svg("<rect xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"#a\"/>"), ATTRIBUTES},
        {"prefixed allowed name", svg("<rect xmlns:a=\"urn:a\" a:fill=\"red\"/>"), ATTRIBUTES},
        {"prefix bound to svg", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" s:fill=\"red\"/>", ATTRIBUTES},
        {"xml:space", svg("", " xml:space=\"preserve\""), ATTRIBUTES},
        {"case of the name", svg("<rect Fill=\"red\"/>"), ATTRIBUTES},
        {"viewbox in lower case", svg("", " viewbox=\"0 0 1 1\""), ATTRIBUTES},
        {"unlisted presentation attribute", svg("<rect stroke-miterlimit=\"4\"/>"), ATTRIBUTES},
        {"url reference", svg("<rect fill=\"url(#a)\"/>"), ATTRIBUTES},
        {"upper-case url", svg("<rect fill=\"URL(#a)\"/>"), ATTRIBUTES},
        {"mixed-case url", svg("<rect stroke=\"red uRl(#a)\"/>"), ATTRIBUTES},
        {"url from a character reference", svg("<rect fill=\"url&#40;#a)\"/>"), ATTRIBUTES},
        {"colon from a character reference", svg("<rect fill=\"a&#58;b\"/>"), ATTRIBUTES},
        {"semicolon from a character reference", svg("<rect fill=\"red&#x3B;\"/>"), ATTRIBUTES},
        {"trailing semicolon", svg("<g transform=\"rotate(45);\"/>"), ATTRIBUTES},
        {"ampersand entity in value", svg("<rect fill=\"a&amp;b\"/>"), ATTRIBUTES},
        {"quote entity in value", svg("<rect fill=\"a&quot;b\"/>"), ATTRIBUTES},
        {"slash", svg("<rect fill=\"a/b\"/>"), ATTRIBUTES},
        {"underscore", svg("<rect fill=\"a_b\"/>"), ATTRIBUTES},
        {"non-ascii letter", svg("<rect fill=\"r\xC3\xA9\x64\"/>"), ATTRIBUTES},
        {"attributes in document order", svg("<rect fill=\"red\" id=\"a\"/>"), ATTRIBUTES},
        {"first element with a fault decides", svg("<rect id=\"a\"/><use/>"), ATTRIBUTES},
    };
    // The name is printed on failure and the loop goes on, so one run shows every row that
    // differs.
    for (const auto& c : cases) {
        EXPECT_EQ(svg_outcome(c.body), c.sentence) << c.name;
    }
}

// An accepted input with the exact bytes expected for it. A new case is also run through the
// repeat test, so a case whose output does not read back to itself has to clear the flag.
struct Golden {
    const char* name;
    std::string input;
    std::string output;
    // Text is written with every character but & < > as itself, so a carriage return that came
    // from a character reference reads back as a line feed.
    bool reads_back_unchanged = true;
};

// Shared by the two tests that follow its callers' loop over accepted images, so each input is
// checked for its output and for repetition alike.
std::vector<Golden> goldens() {
    // Left without its closing bracket, so a case can go on with attributes, with ">" or with
    // "/>".
    const std::string root = "<svg " + NS;
    // The pairs show the fixed form of the output: one default namespace on the root, no prefixes
    // or other declarations, double quotes, and " />" for an element without content. Attributes
    // keep their order. Literal white space in a value turns into spaces, with a CR LF pair
    // counting as one, so "M0\n0\tL1\r\n1" becomes "M0 0 L1 1". White space written as a reference
    // survives as a reference, with the tab spelled &#09;.
    return {
        {"short form", root + "/>", root + " />"},
        {"empty end tag becomes short form", root + "></svg>", root + " />"},
        {"prefixed root, other declarations dropped",
         "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" xmlns:x=\"urn:x\" viewBox=\"0 0 10 10\">"
         "<s:rect width=\"5\" height=\"5\"></s:rect></s:svg>",
         root + " viewBox=\"0 0 10 10\"><rect width=\"5\" height=\"5\" /></svg>"},
        {"default namespace redeclared on a child", root + "><g " + NS + "/></svg>", root + "><g /></svg>"},
        {"non-ascii prefix",
         "<\xE2\x84\x93:svg xmlns:\xE2\x84\x93=\"http://www.w3.org/2000/svg\"><\xE2\x84\x93:rect x=\"1\"/>"
         "<\xE2\x84\x93:title>\xE2\x84\x93</\xE2\x84\x93:title></\xE2\x84\x93:svg>",
         root + "><rect x=\"1\" /><title>\xE2\x84\x93</title></svg>"},
        {"white space kept, line ends normalised, single quotes",
         "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>\r\n  <g fill='rgb(0,0,0)'>\r"
         "    <path d='M0,0 L10,10 Z'/>\n  </g>\n</svg>",
         root + " width=\"10\" height=\"10\">\n  <g fill=\"rgb(0,0,0)\">\n    <path d=\"M0,0 L10,10 Z\" />"
                "\n  </g>\n</svg>"},
        {"value escapes", root + " d=\"a&#10;b&#13;c&#9;d\" fill=\"\" stroke=\"#FF00aa\"/>",
         root + " d=\"a&#10;b&#13;c&#09;d\" fill=\"\" stroke=\"#FF00aa\" />"},
        {"literal white space in values normalised", root + " d=\"M0\n0\tL1\r\n1\"/>", root + " d=\"M0 0 L1 1\" />"},
        {"title text escaped as text",
         root + "><title>Tom &amp; Jerry &lt;3 &#62; \"q\" 'a' \xC3\xBC &#x1F600; a>b</title></svg>",
         root + "><title>Tom &amp; Jerry &lt;3 &gt; \"q\" 'a' \xC3\xBC \xF0\x9F\x98\x80 a&gt;b</title></svg>"},
        {"carriage return reference in text written as itself", root + "><title>a&#13;b</title>&#13;</svg>",
         root + "><title>a\rb</title>\r</svg>", false},
        {"empty title", root + "><title></title></svg>", root + "><title /></svg>"},
        {"white space only text uses the long form", root + "><g> </g><g>\n</g></svg>",
         root + "><g> </g><g>\n</g></svg>"},
        {"tail after the last child kept", root + "><g><rect/>\n </g>\t</svg>", root + "><g><rect />\n </g>\t</svg>"},
        {"utf-8 byte-order mark and space around the root dropped", "\xEF\xBB\xBF \n" + root + "/>\n ", root + " />"},
        {"non-ascii white space in text and values", root + " fill=\"red\xC2\xA0\"><g>\xE3\x80\x80</g></svg>",
         root + " fill=\"red\xC2\xA0\"><g>\xE3\x80\x80</g></svg>"},
        {"every tag and attribute",
         root + "><g><path d=\"1\" r=\"1\" x=\"1\" y=\"1\" cx=\"1\" cy=\"1\" rx=\"1\" ry=\"1\" x1=\"1\" "
                "x2=\"1\" y1=\"1\" y2=\"1\" fill=\"1\" width=\"1\" height=\"1\" points=\"1\" "
                "stroke=\"1\" opacity=\"1\" viewBox=\"1\" transform=\"1\" stroke-width=\"1\" "
                "stroke-linecap=\"1\" stroke-linejoin=\"1\" stroke-dasharray=\"1\"/><rect/><circle/>"
                "<ellipse/><line/><polyline/><polygon/><title>x</title><svg/></g></svg>",
         root + "><g><path d=\"1\" r=\"1\" x=\"1\" y=\"1\" cx=\"1\" cy=\"1\" rx=\"1\" ry=\"1\" x1=\"1\" "
                "x2=\"1\" y1=\"1\" y2=\"1\" fill=\"1\" width=\"1\" height=\"1\" points=\"1\" "
                "stroke=\"1\" opacity=\"1\" viewBox=\"1\" transform=\"1\" stroke-width=\"1\" "
                "stroke-linecap=\"1\" stroke-linejoin=\"1\" stroke-dasharray=\"1\" /><rect /><circle />"
                "<ellipse /><line /><polyline /><polygon /><title>x</title><svg /></g></svg>"},
    };
}

// Names are XML names and namespaces follow their rules; a look-alike is a well-formedness error,
// which outranks the SVG rules.
TEST(SanitizeSvg, NamesAndNamespacesFollowXml) {
    // INVALID means that the XML rules refused the name. ELEMENTS or ATTRIBUTES means that XML
    // took it and an SVG rule refused it later, so those rows prove the name well-formed. Two
    // prefixes for one namespace make p:x and q:x the same attribute: "urn:a&amp;" and
    // "urn:a&#38;" both resolve to "urn:a&" and are a duplicate. "urn:a&amp;#38;" resolves once,
    // to the text "urn:a&#38;", and stays different. One literal is split before "ct" because the
    // "c" would otherwise join the hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {svg("<rect 1=\"0\"/>"), INVALID},       // a name may not start with a digit
        {svg("<rect h\x7Fx=\"0\"/>"), INVALID},  // DEL is no name character
        {svg("<rect x\\=\"0\"/>"), INVALID},
        {svg("<rect a:b:c=\"0\"/>"), INVALID},                 // two colons
        {svg("<rect a:=\"0\" xmlns:a=\"urn:a\"/>"), INVALID},  // empty local part
        {svg("<rect p:x=\"0\" q:x=\"1\" xmlns:p=\"urn:a\" xmlns:q=\"urn:a\"/>"), INVALID},
        {svg("<g xmlns:p=\"\"/>"), INVALID},  // a prefix cannot be undeclared
        {svg("<g xmlns:xml=\"urn:a\"/>"), INVALID},
        {svg("<g xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>"), INVALID},
        {svg("<xmlns:g/>"), INVALID},
        {svg("<g xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>"), "accepted"},
        {svg("<rect xml:space=\"default\"/>"), ATTRIBUTES},  // bound without a declaration
        {svg("<r\xE2\x84\x93"
             "ct/>"),
         ELEMENTS},                              // U+2113 is a name character
        {svg("<rect\xEF\xBB\xBF/>"), ELEMENTS},  // so is U+FEFF inside a name
        {"\xEF\xBB\xBF" + svg(""), "accepted"},  // a leading byte-order mark is no content
        {svg("<g xmlns=\"\"/>"), ELEMENTS},      // the default namespace undeclared
        {svg("<title>]]&gt;</title>"), "accepted"},
        {svg("", " fill=\"a]]>b\""), ATTRIBUTES},  // "]]>" is allowed in a value
        // Namespace names compare after their references are resolved.
        {"<svg xmlns=\"http://www.w3.org/2000/sv&#103;\"/>", "accepted"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg&amp;\"/>", ROOT},
        {svg("<rect p:x=\"0\" q:x=\"1\" xmlns:p=\"urn:a&amp;\" xmlns:q=\"urn:a&#38;\"/>"), INVALID},
        {svg("<rect p:x=\"0\" q:x=\"1\" xmlns:p=\"urn:a&amp;\" xmlns:q=\"urn:a&amp;#38;\"/>"), ATTRIBUTES},
        {svg("<g xmlns:p=\"not a URI\" xmlns:q=\"relative\"/>"), "accepted"},
        // Non-ASCII names, judged by the fifth edition's classes.
        {svg("<rect \xF0\x90\x80\x80=\"0\"/>"), ATTRIBUTES},            // U+10000 starts a name
        {svg("<rect x\xC2\xB7=\"0\"/>"), ATTRIBUTES},                   // U+00B7 continues one
        {svg("<rect \xC2\xB7x=\"0\"/>"), INVALID},                      // but starts none
        {svg("<rect p:\xCC\x81x=\"0\" xmlns:p=\"urn:a\"/>"), INVALID},  // nor a local part
        {svg("<g\xE2\x84\x93></g\xE2\x84\x93>"), ELEMENTS},
        {svg("<a\xC4\x93></a\xD4\x93>"), INVALID},  // U+0113 and U+0513 differ
        {svg("<g xmlns:\xC4\x93=\"urn:a\" xmlns:\xD4\x93=\"urn:b\"/>"), "accepted"},
        {svg("<g xmlns:p=\"urn:'>\" xmlns:\xE2\x84\x93=\"urn:a\"/>"), "accepted"},  // quotes hold ' and >
    };
    // The rows have no names, so the body itself identifies a failure.
    for (const auto& [body, expected] : cases) EXPECT_EQ(svg_outcome(body), expected) << body;
}

TEST(SanitizeSvg, WritesGoldenOutput) {
    for (const auto& g : goldens()) {
        // An exception is recorded as a failure of this one case; uncaught, it would end the test
        // and leave the later cases unchecked.
        try {
            EXPECT_EQ(sanitize_svg(g.input), g.output) << g.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << g.name << ": " << e.what();
        }
    }
}

// Two separate promises. The same input gives the same output twice in a row, so nothing carries
// over between calls; and output given back as input comes out byte for byte, so an icon may be
// sanitised again without changing.
TEST(SanitizeSvg, OutputIsStableAndAcceptedAgainUnchanged) {
    for (const auto& g : goldens()) {
        try {
            const std::string once = sanitize_svg(g.input);
            EXPECT_EQ(sanitize_svg(g.input), once) << g.name;
            // The exception is a carriage return: "a&#13;b" is written with the raw character, and
            // XML reads a raw carriage return as a line feed, so a second pass would give "a\nb".
            if (g.reads_back_unchanged) {
                EXPECT_EQ(sanitize_svg(once), once) << g.name;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << g.name << ": " << e.what();
        }
    }
}

// The thread's parser is used again after a refusal, wherever in the document it stopped, and by
// other threads at the same time.
TEST(SanitizeSvg, RefusalLeavesNothingForTheNextImage) {
    // Has a nested element and an attribute, so leftovers of an earlier parse, such as open
    // elements or bound prefixes, would have something to disturb.
    const std::string good = svg("<g><rect x=\"1\"/></g>");
    const std::string expected = "<svg " + NS + "><g><rect x=\"1\" /></g></svg>";
    // Each body makes the sanitizer give up in a different state; the notes beside them say which.
    // A new way to refuse in the middle of a document belongs in this list.
    const std::vector<std::string> refused = {
        svg("<g>"),                                  // ends inside an element
        svg("<g></h></g>"),                          // ill-formed in the middle
        svg("<script/><g/>"),                        // a rule, the document read to its end
        svg("<rect xmlns:p=\"urn:a\" p:x=\"1\"/>"),  // with a namespace bound when it fails
        svg("text<g/>"),                             // text, noted before the end
        [] {
            std::string deep = "<svg " + NS + ">";
            // With the root this makes MAX_SVG_DEPTH + 1 open elements, one more than allowed, and
            // none of them is closed.
            for (std::size_t i = 0; i < contract::images::MAX_SVG_DEPTH; ++i) deep += "<g>";
            return deep;
        }(),
    };
    for (const std::string& body : refused) {
        // Accepts any exception type, since the list mixes nesting errors with the other refusals.
        // What counts is the next line: the same thread must handle a good image right after each
        // failure.
        EXPECT_ANY_THROW(sanitize_svg(body)) << body;
        EXPECT_EQ(sanitize_svg(good), expected) << "after " << body;
    }
    std::vector<std::thread> threads;
    // Sized before the first thread starts and not changed afterwards, because each thread holds a
    // reference to its own element. `refused` and `good` are shared but only read.
    std::vector<std::string> outputs(4);
    for (std::string& out : outputs) {
        threads.emplace_back([&] {
            // With 6 refused bodies, 200 rounds bring each of them up at least 33 times per
            // thread, always followed by the good image.
            for (int i = 0; i < 200; ++i) {
                EXPECT_ANY_THROW(sanitize_svg(refused[static_cast<std::size_t>(i) % refused.size()]));
                // Each round overwrites the result, so only the last one is compared after the
                // join.
                out = sanitize_svg(good);
            }
        });
    }
    // Must come before the comparison: it makes the threads' writes visible here and keeps a
    // joinable thread from being destroyed, which would end the program.
    for (std::thread& t : threads) t.join();
    for (const std::string& out : outputs) EXPECT_EQ(out, expected);
}

// The limit is inclusive. The filler is ASCII, one byte per character, so its length is the limit
// less the two ends, and the second body has one letter more.
TEST(SanitizeSvg, SizeLimitCountsBytes) {
    const std::string head = "<svg " + NS + "><title>";
    const std::string foot = "</title></svg>";
    const std::size_t limit = contract::widget_packages::MAX_ICON_BYTES;
    std::string exact = head + std::string(limit - head.size() - foot.size(), 'a') + foot;
    // Fixes the limit as a number too; changing MAX_ICON_BYTES fails here first, before the
    // boundary checks run.
    ASSERT_EQ(exact.size(), 50000u);
    EXPECT_EQ(svg_outcome(exact), "accepted");
    std::string over = head + std::string(limit + 1 - head.size() - foot.size(), 'a') + foot;
    // The size rule shares its sentence with the check for declarations, and both come before
    // parsing.
    EXPECT_EQ(svg_outcome(over), DECLARATIONS);
}

// The result is levels + 1 deep, as the root counts: nested_g(2) has three levels. Each level adds
// 7 bytes, 3 for the start tag and 4 for the end tag.
std::string nested_g(std::size_t levels) {
    std::string body = "<svg " + NS + ">";
    for (std::size_t i = 0; i < levels; ++i) body += "<g>";
    for (std::size_t i = 0; i < levels; ++i) body += "</g>";
    return body + "</svg>";
}

// Depth and size limits meet in this test. 7100 levels take 49700 bytes and the root 46 more,
// which is below 50000, so the nesting rule has to be the one that refuses. 20000 levels take
// 140046 bytes and are already over the size limit.
TEST(SanitizeSvg, NestingIsBounded) {
    // The root counts as one level.
    std::string expected = "<svg " + NS + ">";
    // The input has MAX_SVG_DEPTH - 1 groups, and the innermost is empty and written in its short
    // form, which leaves MAX_SVG_DEPTH - 2 start tags. For a bound of 5 that is three start tags,
    // one "<g />" and three end tags. Adding 2 on the left avoids an unsigned subtraction.
    for (std::size_t i = 0; i + 2 < contract::images::MAX_SVG_DEPTH; ++i) expected += "<g>";
    expected += "<g />";
    for (std::size_t i = 0; i + 2 < contract::images::MAX_SVG_DEPTH; ++i) expected += "</g>";
    expected += "</svg>";
    EXPECT_EQ(sanitize_svg(nested_g(contract::images::MAX_SVG_DEPTH - 1)), expected);
    // One group more than the accepted input above, so the bound itself is still allowed and the
    // next level is not.
    EXPECT_THROW(sanitize_svg(nested_g(contract::images::MAX_SVG_DEPTH)), contract::images::NestingError);
    // As deep as fits into the size limit: refused without deep recursion.
    EXPECT_THROW(sanitize_svg(nested_g(7100)), contract::images::NestingError);
    // Deeper still (and larger than the limit): refused without a crash.
    EXPECT_THROW(sanitize_svg(nested_g(20000)), contract::errors::UserError);
    // 16000 start tags make 48040 bytes with the root, within the size limit. The expected
    // NestingError shows that the depth is reported, not the missing end tags.
    std::string unclosed = "<svg " + NS + ">";
    for (int i = 0; i < 16000; ++i) unclosed += "<g>";
    EXPECT_THROW(sanitize_svg(unclosed), contract::images::NestingError);
    // A start tag one level too deep is read first: its own faults outrank the bound.
    std::string too_deep = "<svg " + NS + ">";
    // Together with the root this opens exactly MAX_SVG_DEPTH elements, so whatever start tag is
    // appended next is the first one too deep.
    for (std::size_t i = 0; i + 1 < contract::images::MAX_SVG_DEPTH; ++i) too_deep += "<g>";
    // The unbound prefix is a fault of the tag that crosses the bound, so it is what gets
    // reported; the next line does the same with a repeated attribute.
    EXPECT_EQ(svg_outcome(too_deep + "<p:g/>"), INVALID);
    EXPECT_EQ(svg_outcome(too_deep + "<g x=\"1\" x=\"2\"/>"), INVALID);
    // Here the crossing tag has no fault of its own, so the bound is reported and the unbound
    // prefix in the tag after it no longer counts.
    EXPECT_THROW(sanitize_svg(too_deep + "<g/><p:g/>"), contract::images::NestingError);
}

// The parser's complaints are not for a console: a refusal is only its sentence.
TEST(SanitizeSvg, PrintsNothing) {
    // Mixes faults found at different points: an unclosed element, an undefined entity, an unbound
    // prefix, unusual namespace names, the non-character U+FFFE, a wrong root and a repeated
    // attribute.
    const std::string bodies[] = {
        svg("<g>"),
        svg("&nbsp;"),
        svg("<p:g/>"),
        svg("<g xmlns:p=\"urn:'>\" xmlns:q=\"relative\"/>"),
        svg("<title>\xEF\xBF\xBE</title>"),
        "<svg/>",
        svg("", " a=\"1\" a=\"2\""),
    };
    // Capturing has to start before the calls and lasts until GetCapturedStderr. It redirects the
    // stream itself, so output written by a C library is caught as well.
    testing::internal::CaptureStderr();
    // The sentences are ignored on purpose, since this test looks at the error stream alone.
    for (const std::string& body : bodies) svg_outcome(body);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// One character outside the permitted set makes the whole value fail, wherever it stands; an empty
// value matches. Letters and digits must be ASCII, so an accented letter and a fullwidth digit
// fail, while white space may be non-ASCII. The zero-width space does not count as white space,
// and a byte that is not UTF-8 fails too.
TEST(SvgValue, MatchesTheWholeValue) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"rgb(0,0,0)", true},
        {"#FF00aa", true},
        {"M10.5,-2 l+3e-2 4%", true},
        {" a\tb\nc\r\x0B\x0C\x1C ", true},
        {"a\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", true},  // no-break, ideographic, line separator
        {"a;", false},
        {"a:b", false},
        {"a/b", false},
        {"a'b", false},
        {"a\"b", false},
        {"a&b", false},
        {"a_b", false},
        {"a!b", false},
        {"\xC3\xA9", false},
        {"\xE2\x80\x8B", false},  // zero-width space
        {"\xEF\xBC\x91", false},  // fullwidth digit one
        {"\xFF", false},
    };
    for (const auto& [value, matches] : cases) {
        // Asks the pattern directly, without a document around the value, so neither the parser's
        // handling of white space nor its references play a part.
        EXPECT_EQ(contract::images::SVG_VALUE.matches(value), matches) << value;
    }
}

}  // namespace
