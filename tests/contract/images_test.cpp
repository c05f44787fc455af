#include "contract/images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contract/errors.h"
#include "contract/widget_packages.h"
#include "support/paths.h"

namespace {

using images::sanitize_svg;
using images::validate_png;

// ---- SVG ------------------------------------------------------------------------------------

const std::string NS = R"(xmlns="http://www.w3.org/2000/svg")";

// A root in the SVG namespace around `inner`.
std::string svg(const std::string& inner, const std::string& attributes = "") {
    return "<svg " + NS + attributes + ">" + inner + "</svg>";
}

constexpr const char* DECLARATIONS = "SVG-Icon ist leer, zu groß oder enthält aktive XML-Deklarationen.";
constexpr const char* INVALID = "SVG-Icon ist ungültig.";
constexpr const char* ROOT = "Icon muss ein SVG-Wurzelelement besitzen.";
constexpr const char* ELEMENTS = "SVG-Icon enthält nicht unterstützte Elemente.";
constexpr const char* TEXT = "SVG-Icon darf keinen eingebetteten Text enthalten.";
constexpr const char* ATTRIBUTES = "SVG-Icon enthält nicht unterstützte Attribute oder Referenzen.";

// The sentence of the UserError that sanitize_svg raises, or "accepted".
std::string svg_outcome(const std::string& body) {
    try {
        sanitize_svg(body);
        return "accepted";
    } catch (const errors::UserError& e) {
        return e.what();
    }
}

std::string utf16le(const std::string& ascii, bool bom) {
    std::string out = bom ? std::string("\xFF\xFE") : std::string();
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string utf16be(const std::string& ascii) {
    std::string out("\xFE\xFF");
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

struct SvgCase {
    const char* name;
    std::string body;
    const char* sentence;
};

TEST(SanitizeSvg, RefusesAttacksWithTheFirstFailingRule) {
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
        {"xlink:href",
         svg("<rect xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"#a\"/>"), ATTRIBUTES},
        {"prefixed allowed name", svg("<rect xmlns:a=\"urn:a\" a:fill=\"red\"/>"), ATTRIBUTES},
        {"prefix bound to svg", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" s:fill=\"red\"/>",
         ATTRIBUTES},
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
    for (const auto& c : cases) {
        EXPECT_EQ(svg_outcome(c.body), c.sentence) << c.name;
    }
}

struct Golden {
    const char* name;
    std::string input;
    std::string output;
    // Text is written with every character but & < > as itself, so a carriage return that came
    // from a character reference reads back as a line feed.
    bool reads_back_unchanged = true;
};

std::vector<Golden> goldens() {
    const std::string root = "<svg " + NS;
    return {
        {"short form", root + "/>", root + " />"},
        {"empty end tag becomes short form", root + "></svg>", root + " />"},
        {"prefixed root, other declarations dropped",
         "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" xmlns:x=\"urn:x\" viewBox=\"0 0 10 10\">"
         "<s:rect width=\"5\" height=\"5\"></s:rect></s:svg>",
         root + " viewBox=\"0 0 10 10\"><rect width=\"5\" height=\"5\" /></svg>"},
        {"default namespace redeclared on a child", root + "><g " + NS + "/></svg>",
         root + "><g /></svg>"},
        {"white space kept, line ends normalised, single quotes",
         "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>\r\n  <g fill='rgb(0,0,0)'>\r"
         "    <path d='M0,0 L10,10 Z'/>\n  </g>\n</svg>",
         root + " width=\"10\" height=\"10\">\n  <g fill=\"rgb(0,0,0)\">\n    <path d=\"M0,0 L10,10 Z\" />"
                "\n  </g>\n</svg>"},
        {"value escapes", root + " d=\"a&#10;b&#13;c&#9;d\" fill=\"\" stroke=\"#FF00aa\"/>",
         root + " d=\"a&#10;b&#13;c&#09;d\" fill=\"\" stroke=\"#FF00aa\" />"},
        {"literal white space in values normalised", root + " d=\"M0\n0\tL1\r\n1\"/>",
         root + " d=\"M0 0 L1 1\" />"},
        {"title text escaped as text",
         root + "><title>Tom &amp; Jerry &lt;3 &#62; \"q\" 'a' \xC3\xBC &#x1F600; a>b</title></svg>",
         root + "><title>Tom &amp; Jerry &lt;3 &gt; \"q\" 'a' \xC3\xBC \xF0\x9F\x98\x80 a&gt;b</title></svg>"},
        {"carriage return reference in text written as itself",
         root + "><title>a&#13;b</title>&#13;</svg>", root + "><title>a\rb</title>\r</svg>", false},
        {"empty title", root + "><title></title></svg>", root + "><title /></svg>"},
        {"white space only text uses the long form", root + "><g> </g><g>\n</g></svg>",
         root + "><g> </g><g>\n</g></svg>"},
        {"tail after the last child kept", root + "><g><rect/>\n </g>\t</svg>",
         root + "><g><rect />\n </g>\t</svg>"},
        {"utf-8 byte-order mark and space around the root dropped",
         "\xEF\xBB\xBF \n" + root + "/>\n ", root + " />"},
        {"non-ascii white space in text and values",
         root + " fill=\"red\xC2\xA0\"><g>\xE3\x80\x80</g></svg>",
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
    const std::vector<std::pair<std::string, std::string>> cases = {
        {svg("<rect 1=\"0\"/>"), INVALID},                     // a name may not start with a digit
        {svg("<rect h\x7Fx=\"0\"/>"), INVALID},                // DEL is no name character
        {svg("<rect x\\=\"0\"/>"), INVALID},
        {svg("<rect a:b:c=\"0\"/>"), INVALID},                  // two colons
        {svg("<rect a:=\"0\" xmlns:a=\"urn:a\"/>"), INVALID},   // empty local part
        {svg("<rect p:x=\"0\" q:x=\"1\" xmlns:p=\"urn:a\" xmlns:q=\"urn:a\"/>"), INVALID},
        {svg("<g xmlns:p=\"\"/>"), INVALID},                     // a prefix cannot be undeclared
        {svg("<g xmlns:xml=\"urn:a\"/>"), INVALID},
        {svg("<g xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>"), INVALID},
        {svg("<xmlns:g/>"), INVALID},
        {svg("<g xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>"), "accepted"},
        {svg("<rect xml:space=\"default\"/>"), ATTRIBUTES},     // bound without a declaration
        {svg("<r\xE2\x84\x93" "ct/>"), ELEMENTS},              // U+2113 is a name character
        {svg("<rect\xEF\xBB\xBF/>"), ELEMENTS},                  // so is U+FEFF inside a name
        {"\xEF\xBB\xBF" + svg(""), "accepted"},                   // a leading byte-order mark is no content
        {svg("<g xmlns=\"\"/>"), ELEMENTS},                       // the default namespace undeclared
        {svg("<title>]]&gt;</title>"), "accepted"},
        {svg("", " fill=\"a]]>b\""), ATTRIBUTES},                  // "]]>" is allowed in a value
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(svg_outcome(body), expected) << body;
}

TEST(SanitizeSvg, WritesGoldenOutput) {
    for (const auto& g : goldens()) {
        try {
            EXPECT_EQ(sanitize_svg(g.input), g.output) << g.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << g.name << ": " << e.what();
        }
    }
}

TEST(SanitizeSvg, OutputIsStableAndAcceptedAgainUnchanged) {
    for (const auto& g : goldens()) {
        try {
            const std::string once = sanitize_svg(g.input);
            EXPECT_EQ(sanitize_svg(g.input), once) << g.name;
            if (g.reads_back_unchanged) {
                EXPECT_EQ(sanitize_svg(once), once) << g.name;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << g.name << ": " << e.what();
        }
    }
}

TEST(SanitizeSvg, SizeLimitCountsBytes) {
    const std::string head = "<svg " + NS + "><title>";
    const std::string foot = "</title></svg>";
    const std::size_t limit = widget_packages::MAX_ICON_BYTES;
    std::string exact = head + std::string(limit - head.size() - foot.size(), 'a') + foot;
    ASSERT_EQ(exact.size(), 50000u);
    EXPECT_EQ(svg_outcome(exact), "accepted");
    std::string over = head + std::string(limit + 1 - head.size() - foot.size(), 'a') + foot;
    EXPECT_EQ(svg_outcome(over), DECLARATIONS);
}

std::string nested_g(std::size_t levels) {
    std::string body = "<svg " + NS + ">";
    for (std::size_t i = 0; i < levels; ++i) body += "<g>";
    for (std::size_t i = 0; i < levels; ++i) body += "</g>";
    return body + "</svg>";
}

TEST(SanitizeSvg, NestingIsBounded) {
    // The root counts as one level.
    std::string expected = "<svg " + NS + ">";
    for (std::size_t i = 0; i + 2 < images::MAX_SVG_DEPTH; ++i) expected += "<g>";
    expected += "<g />";
    for (std::size_t i = 0; i + 2 < images::MAX_SVG_DEPTH; ++i) expected += "</g>";
    expected += "</svg>";
    EXPECT_EQ(sanitize_svg(nested_g(images::MAX_SVG_DEPTH - 1)), expected);
    EXPECT_THROW(sanitize_svg(nested_g(images::MAX_SVG_DEPTH)), images::NestingError);
    // As deep as fits into the size limit: refused without deep recursion.
    EXPECT_THROW(sanitize_svg(nested_g(7100)), images::NestingError);
    // Deeper still (and larger than the limit): refused without a crash.
    EXPECT_THROW(sanitize_svg(nested_g(20000)), errors::UserError);
    std::string unclosed = "<svg " + NS + ">";
    for (int i = 0; i < 16000; ++i) unclosed += "<g>";
    EXPECT_THROW(sanitize_svg(unclosed), images::NestingError);
}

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
        EXPECT_EQ(images::SVG_VALUE.matches(value), matches) << value;
    }
}

// ---- PNG ------------------------------------------------------------------------------------

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::uint32_t crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
}

// A chunk whose stored checksum is off by one.
std::string bad_crc_chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data) + 1);
}

std::string ihdr_data(std::uint32_t width, std::uint32_t height, int depth = 8, int colour = 0,
                      int compression = 0, int filter = 0, int interlace = 0) {
    return be32(width) + be32(height) + static_cast<char>(depth) + static_cast<char>(colour) +
           static_cast<char>(compression) + static_cast<char>(filter) + static_cast<char>(interlace);
}

std::string ihdr(std::uint32_t width, std::uint32_t height, int depth = 8, int colour = 0,
                 int compression = 0, int filter = 0, int interlace = 0) {
    return chunk("IHDR", ihdr_data(width, height, depth, colour, compression, filter, interlace));
}

// Zlib data of one grey pixel (filter byte 0, value 0).
std::string pixel_data() {
    const Bytef raw[2] = {0, 0};
    Bytef out[64];
    uLongf size = sizeof out;
    compress(out, &size, raw, sizeof raw);
    return {reinterpret_cast<const char*>(out), size};
}

std::string png(const std::vector<std::string>& chunks) {
    std::string out(images::PNG_SIGNATURE);
    for (const auto& c : chunks) out += c;
    return out;
}

const std::string IDAT = chunk("IDAT", pixel_data());
const std::string IEND = chunk("IEND", "");

constexpr const char* PNG_SIGNATURE_MSG = "PNG-Bild ist leer, zu groß oder hat keine PNG-Signatur.";
constexpr const char* PNG_BAD_CHUNK = "PNG-Bild enthält einen ungültigen Datenblock.";
constexpr const char* PNG_CRC = "PNG-Bild enthält einen fehlerhaften Datenblock.";
constexpr const char* PNG_HEADER = "PNG-Bild benötigt einen gültigen Bildkopf.";
constexpr const char* PNG_SIZE = "PNG-Bild darf höchstens 1024 × 1024 Pixel groß sein.";
constexpr const char* PNG_FORMAT = "PNG-Bild hat ein ungültiges Pixelformat.";
constexpr const char* PNG_TWO_HEADERS = "PNG-Bild enthält mehrere Bildköpfe.";
constexpr const char* PNG_END = "PNG-Bild hat keinen gültigen Abschluss.";
constexpr const char* PNG_UNSUPPORTED = "PNG-Bild enthält nicht unterstützte Datenblöcke.";
constexpr const char* PNG_INCOMPLETE = "PNG-Bild ist unvollständig.";
constexpr const char* ACCEPTED = "accepted";

// "accepted" when validate_png returns the bytes unchanged, else the UserError's sentence.
std::string png_outcome(const std::string& body) {
    try {
        const std::string out = validate_png(body);
        return out == body ? ACCEPTED : "changed";
    } catch (const errors::UserError& e) {
        return e.what();
    }
}

// A valid image of exactly `total` bytes, padded with a tEXt chunk.
std::string png_of_size(std::size_t total) {
    const std::size_t fixed = png({ihdr(1, 1), chunk("tEXt", ""), IDAT, IEND}).size();
    return png({ihdr(1, 1), chunk("tEXt", std::string(total - fixed, 'a')), IDAT, IEND});
}

// Base64 one bit at a time, as RFC 4648 describes it.
std::string base64_by_bits(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : bytes) {
        for (int b = 7; b >= 0; --b) {
            value = value << 1 | ((static_cast<unsigned char>(c) >> b) & 1U);
            if (++bits == 6) {
                out += alphabet[value];
                value = 0;
                bits = 0;
            }
        }
    }
    if (bits > 0) out += alphabet[value << (6 - bits)];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

TEST(DataUri, IsBase64OfEveryLengthAndByte) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, expected] : vectors) {
        EXPECT_EQ(images::data_uri("image/png", bytes), "data:image/png;base64," + expected) << bytes;
    }
    // Every byte value in every position of a 12-byte group, and every length around the vector
    // width, from every alignment.
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 167 + i / 256) & 0xFF);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length + offset <= 100; ++length) {
            const std::string_view piece = std::string_view(bytes).substr(offset, length);
            ASSERT_EQ(images::data_uri("x", piece), "data:x;base64," + base64_by_bits(piece)) << offset << "+" << length;
        }
    }
    EXPECT_EQ(images::data_uri("x", bytes), "data:x;base64," + base64_by_bits(bytes));
}

TEST(ValidatePng, ChunkBuilderMatchesKnownChecksum) {
    EXPECT_EQ(IEND, std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

TEST(ValidatePng, ChunkWalkRules) {
    const std::string valid = png({ihdr(1, 1), IDAT, IEND});
    std::string ihdr_wrong_len = chunk("IHDR", ihdr_data(1, 1) + "x");
    struct Case {
        const char* name;
        std::string body;
        const char* outcome;
    };
    const Case cases[] = {
        {"1x1 grey", valid, ACCEPTED},
        {"1024x1024", png({ihdr(1024, 1024), IDAT, IEND}), ACCEPTED},
        {"interlaced", png({ihdr(1, 1, 8, 0, 0, 0, 1), IDAT, IEND}), ACCEPTED},
        {"several IDAT", png({ihdr(1, 1), IDAT, IDAT, IEND}), ACCEPTED},
        {"ancillary chunks anywhere",
         png({ihdr(1, 1), chunk("tEXt", "a\0b"), IDAT, chunk("zzzz", ""), IEND}), ACCEPTED},
        {"palette", png({ihdr(1, 1, 8, 3), chunk("PLTE", "\0\0\0"), IDAT, IEND}), ACCEPTED},
        {"palette type without PLTE", png({ihdr(1, 1, 8, 3), IDAT, IEND}), ACCEPTED},
        {"PLTE after IDAT", png({ihdr(1, 1, 8, 3), IDAT, chunk("PLTE", "\0\0\0"), IEND}), ACCEPTED},
        {"exactly 50000 bytes", png_of_size(50000), ACCEPTED},

        {"empty", "", PNG_SIGNATURE_MSG},
        {"wrong signature", "\x88" + valid.substr(1), PNG_SIGNATURE_MSG},
        {"signature cut short", valid.substr(0, 7), PNG_SIGNATURE_MSG},
        {"50001 bytes", png_of_size(50001), PNG_SIGNATURE_MSG},

        {"signature only", valid.substr(0, 8), PNG_INCOMPLETE},
        {"cut after the last IDAT", png({ihdr(1, 1), IDAT}), PNG_INCOMPLETE},
        {"cut inside IEND", png({ihdr(1, 1), IDAT}) + IEND.substr(0, 11), PNG_INCOMPLETE},

        {"length above the limit", png({be32(50001) + "IHDR" + std::string(20, '\0')}), PNG_BAD_CHUNK},
        {"length 0xFFFFFFFF", png({be32(0xFFFFFFFF) + "IHDR" + std::string(20, '\0')}), PNG_BAD_CHUNK},
        {"chunk runs past the end", valid.substr(0, valid.size() - 20), PNG_BAD_CHUNK},
        {"IEND declares data that is missing", png({ihdr(1, 1), IDAT, be32(1) + "IEND" + be32(0)}),
         PNG_BAD_CHUNK},

        {"bad IHDR checksum", png({bad_crc_chunk("IHDR", ihdr_data(1, 1)), IDAT, IEND}), PNG_CRC},
        {"bad IDAT checksum", png({ihdr(1, 1), bad_crc_chunk("IDAT", pixel_data()), IEND}), PNG_CRC},
        {"bad IEND checksum", png({ihdr(1, 1), IDAT, bad_crc_chunk("IEND", "")}), PNG_CRC},
        {"checksum before the header rule", png({bad_crc_chunk("IHDR", ihdr_data(0, 0)), IDAT, IEND}),
         PNG_CRC},
        {"checksum before the type rule", png({ihdr(1, 1), bad_crc_chunk("ABCD", ""), IDAT, IEND}),
         PNG_CRC},

        {"IDAT first", png({IDAT, IEND}), PNG_HEADER},
        {"IEND first", png({IEND}), PNG_HEADER},
        {"IHDR of 14 bytes", png({ihdr_wrong_len, IDAT, IEND}), PNG_HEADER},
        {"IHDR of 12 bytes", png({chunk("IHDR", ihdr_data(1, 1).substr(0, 12)), IDAT, IEND}),
         PNG_HEADER},

        {"width 0", png({ihdr(0, 1), IDAT, IEND}), PNG_SIZE},
        {"height 0", png({ihdr(1, 0), IDAT, IEND}), PNG_SIZE},
        {"width 1025", png({ihdr(1025, 1), IDAT, IEND}), PNG_SIZE},
        {"height 1025", png({ihdr(1, 1025), IDAT, IEND}), PNG_SIZE},
        {"width with the top bit set", png({ihdr(0x80000001, 1), IDAT, IEND}), PNG_SIZE},
        {"size before pixel format", png({ihdr(0, 1, 16, 3), IDAT, IEND}), PNG_SIZE},

        {"colour type 1", png({ihdr(1, 1, 8, 1), IDAT, IEND}), PNG_FORMAT},
        {"palette of 16 bits", png({ihdr(1, 1, 16, 3), IDAT, IEND}), PNG_FORMAT},
        {"compression 1", png({ihdr(1, 1, 8, 0, 1), IDAT, IEND}), PNG_FORMAT},
        {"filter 1", png({ihdr(1, 1, 8, 0, 0, 1), IDAT, IEND}), PNG_FORMAT},
        {"interlace 2", png({ihdr(1, 1, 8, 0, 0, 0, 2), IDAT, IEND}), PNG_FORMAT},

        {"second IHDR", png({ihdr(1, 1), IDAT, ihdr(1, 1), IEND}), PNG_TWO_HEADERS},

        {"IEND with data", png({ihdr(1, 1), IDAT, chunk("IEND", "x")}), PNG_END},
        {"bytes after IEND", valid + "x", PNG_END},
        {"chunk after IEND", valid + chunk("tEXt", ""), PNG_END},
        {"IEND without IDAT", png({ihdr(1, 1), IEND}), PNG_END},
        {"IEND without IDAT after ancillary", png({ihdr(1, 1), chunk("tEXt", ""), IEND}), PNG_END},

        {"unlisted critical chunk", png({ihdr(1, 1), chunk("ABCD", ""), IDAT, IEND}), PNG_UNSUPPORTED},
        {"digit in type", png({ihdr(1, 1), chunk("tEX1", ""), IDAT, IEND}), PNG_UNSUPPORTED},
        {"space in type", png({ihdr(1, 1), chunk("tE t", ""), IDAT, IEND}), PNG_UNSUPPORTED},
        {"upper-case variant of IDAT", png({ihdr(1, 1), chunk("IDAt", ""), IDAT, IEND}),
         PNG_UNSUPPORTED},
        {"non-ascii type", png({ihdr(1, 1), chunk("t\xC3\xA9t", ""), IDAT, IEND}), PNG_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(png_outcome(c.body), c.outcome) << c.name;
    }
}

TEST(ValidatePng, BitDepthsPerColourType) {
    const std::map<int, std::vector<int>> allowed = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (int colour = 0; colour < 8; ++colour) {
        for (int depth = 0; depth <= 32; ++depth) {
            const auto it = allowed.find(colour);
            const bool ok = it != allowed.end() &&
                            std::find(it->second.begin(), it->second.end(), depth) != it->second.end();
            EXPECT_EQ(png_outcome(png({ihdr(1, 1, depth, colour), IDAT, IEND})),
                      ok ? ACCEPTED : PNG_FORMAT)
                << "colour " << colour << " depth " << depth;
        }
    }
}

TEST(ValidatePng, PngSuiteCorpus) {
    const auto folder = test_support::corpora_dir() / "png-suite" / "png";
    // What each damaged file of the suite breaks, by its name.
    const std::map<std::string, std::string> refused = {
        {"xs1n0g01.png", PNG_SIGNATURE_MSG}, {"xs2n0g01.png", PNG_SIGNATURE_MSG},
        {"xs4n0g01.png", PNG_SIGNATURE_MSG}, {"xs7n0g01.png", PNG_SIGNATURE_MSG},
        {"xcrn0g04.png", PNG_SIGNATURE_MSG}, {"xlfn0g04.png", PNG_SIGNATURE_MSG},
        {"xc1n0g08.png", PNG_FORMAT},        {"xc9n2c08.png", PNG_FORMAT},
        {"xd0n2c08.png", PNG_FORMAT},        {"xd3n2c08.png", PNG_FORMAT},
        {"xd9n2c08.png", PNG_FORMAT},        {"xcsn0g01.png", PNG_CRC},
        {"xhdn0g08.png", PNG_CRC},           {"xdtn0g01.png", PNG_END},
    };
    int accepted = 0;
    int damaged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        const std::string body = test_support::read_file(entry.path());
        if (name.starts_with("x")) {
            ++damaged;
            const auto it = refused.find(name);
            ASSERT_NE(it, refused.end()) << name;
            EXPECT_EQ(png_outcome(body), it->second) << name;
        } else {
            ++accepted;
            EXPECT_EQ(png_outcome(body), ACCEPTED) << name;
        }
    }
    EXPECT_EQ(accepted, 161);
    EXPECT_EQ(damaged, 14);
}

}  // namespace
