/*
 * Checks the text and JSON primitives that package validation uses: whole-text patterns, white
 * space, strict UTF-8, length-limited texts and loose value comparison. Tables pair an input with
 * its verdict, and a failed row does not stop the rows after it. The patterns are tested twice,
 * first on chosen examples and then against a regular expression built from their own source text.
 * The JSON checks wrap plain values in a Document and judge its root, and equality must give the
 * same answer in both forms.
 */
#include "contract/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/errors.h"
#include "contract/json.h"
#include "contract/widget_packages.h"

namespace {

using contract::widget_packages::ICON_PATH;
using contract::widget_packages::KEY;
using contract::widget_packages::PACKAGE_ID;
using contract::widget_packages::SLUG;
using contract::widget_packages::VERSION;

struct PatternCase {
    const contract::text::Pattern* pattern;
    const char* input;
    bool matches;
};

TEST(Patterns, WholeTextMatching) {
    // A trailing line break must fail, since some regular expression dialects let $ match just
    // before it. Leading zeros are fine in a version, so 01.002.3 passes, but it needs exactly
    // three groups.
    const PatternCase cases[] = {
        {&PACKAGE_ID, "demo.widgets", true},
        {&PACKAGE_ID, "de-mo.widgets-2.extra", true},
        {&PACKAGE_ID, "demo", false},
        {&PACKAGE_ID, "Demo.widgets", false},
        {&PACKAGE_ID, "demo..widgets", false},
        {&PACKAGE_ID, "demo.widgets.", false},
        {&PACKAGE_ID, "demo.2widgets", false},
        {&PACKAGE_ID, "demo_x.widgets", false},
        {&PACKAGE_ID, "demo.widgets\n", false},
        {&PACKAGE_ID, "", false},
        {&SLUG, "clock", true},
        {&SLUG, "big-clock2", true},
        {&SLUG, "Clock", false},
        {&SLUG, "clock/big", false},
        {&SLUG, "", false},
        {&SLUG, "2clock", false},
        {&VERSION, "1.0.0", true},
        {&VERSION, "01.002.3", true},
        {&VERSION, "\xD9\xA1.\xD9\xA0.\xD9\xA2", true},  // Arabic-Indic digits
        {&VERSION, "1.0", false},
        {&VERSION, "1.0.0.0", false},
        {&VERSION, "v1.0.0", false},
        {&VERSION, "1.0.0-beta", false},
        {&VERSION, "1.0.0\n", false},
        {&VERSION, "1..0", false},
        {&VERSION, "\xC2\xB2.0.0", false},  // superscript two is not a decimal digit
        {&KEY, "value", true},
        {&KEY, "fontSize2", true},
        {&KEY, "Value", false},
        {&KEY, "font-size", false},
        {&KEY, "font_size", false},
        {&KEY, "2x", false},
        {&KEY, "value\n", false},
        {&ICON_PATH, "icons/logo.svg", true},
        {&ICON_PATH, "icons/my-logo2.png", true},
        {&ICON_PATH, "icons/Logo.svg", false},
        {&ICON_PATH, "icons/logo.SVG", false},
        {&ICON_PATH, "icons/sub/logo.svg", false},
        {&ICON_PATH, "logo.svg", false},
        {&ICON_PATH, "icons/logo.jpg", false},
        {&ICON_PATH, "icons/.svg", false},
        {&ICON_PATH, "icons/logo.svg\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pattern->matches(c.input), c.matches) << c.pattern->source << " on '" << c.input << "'";
    }
}

// Every text over a small alphabet up to three characters, and each seed with one character
// replaced, inserted or removed: the hand-written matchers of the hot path against a regular
// expression of their own source text.
TEST(Patterns, HandMatchersAgreeWithTheirSource) {
    // Mixes characters the patterns accept with near misses. \xFF can never occur in valid UTF-8,
    // so the matchers also meet broken text.
    const std::vector<std::string> alphabet{"a",        "b",    "z", "A",  "0", "9",        "-",
                                            ".",        "_",    "/", "\n", " ", "\xC3\xA9", "\xD9\xA3",
                                            "\xC2\xB2", "\xFF", "s", "v",  "g", "p",        "n"};
    std::vector<std::string> inputs{""};
    // Grows the list one length at a time: begin and end bracket the texts of the previous length,
    // and each gets every alphabet entry appended. From the empty text the 21 entries give 21,
    // then 441, then 9261 texts, 9724 in all. The end is fixed beforehand because the loop appends
    // to the same vector.
    for (std::size_t length = 0, begin = 0; length < 3; ++length) {
        const std::size_t end = inputs.size();
        for (std::size_t i = begin; i < end; ++i)
            for (const auto& c : alphabet) inputs.push_back(inputs[i] + c);
        begin = end;
    }
    for (const std::string seed : {"demo.widgets", "de-mo.w2.extra", "big-clock2", "1.20.3",
                                   "\xD9\xA1.\xD9\xA0.\xD9\xA2", "fontSize2", "icons/logo-1.svg", "icons/a.png"}) {
        inputs.push_back(seed);
        // Runs one past the last byte so that insertion also covers the end; removal and
        // replacement need a byte at that place. Positions count bytes, so edits to the seed with
        // two-byte digits can split a character.
        for (std::size_t at = 0; at <= seed.size(); ++at) {
            if (at < seed.size()) inputs.push_back(seed.substr(0, at) + seed.substr(at + 1));
            for (const auto& c : alphabet) {
                inputs.push_back(seed.substr(0, at) + c + seed.substr(at));
                if (at < seed.size()) inputs.push_back(seed.substr(0, at) + c + seed.substr(at + 1));
            }
        }
    }
    const struct {
        const contract::text::Pattern* pattern;
        bool unicode;  // \d of the version counts every decimal digit
    } patterns[] = {{&PACKAGE_ID, false}, {&SLUG, false}, {&VERSION, true}, {&KEY, false}, {&ICON_PATH, false}};
    for (const auto& p : patterns) {
        const contract::text::Regex reference(p.pattern->source, p.unicode);
        std::size_t matched = 0;
        for (const std::string& input : inputs) {
            const bool expected = reference.matches(input);
            // Adds 0 or 1, so the count ends as the number of accepted inputs; zero would mean
            // that agreement was shown on refusals alone.
            matched += expected;
            EXPECT_EQ(p.pattern->matches(input), expected) << p.pattern->source << " on '" << input << "'";
        }
        EXPECT_GT(matched, 0u) << p.pattern->source;  // the inputs reach the accepting side too
    }
}

TEST(Text, WhiteSpaceIsExactlyTheTwentyNineCharacters) {
    int count = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (contract::text::is_white_space(cp)) ++count;
    }
    // The count alone would miss one character being swapped for another, so single code points
    // are checked as well. U+001C lacks Unicode's White_Space property, so a lookup of that
    // property alone would fail below.
    EXPECT_EQ(count, 29);
    EXPECT_TRUE(contract::text::is_white_space(0x1C));
    EXPECT_TRUE(contract::text::is_white_space(0x85));
    EXPECT_FALSE(contract::text::is_white_space(0x200B));  // zero-width space is not white space
    EXPECT_FALSE(contract::text::is_white_space(0xFEFF));
}

TEST(Text, StrictUtf8) {
    // The split literal keeps the letter e out of the hex escape before it, which would otherwise
    // read on as \x9Fe. The explicit length 3 keeps the zero byte inside the text, where a plain
    // literal would end at it. C0 AF spells U+002F in two bytes although one is enough, and F4 90
    // 80 80 works out to U+110000, one past the last code point.
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"gr\xC3\xB6\xC3\x9F"
         "e",
         true},
        {"\xF0\x9F\x98\x80", true},
        {"\x80", false},              // stray continuation byte
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // encoded surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {std::string("a\0b", 3), true},
    };
    for (const auto& [input, valid] : cases) EXPECT_EQ(contract::text::is_utf8(input), valid) << input;
}

// Long ASCII runs are skipped in blocks; a bad byte or a good character is seen wherever it stands.
TEST(Text, StrictUtf8InLongText) {
    const std::string ascii(100, 'a');
    // Trying each of the 100 places covers the inside and the edges of blocks as well as a tail
    // left after the last whole one.
    for (std::size_t at = 0; at < ascii.size(); ++at) {
        std::string bad = ascii;
        bad[at] = '\xFF';
        EXPECT_FALSE(contract::text::is_utf8(bad)) << at;
        std::string cut = ascii;
        // At place 99 the lead byte ends the text; before that it is followed by an a, which
        // cannot continue it.
        cut[at] = '\xC3';  // a lead byte whose continuation is missing
        EXPECT_FALSE(contract::text::is_utf8(cut)) << at;
        std::string good = ascii;
        good.replace(at, 1, "\xC3\xA4");
        EXPECT_TRUE(contract::text::is_utf8(good)) << at;
    }
    // The check ends where the text ends, also after whole blocks: the byte behind is not read.
    for (std::size_t length = 0; length <= 96; ++length) {
        // The view shares the buffer, so the byte just past its end is the invalid \xFF, and
        // judging it would turn the result false. A substr of the string itself would copy and put
        // a zero byte there, hiding the mistake.
        const std::string buffer = std::string(length, 'a') + "\xFF";
        EXPECT_TRUE(contract::text::is_utf8(std::string_view(buffer).substr(0, length))) << length;
    }
}

TEST(ShortText, LimitsAndWhiteSpace) {
    using contract::json::Json;
    using contract::widget_packages::_short_text;
    const std::string a120(120, 'a');
    const std::string umlauts120 = [] {
        std::string s;
        for (int i = 0; i < 120; ++i) s += "\xC3\xA4";
        return s;
    }();
    // The limit applies to what is left after trimming both ends: two spaces, 120 letters, a space
    // and a tab are 124 characters and still pass at 120. Text that trims to nothing fails, and
    // values that are no text give false instead of throwing.
    const struct {
        Json value;
        std::size_t limit;
        bool ok;
    } cases[] = {
        {a120, 120, true},
        {a120 + "a", 120, false},
        {"  " + a120 + " \t", 120, true},
        {"\xC2\xA0" + a120 + "\xE3\x80\x80", 120, true},
        {umlauts120, 120, true},  // code points, not bytes
        {"", 120, false},
        {"   ", 120, false},
        {"\xC2\xA0\xC2\xA0", 120, false},
        {5, 120, false},
        {nullptr, 120, false},
        {Json::array({"a"}), 120, false},
        {std::string(240, 'x'), 240, true},
        {std::string(241, 'x'), 240, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_short_text(contract::json::Document::of(c.value).root(), c.limit), c.ok) << c.value.dump();
    }
    EXPECT_TRUE(_short_text(contract::json::Document::of(Json("x")).root()));
}

TEST(JsonValues, Equality) {
    using contract::json::Json;
    // Numbers and booleans compare by value, so 1 equals both 1.0 and true, also inside objects,
    // while null does not equal false. Member order is ignored, element order is not.
    // 9007199254740993 is 2^53 + 1 and has no exact double; converting it would round to
    // 9007199254740992 and wrongly report equality.
    const struct {
        Json a, b;
        bool equal;
    } cases[] = {
        {1, 1.0, true},
        {1, true, true},
        {0, false, true},
        {0.0, false, true},
        {"1", 1, false},
        {nullptr, nullptr, true},
        {nullptr, false, false},
        {Json::array({1, 2}), Json::array({2, 1}), false},
        {Json::array({1, 2}), Json::array({1.0, 2}), true},
        {Json::parse(R"({"a":1,"b":[true]})"), Json::parse(R"({"b":[1],"a":1.0})"), true},
        {Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})"), false},
        {Json::parse(R"({"a":1,"c":2})"), Json::parse(R"({"a":1,"b":2})"), false},
        {Json(9007199254740993ULL), Json(9007199254740992.0), false},
        {"x", "x", true},
        {Json::object(), Json::array(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contract::json::equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
        EXPECT_EQ(contract::json::equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
        // Decoded values compare alike.
        const contract::json::Document a = contract::json::Document::of(c.a);
        const contract::json::Document b = contract::json::Document::of(c.b);
        EXPECT_EQ(contract::json::equal(a.root(), b.root()), c.equal)
            << c.a.dump() << " vs " << c.b.dump() << " (decoded)";
    }
}

TEST(JsonValues, MembershipInTexts) {
    using contract::json::Json;
    const auto in_texts = [](const Json& value) {
        return contract::json::in_texts(contract::json::Document::of(value).root(), {"text", "color"});
    };
    EXPECT_TRUE(in_texts("text"));
    EXPECT_FALSE(in_texts("Text"));
    EXPECT_FALSE(in_texts(1));
    EXPECT_FALSE(in_texts(true));
    EXPECT_FALSE(in_texts(nullptr));
    // Other scalars simply are not members, but an array or object throws even when its content
    // would match, so a caller has to expect ShapeError for such values.
    EXPECT_THROW(in_texts(Json::array({"text"})), contract::errors::ShapeError);
    EXPECT_THROW(in_texts(Json::object()), contract::errors::ShapeError);
}

}  // namespace
