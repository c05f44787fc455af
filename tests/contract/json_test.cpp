/*
 * Checks JSON decoding, the Document view of parsed text and the comparison of objects. Tables of
 * small inputs go through outcome, which turns a result or an exception into a string that can be
 * compared. Where the expected value is too large to write down, the JSON library's own parser
 * serves as the reference. For documents, expect_same walks the nodes and a Json tree side by
 * side. The JsonTestSuite tests read their inputs from the corpora folder, which must be present.
 */
#include "contract/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/errors.h"
#include "contract/json_keyed_hash.h"
#include "contract/text.h"
#include "support/paths.h"

namespace {

using contract::json::DecodeError;
using contract::json::Json;
using contract::json::NonFinite;

// The innermost array is empty, so the nesting equals `depth`: 3 gives [[[]]].
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Depth 2 gives {"a":{"a":1}}; the number at the centre adds no level of its own.
std::string nested_objects(std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(depth, '}');
    return s;
}

// What decoding ended in, for table comparisons and readable failure output.
std::string outcome(std::string_view bytes, NonFinite words = NonFinite::refuse) {
    // The decoded value is dropped, since just the way decoding ends matters here. The
    // std::exception handler stands last, so an exception of an unforeseen kind turns into a
    // string that matches no table entry and the remaining cases still run.
    try {
        contract::json::decode(bytes, words);
        return "decoded";
    } catch (const DecodeError&) {
        return "DecodeError";
    } catch (const contract::errors::UserError& e) {
        return std::string("UserError ") + e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
}

struct Case {
    std::string input;
    std::string expected;
};

TEST(Decode, SyntaxFailures) {
    using namespace std::string_literals;
    // Inputs with a NUL byte carry the s suffix: without it the string would be built from a C
    // string and end before the NUL, and the case would test something else.
    const Case cases[] = {
        {"\xEF\xBB\xBF{}", "DecodeError"},   // byte-order mark at the start
        {" \xEF\xBB\xBF{}", "DecodeError"},  // ... or after white space
        {"", "DecodeError"},
        {" \t\r\n", "DecodeError"},
        {"\f1", "DecodeError"},  // form feed is no JSON white space
        {"1\v", "DecodeError"},
        {"\xC2\xA0"
         "1",
         "DecodeError"},  // nor is a no-break space
        {"[1,]", "DecodeError"},
        {"{\"a\":1,}", "DecodeError"},
        {"[1 2]", "DecodeError"},
        {"[1] x", "DecodeError"},
        {"{} {}", "DecodeError"},
        {"[", "DecodeError"},
        {"{", "DecodeError"},
        {"{\"a\"}", "DecodeError"},
        {"{\"a\" 1}", "DecodeError"},
        {"{1:2}", "DecodeError"},
        {"{'a':1}", "DecodeError"},
        {"01", "DecodeError"},
        {"-01", "DecodeError"},
        {"1.", "DecodeError"},
        {".1", "DecodeError"},
        {"+1", "DecodeError"},
        {"-", "DecodeError"},
        {"1e", "DecodeError"},
        {"1e+", "DecodeError"},
        {"0x10", "DecodeError"},
        {"1\x00"s, "DecodeError"},
        {"tru", "DecodeError"},
        {"nul", "DecodeError"},
        {"True", "DecodeError"},
        {"\"abc", "DecodeError"},
        {"\"a\x01z\"", "DecodeError"},  // control characters must be escaped
        {"\"a\nz\"", "DecodeError"},
        {"\"a\x1Fz\"", "DecodeError"},
        {"\"a\x00z\""s, "DecodeError"},
        {"\"\\x\"", "DecodeError"},
        {"\"\\u12\"", "DecodeError"},
        {"\"\\u12G4\"", "DecodeError"},
        {"\"\\", "DecodeError"},
        {"\"\\uD800\"", "DecodeError"},  // high surrogate alone
        {"\"\\uD800x\"", "DecodeError"},
        {"\"\\uD800\\n\"", "DecodeError"},
        {"\"\\uD800\\u0041\"", "DecodeError"},  // followed by no low surrogate
        {"\"\\uD800\\uD800\"", "DecodeError"},
        {"\"\\uDC00\"", "DecodeError"},         // low surrogate alone
        {"\"\\uDC00\\uD800\"", "DecodeError"},  // pair in the wrong order
        {"{\"\\uDFAA\":0}", "DecodeError"},     // also in a member name
        // Partial or altered words are no words.
        {"Nan", "DecodeError"},
        {"nan", "DecodeError"},
        {"NA", "DecodeError"},
        {"Infinit", "DecodeError"},
        {"infinity", "DecodeError"},
        {"-Inf", "DecodeError"},
        {"-NaN", "DecodeError"},
        {"+Infinity", "DecodeError"},
        {"[-Infinit]", "DecodeError"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.input), c.expected) << "input: " << c.input;
        // Accepting the non-finite words must not loosen the rest of the grammar, so each input
        // has to fail the same way in both modes.
        EXPECT_EQ(outcome(c.input, NonFinite::accept), c.expected) << "input: " << c.input;
    }
}

TEST(Decode, InvalidUtf8IsFoundBeforeAnyParsing) {
    using namespace std::string_literals;
    // Some inputs are wrong in two ways on purpose. The last three would fail as broken syntax or
    // as a refused word if parsing began first, and the check on the message below would notice.
    const std::string cases[] = {
        "[\"\xFF\"]",              // stray byte in otherwise valid JSON
        "{\"a\": \"\x80\"}",       // lone continuation byte
        "[\"\xC0\xAF\"]",          // overlong form
        "[\"\xED\xA0\x80\"]",      // encoded surrogate
        "[\"\xF4\x90\x80\x80\"]",  // beyond U+10FFFF
        "[\"\xE2\x82\"]",          // truncated sequence
        "[\xFF",                   // broken JSON as well
        "NaN \xFF",                // the UTF-8 step runs before the word is met
        "\xFF\xFE[\0\"\0]\0"s,     // UTF-16 with its byte-order mark
    };
    for (const auto& input : cases) {
        try {
            contract::json::decode(input);
            ADD_FAILURE() << "decoded: " << input;
        } catch (const DecodeError& e) {
            // The exception type alone does not tell a UTF-8 failure from a syntax failure, so the
            // message has to name the encoding.
            EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected " << e.what() << " for " << input;
        }
    }
}

TEST(Decode, SyntaxMessageSaysWhere) {
    try {
        contract::json::decode("[1,\n  \xC3\xA4]");
        FAIL() << "decoded";
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2 column 3 (char 6)"), std::string::npos) << e.what();
    }
    try {
        std::string deep;
        // Each level takes two characters, so bracket number k, counted from 0, stands at offset
        // 2k. The loop writes MAX_DEPTH + 1 brackets, and the last, the first one too deep, is at
        // 2 * MAX_DEPTH.
        for (std::size_t i = 0; i <= contract::json::MAX_DEPTH; ++i) deep += "[ ";
        contract::json::decode(deep);
        FAIL() << "decoded";
    } catch (const DecodeError& e) {
        // Points at the bracket that goes one level too deep.
        EXPECT_NE(std::string(e.what()).find("(char " + std::to_string(2 * contract::json::MAX_DEPTH) + ")"),
                  std::string::npos)
            << e.what();
    }
    try {
        contract::json::decode("\xEF\xBB\xBF{}");
        FAIL() << "decoded";
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("line 1 column 1"), std::string::npos) << e.what();
    }
}

TEST(Decode, NonFiniteWords) {
    // A refused word is a UserError whose message is the word itself, apart from the DecodeError
    // of broken syntax. Whichever is met first from the left decides: in [NaNx] the word is
    // reported before the x is looked at.
    const Case refused[] = {
        {"NaN", "UserError NaN"},
        {"Infinity", "UserError Infinity"},
        {"-Infinity", "UserError -Infinity"},
        {"[1, NaN]", "UserError NaN"},
        {"{\"a\": {\"b\": [-Infinity]}}", "UserError -Infinity"},
        {"{\"a\": Infinity", "UserError Infinity"},  // met before the missing brace
        {"[NaNx]", "UserError NaN"},
        {"[x, NaN]", "DecodeError"},  // the syntax failure comes first
        // Inside strings they are ordinary text.
        {"\"NaN\"", "decoded"},
        {"{\"Infinity\": \"-Infinity\", \"NaN\": [\"NaN\"]}", "decoded"},
    };
    for (const auto& c : refused) EXPECT_EQ(outcome(c.input), c.expected) << "input: " << c.input;

    const Json accepted = contract::json::decode("[NaN, Infinity, -Infinity, \"NaN\"]", NonFinite::accept);
    ASSERT_EQ(accepted.size(), 4u);
    // NaN is unequal to itself, so it is tested with isnan and not by comparison.
    EXPECT_TRUE(accepted[0].is_number_float() && std::isnan(accepted[0].get<double>()));
    EXPECT_EQ(accepted[1].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(accepted[2].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(accepted[3], "NaN");
    // With words accepted, parsing goes on after NaN and then fails at the x, where refusal would
    // have stopped at the word.
    EXPECT_EQ(outcome("[NaN x]", NonFinite::accept), "DecodeError");
    EXPECT_EQ(outcome("{\"a\":-Infinity}", NonFinite::accept), "decoded");
}

TEST(Decode, Numbers) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct NumberCase {
        const char* input;
        Json::value_t type;
        double value;
    };
    // The written form picks the type: a number without fraction or exponent is an integer while
    // it fits 64 bits, and a double otherwise. So 1.0 stays a double, and 18446744073709551616,
    // one more than the largest unsigned value, becomes one. Too large a magnitude ends in
    // infinity and too small a one in zero, not in an error, even when the exponent itself has
    // more digits than an integer can hold.
    const NumberCase cases[] = {
        {"0", Json::value_t::number_integer, 0},
        {"-0", Json::value_t::number_integer, 0},
        {"42", Json::value_t::number_integer, 42},
        {"-42", Json::value_t::number_integer, -42},
        {"0.1", Json::value_t::number_float, 0.1},
        {"-0.0", Json::value_t::number_float, -0.0},
        {"1E2", Json::value_t::number_float, 100},
        {"1e-2", Json::value_t::number_float, 0.01},
        {"1.0", Json::value_t::number_float, 1},
        {"2.2250738585072011e-308", Json::value_t::number_float, 2.2250738585072011e-308},
        {"4.9e-324", Json::value_t::number_float, 4.9e-324},
        {"1.7976931348623157e308", Json::value_t::number_float, 1.7976931348623157e308},
        {"1.7976931348623159e308", Json::value_t::number_float, inf},
        {"1e400", Json::value_t::number_float, inf},
        {"-1e400", Json::value_t::number_float, -inf},
        {"1.5e+9999", Json::value_t::number_float, inf},
        {"0.4e006699999999999999999999999999999", Json::value_t::number_float, inf},
        {"1e-400", Json::value_t::number_float, 0},
        {"-1e-400", Json::value_t::number_float, -0.0},
        {"123e-10000000000000000000000", Json::value_t::number_float, 0},
        {"0.00000000000000000001e-400", Json::value_t::number_float, 0},
        {"18446744073709551616", Json::value_t::number_float, 18446744073709551616.0},
        {"-9223372036854775809", Json::value_t::number_float, -9223372036854775809.0},
    };
    for (const auto& c : cases) {
        const Json v = contract::json::decode(c.input);
        EXPECT_EQ(v.type(), c.type) << c.input;
        EXPECT_EQ(v.get<double>(), c.value) << c.input;
        // 0.0 and -0.0 compare equal, so the sign is checked separately: -0 is an integer and
        // loses it, while -0.0 and -1e-400 keep it.
        EXPECT_EQ(std::signbit(v.get<double>()), std::signbit(c.value)) << c.input;
    }
    // A number of 400 digits exceeds double range.
    EXPECT_EQ(contract::json::decode("1" + std::string(400, '0')).get<double>(), inf);
    EXPECT_EQ(contract::json::decode("-1" + std::string(400, '0') + ".5").get<double>(), -inf);

    // The two ends of the signed range must come back exactly; on the way through a double they
    // would be rounded.
    EXPECT_EQ(contract::json::decode("9223372036854775807").get<std::int64_t>(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(contract::json::decode("-9223372036854775808").get<std::int64_t>(),
              std::numeric_limits<std::int64_t>::min());
    // Above the signed maximum and up to 2^64 - 1 the value is stored as unsigned, not as a
    // double.
    const Json big = contract::json::decode("18446744073709551615");
    EXPECT_TRUE(big.is_number_unsigned());
    EXPECT_EQ(big.get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
}

TEST(Decode, StringsAndWhiteSpace) {
    using namespace std::string_literals;
    EXPECT_EQ(contract::json::decode(R"("a\"\\\/\b\f\n\r\tz")"), "a\"\\/\b\f\n\r\tz");
    // The three characters take two, three and four bytes in UTF-8. The last is a surrogate pair:
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    EXPECT_EQ(contract::json::decode(R"("\u00e9\u20AC\ud83d\ude00")"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The s suffix makes the expected text one NUL byte long; without it the comparison would be
    // with an empty string.
    EXPECT_EQ(contract::json::decode(R"("\u0000")"), "\0"s);
    // Byte 0x7F is no control character in JSON's sense and may stand unescaped.
    EXPECT_EQ(contract::json::decode("\"\xC3\xA4\xEF\xBB\xBF\x7F\""),
              "\xC3\xA4\xEF\xBB\xBF\x7F");  // a later BOM is text
    EXPECT_EQ(contract::json::decode(" \t\r\n[ 1 , { } , [ ] ]\n"), Json::parse("[1, {}, []]"));
    EXPECT_EQ(contract::json::decode("null"), Json(nullptr));
    EXPECT_EQ(contract::json::decode("true"), Json(true));
    EXPECT_EQ(contract::json::decode("\"\""), "");
}

// Strings are copied in runs up to the next quote, backslash or control character; every such
// byte is found at every position of runs of every length, in values and in names, as the
// reference parser finds it.
TEST(Decode, StringsAgreeWithTheReferenceParserAtEveryPosition) {
    // Valid escapes, two raw control characters, a bare quote that ends the string early, and a
    // two-byte character that must not stop the copying.
    const std::string stops[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\x01", "\x1f", "\"", "\xc3\xa4"};
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const std::string& stop : stops) {
                std::string inner(length, 'a');
                // Replaces a single letter, so length - 1 letters remain around the stop: `at` of
                // them before it and the rest after.
                inner.replace(at, 1, stop);
                // The array form adds a second string of `at` letters, empty when `at` is 0, so
                // that reading must also resume correctly after the first string has ended.
                for (const std::string& text :
                     {"[\"" + inner + "\",\"" + std::string(at, 'b') + "\"]", "{\"" + inner + "\":1}"}) {
                    // With exceptions turned off the reference parser returns a discarded value
                    // for bad input. It thus decides whether decoding has to succeed, and the
                    // table needs no expected results.
                    const Json reference = Json::parse(text, nullptr, false);
                    if (reference.is_discarded()) {
                        EXPECT_THROW(contract::json::decode(text), contract::json::DecodeError) << text;
                    } else {
                        EXPECT_EQ(contract::json::decode(text), reference) << text;
                    }
                }
            }
        }
    }
}

TEST(Decode, RepeatedMemberTakesLastValueAtFirstPlace) {
    Json v = contract::json::decode(R"({"id": "first", "name": "n", "id": "second"})");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v.begin().key(), "id");
    EXPECT_EQ(v["id"], "second");
    EXPECT_EQ(v.dump(), R"({"id":"second","name":"n"})");

    // A repeated member replaces the earlier value as a whole: the two objects are not merged, so
    // "c" is gone, and "a" still stands before "b".
    v = contract::json::decode(R"({"a": [1, 2], "b": 1, "a": {"c": 2}, "a": {"d": 3}})");
    EXPECT_EQ(v.dump(), R"({"a":{"d":3},"b":1})");

    // Large objects find repeats through their index; the outcome must not differ.
    std::string doc = "{";
    // The second round repeats all 40000 names with values 100000 higher, so k5 goes from 5 to
    // 100005. The member appended after the loops gives k7 a third value.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40000; ++i) {
            if (doc.size() > 1) doc += ',';
            doc += "\"k" + std::to_string(i) + "\":" + std::to_string(i + round * 100000);
        }
    }
    doc += ",\"k7\":\"last\"}";
    v = contract::json::decode(doc);
    ASSERT_EQ(v.size(), 40000u);
    int position = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++position) {
        // The position is compared with the name, which proves that the repeats moved no member
        // from its first place.
        ASSERT_EQ(it.key(), "k" + std::to_string(position));
        if (position != 7) {
            ASSERT_EQ(it.value(), position + 100000) << it.key();
        }
    }
    EXPECT_EQ(v["k7"], "last");
}

// Repeated names are found by a walk in small objects and through a keyed index in large ones; at
// every size around the switch and the index's growth, the outcome is the reference parser's.
TEST(Decode, RepeatedMembersAgreeWithTheReferenceParserAtEverySize) {
    std::uint32_t state = 7;
    // A small generator with a fixed start, so each run builds the same documents and a failure
    // can be repeated. The unsigned arithmetic wraps by definition.
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int names = 1; names <= 140; ++names) {
        std::string text = "{";
        std::uint32_t introduced = 0;
        for (int i = 0; i < names * 2; ++i) {
            // New names and repeats of earlier ones, mixed, until every name is there.
            const bool repeat = introduced == static_cast<std::uint32_t>(names) || (introduced > 0 && next() % 2 == 0);
            // A repeat picks one of the names 0 to introduced - 1; otherwise the next unused
            // number is taken and the count goes up.
            const std::uint32_t name = repeat ? next() % introduced : introduced++;
            // The value is the member's position in the text, which differs for each occurrence,
            // so the result shows which occurrence was kept.
            text += (i ? "," : "") + std::string("\"n") + std::to_string(name) + "\":" + std::to_string(i);
        }
        text += "}";
        // Comparing the dumped text covers the order of the members as well as their values.
        EXPECT_EQ(contract::json::decode(text).dump(), Json::parse(text).dump()) << names;
    }
}

// The document's view of a value, compared member by member and in order with a Json tree.
void expect_same(contract::json::Node node, const Json& value, const std::string& where) {
    // A fatal assertion leaves only the current call, so after a mismatch in one child the callers
    // still go on to its siblings. `where` carries the path for the message.
    ASSERT_TRUE(node) << where;
    ASSERT_EQ(node.size(), value.size()) << where;
    switch (value.type()) {
    case Json::value_t::null: EXPECT_TRUE(node.is_null()) << where; return;
    case Json::value_t::boolean: EXPECT_EQ(node.boolean(), value.get<bool>()) << where; return;
    case Json::value_t::number_integer: EXPECT_EQ(node.integer(), value.get<std::int64_t>()) << where; return;
    case Json::value_t::number_unsigned:
        EXPECT_EQ(node.unsigned_integer(), value.get<std::uint64_t>()) << where;
        return;
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        // A NaN on both sides counts as the same, which plain comparison would deny.
        EXPECT_TRUE(node.real() == d || (std::isnan(d) && std::isnan(node.real()))) << where;
        return;
    }
    case Json::value_t::string: EXPECT_EQ(node.text(), value.get<std::string>()) << where; return;
    case Json::value_t::array: {
        ASSERT_TRUE(node.is_array()) << where;
        std::size_t i = 0;
        for (const contract::json::Node element : node) {
            expect_same(element, value[i], where + "[" + std::to_string(i) + "]");
            ++i;
        }
        EXPECT_EQ(i, value.size()) << where;
        return;
    }
    case Json::value_t::object: {
        ASSERT_TRUE(node.is_object()) << where;
        auto member = value.begin();
        // Both iterators advance together, but only the node's end is tested. The size check at
        // the top is what keeps `member` from running past its own end.
        for (auto it = node.begin(); it != node.end(); ++it, ++member) {
            ASSERT_EQ(it.key(), member.key()) << where;
            expect_same(it.value(), member.value(), where + "." + member.key());
            // Looks the member up by name as well, since a walk and a look-up may find it by
            // different ways. Objects are therefore descended into twice per level, and the work
            // doubles with each nested object, so the texts should stay shallow.
            expect_same(node.member(it.key()), member.value(), where + "." + member.key());
        }
        EXPECT_TRUE(member == value.end()) << where;
        return;
    }
    default: FAIL() << where;
    }
}

TEST(Document, ReadsAsTheJsonTreeMadeFromIt) {
    // The names k0 to k39 recur over 100 members: k0 comes at 0, 40 and 80 and must end with the
    // value from 80, while k39 comes just twice. Each value holds an object with a repeated name
    // of its own, and "last" makes the 41st distinct member.
    std::string large = "{";
    for (int i = 0; i < 100; ++i)
        large += "\"k" + std::to_string(i % 40) + "\":[" + std::to_string(i) + ",{\"k\":1,\"k\":2}],";
    large += "\"last\":{}}";
    const std::string texts[] = {
        "null",
        "true",
        "false",
        "0",
        "-1",
        "18446744073709551615",
        "1e400",
        "-0.5",
        "\"\"",
        "\"a\\u00e9\\n\"",
        "[]",
        "{}",
        "[[],{},[{}]]",
        R"({"a":1,"b":[1,2,{"c":null}],"d":{"e":"f"}})",
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1,"x":[2]},"b":0,"a":{"y":1,"y":2,"z":3}})",
        R"([{"a":1,"a":1,"a":{"b":[],"b":{}}},{"c":2}])",
        large,
    };
    for (const std::string& text : texts) {
        const contract::json::Document document = contract::json::Document::parse(text, NonFinite::refuse);
        // Three routes have to agree: the tree made from the document equals the one from decode,
        // the nodes read like that tree, and a document built back from the tree equals the first.
        const Json tree = document.root().to_json();
        EXPECT_EQ(tree, contract::json::decode(text)) << text;
        expect_same(document.root(), tree, text);
        const contract::json::Document copy = contract::json::Document::of(tree);
        expect_same(copy.root(), tree, "of " + text);
        EXPECT_TRUE(contract::json::equal(document.root(), copy.root())) << text;
    }
}

// The listing judges a stored manifest without its iconData members: a dropped member is gone from
// walks, look-ups, sizes, comparisons and the Json tree, also when it came first or was repeated.
TEST(Document, DroppedMembersAreGoneEverywhere) {
    contract::json::Document document = contract::json::Document::parse(R"({"a":1,"b":{"a":2},"a":3,"c":[4]})");
    // This node is taken before anything is dropped; the checks below read through it, so they
    // also show that an existing node sees the change.
    const contract::json::Node root = document.root();
    document.drop_member(root, "a");
    // Of the three distinct names "a", "b" and "c" two are left. Both occurrences of "a" have
    // gone, and the "a" inside "b" stays, as dropping does not reach into nested objects.
    EXPECT_EQ(root.size(), 2u);
    EXPECT_FALSE(root.member("a"));
    EXPECT_EQ(root.begin().key(), "b");
    EXPECT_EQ(root.to_json().dump(), R"({"b":{"a":2},"c":[4]})");

    document.drop_member(root, "x");          // no such member
    document.drop_member(root.at("c"), "a");  // no object
    EXPECT_EQ(root.to_json().dump(), R"({"b":{"a":2},"c":[4]})");

    document.drop_member(root.at("b"), "a");
    EXPECT_EQ(root.at("b").size(), 0u);
    EXPECT_TRUE(root.at("b").begin() == root.at("b").end());
    // Equality looks neither at the order of the members nor at how a number is written: 4 and 4.0
    // are equal.
    EXPECT_TRUE(contract::json::equal(root, contract::json::Document::parse(R"({"c":[4.0],"b":{}})").root()));
    // The other document still has its "a", so a dropped member has to count as absent in
    // comparisons too.
    EXPECT_FALSE(contract::json::equal(root, contract::json::Document::parse(R"({"a":3,"b":{},"c":[4]})").root()));

    const contract::json::Document other = contract::json::Document::parse("{}");
    // A node must belong to the document it is dropped from; one from another document is refused
    // with an exception.
    EXPECT_THROW(document.drop_member(other.root(), "a"), std::invalid_argument);
}

TEST(Document, MissingMembersAndOtherShapes) {
    contract::json::Document document = contract::json::Document::parse(R"({"a":[1],"b":"x"})");
    const contract::json::Node root = document.root();
    // There are two ways to reach a member: member() answers a missing name with an empty node
    // that reads as null with size 0, while at() throws a ShapeError.
    EXPECT_FALSE(root.member("c"));
    EXPECT_TRUE(root.member("c").is_null());
    EXPECT_EQ(root.member("c").size(), 0u);
    EXPECT_THROW(root.at("c"), contract::errors::ShapeError);
    // Asking an array for a member gives the empty node too, and text() of something that is no
    // string gives an empty text, so a reader can probe a value before knowing its shape.
    EXPECT_FALSE(root.at("a").member("a"));
    EXPECT_EQ(root.at("b").text(), "x");
    EXPECT_EQ(root.at("a").text(), "");
    EXPECT_TRUE(root.at("b").begin() == root.at("b").end());
    // A scalar has size 1 although a walk over it visits nothing, so size() must not be used to
    // bound a walk without knowing the shape.
    EXPECT_EQ(root.at("b").size(), 1u);
    // The Json type can hold binary data, for which JSON text has no form, so building a document
    // from it is refused.
    EXPECT_THROW(contract::json::Document::of(Json::binary({1, 2})), contract::errors::ShapeError);

    // A document moved elsewhere keeps its nodes valid.
    contract::json::Document moved = std::move(document);
    // The node came from `document` before the move and is still read directly, not through
    // `moved`.
    EXPECT_EQ(root.at("b").text(), "x");
    EXPECT_EQ(moved.root().at("a").size(), 1u);
}

TEST(Decode, DepthLimit) {
    // The public suite has a file with 500 nested arrays that must decode, so the limit may not
    // fall below that.
    static_assert(contract::json::MAX_DEPTH >= 500);
    EXPECT_EQ(outcome(nested_arrays(500)), "decoded");
    EXPECT_EQ(outcome(nested_arrays(contract::json::MAX_DEPTH)), "decoded");
    EXPECT_EQ(outcome(nested_objects(contract::json::MAX_DEPTH)), "decoded");
    EXPECT_EQ(outcome(nested_arrays(contract::json::MAX_DEPTH + 1)), "DecodeError");
    EXPECT_EQ(outcome(nested_objects(contract::json::MAX_DEPTH + 1)), "DecodeError");
    // The inner arrays alone are just within the limit; the array around them makes one level too
    // many.
    EXPECT_EQ(outcome("[" + nested_arrays(contract::json::MAX_DEPTH) + ",1]"), "DecodeError");
    // Input this deep must end in an ordinary error; a parser that recursed without a limit would
    // run out of stack.
    EXPECT_EQ(outcome(std::string(1'000'000, '[')), "DecodeError");
    std::string open_objects;
    // Objects and arrays take turns here, so a limit that counted each kind separately would be
    // noticed.
    for (int i = 0; i < 200'000; ++i) open_objects += "{\"\":[";
    EXPECT_EQ(outcome(open_objects), "DecodeError");

    const Json deep = contract::json::decode(nested_arrays(contract::json::MAX_DEPTH));
    const Json* inner = &deep;
    std::size_t depth = 0;
    while (inner->is_array() && !inner->empty()) {
        inner = &(*inner)[0];
        ++depth;
    }
    // The loop stops at the innermost array, which is empty, without counting it, hence the + 1:
    // [[[]]] takes two steps down and has three levels.
    EXPECT_EQ(depth + 1, contract::json::MAX_DEPTH);
}

// --- The public JSON parser test suite -------------------------------------------------------

struct CorpusFile {
    std::string name;
    std::string bytes;
};

// The suite marks its files by the first letter: y must be accepted, n must be refused, and i is
// left to the parser.
std::vector<CorpusFile> corpus(char prefix) {
    std::vector<CorpusFile> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(test_support::corpora_dir() / "json-test-suite" / "test_parsing")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 2 && name[0] == prefix && name[1] == '_') {
            files.push_back({name, test_support::read_file(entry.path())});
        }
    }
    // A directory is listed in no fixed order, so sorting keeps the failure output the same from
    // run to run.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

TEST(JsonTestSuite, EveryValidFileDecodesAsTheReferenceParserReadsIt) {
    const auto files = corpus('y');
    // Without this lower bound a missing or half-filled folder would leave the loop with little or
    // nothing to check, and the test would pass.
    ASSERT_GT(files.size(), 90u);
    for (const auto& f : files) {
        Json value;
        try {
            value = contract::json::decode(f.bytes);
        } catch (const std::exception& e) {
            ADD_FAILURE() << f.name << ": " << e.what();
            continue;
        }
        const Json reference = Json::parse(f.bytes, nullptr, false);
        // When the reference parser refuses a file there is no value to compare with; it is then
        // enough that decoding succeeded.
        if (!reference.is_discarded()) {
            EXPECT_EQ(value, reference) << f.name;
        }
    }
}

TEST(JsonTestSuite, EveryInvalidFileIsRefused) {
    // These three files consist of words that the decoder recognises and refuses by name, so they
    // end in a UserError where the others end in a DecodeError.
    const std::map<std::string, std::string> words = {
        {"n_number_NaN.json", "UserError NaN"},
        {"n_number_infinity.json", "UserError Infinity"},
        {"n_number_minus_infinity.json", "UserError -Infinity"},
    };
    const auto files = corpus('n');
    ASSERT_GT(files.size(), 180u);
    for (const auto& f : files) {
        const auto word = words.find(f.name);
        EXPECT_EQ(outcome(f.bytes), word == words.end() ? "DecodeError" : word->second) << f.name;
    }
}

TEST(JsonTestSuite, ImplementationDefinedFilesEndInADefinedResult) {
    // Invalid UTF-8, UTF-16, a leading byte-order mark and escapes that leave a lone surrogate.
    const std::set<std::string> refused = {
        "i_object_key_lone_2nd_surrogate.json",
        "i_string_1st_surrogate_but_2nd_missing.json",
        "i_string_1st_valid_surrogate_2nd_invalid.json",
        "i_string_UTF-16LE_with_BOM.json",
        "i_string_UTF-8_invalid_sequence.json",
        "i_string_UTF8_surrogate_U+D800.json",
        "i_string_incomplete_surrogate_and_escape_valid.json",
        "i_string_incomplete_surrogate_pair.json",
        "i_string_incomplete_surrogates_escape_valid.json",
        "i_string_invalid_lonely_surrogate.json",
        "i_string_invalid_surrogate.json",
        "i_string_invalid_utf-8.json",
        "i_string_inverted_surrogates_U+1D11E.json",
        "i_string_iso_latin_1.json",
        "i_string_lone_second_surrogate.json",
        "i_string_lone_utf8_continuation_byte.json",
        "i_string_not_in_unicode_range.json",
        "i_string_overlong_sequence_2_bytes.json",
        "i_string_overlong_sequence_6_bytes.json",
        "i_string_overlong_sequence_6_bytes_null.json",
        "i_string_truncated-utf-8.json",
        "i_string_utf16BE_no_BOM.json",
        "i_string_utf16LE_no_BOM.json",
        "i_structure_UTF-8_BOM_empty_object.json",
    };
    const auto files = corpus('i');
    ASSERT_GT(files.size(), 30u);
    for (const auto& f : files) {
        const std::string result = outcome(f.bytes);
        // The encoding test stands beside the list, so a file that is not UTF-8 is expected to
        // fail even if its name is not listed.
        if (refused.count(f.name) || !contract::text::is_utf8(f.bytes)) {
            EXPECT_EQ(result, "DecodeError") << f.name;
        } else {
            EXPECT_EQ(result, "decoded") << f.name;
        }
    }
}

TEST(JsonTestSuite, OutOfRangeNumbersAndDeepNesting) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Integers beyond 64 bits become the nearest double, overflow becomes an infinity with the
    // number's sign, and underflow becomes zero.
    const std::map<std::string, double> numbers = {
        {"i_number_double_huge_neg_exp.json", 0.0},
        {"i_number_huge_exp.json", inf},
        {"i_number_neg_int_huge_exp.json", -inf},
        {"i_number_pos_double_huge_exp.json", inf},
        {"i_number_real_neg_overflow.json", -inf},
        {"i_number_real_pos_overflow.json", inf},
        {"i_number_real_underflow.json", 0.0},
        {"i_number_too_big_neg_int.json", -123123123123123123123123123123.0},
        {"i_number_too_big_pos_int.json", 100000000000000000000.0},
        {"i_number_very_big_negative_int.json", -237462374673276894279832749832423479823246327846.0},
    };
    const auto dir = test_support::corpora_dir() / "json-test-suite" / "test_parsing";
    for (const auto& [name, expected] : numbers) {
        const Json v = contract::json::decode(test_support::read_file(dir / name));
        // Each of these files wraps its number in an array of one element.
        ASSERT_TRUE(v.is_array() && v.size() == 1) << name;
        EXPECT_TRUE(v[0].is_number_float()) << name;
        EXPECT_EQ(v[0].get<double>(), expected) << name;
    }
    EXPECT_NO_THROW(contract::json::decode(test_support::read_file(dir / "i_structure_500_nested_arrays.json")));
}

// Member names that a package may use (KEY) chosen so that std::hash puts them all into one
// bucket of a table sized for them: the comparison of objects whose members come in another
// order must not walk that bucket for every member.
TEST(Equality, NamesThatCollideUnderStdHashStayLinear) {
    constexpr std::size_t count = 1500;
    std::unordered_map<std::string_view, int> plain;
    plain.reserve(count);
    // Read after reserve, because the names are chosen for exactly this number of buckets; a later
    // rehash would spread them again.
    const std::size_t buckets = plain.bucket_count();
    std::vector<std::string> names;
    // The fixed seed makes each run with the same standard library find the same names.
    std::mt19937_64 random(7);
    while (names.size() < count) {
        std::string name = "k" + std::to_string(random());
        // About one candidate in `buckets` passes. With at least 1500 buckets, finding 1500 names
        // takes more than two million tries on average.
        if (std::hash<std::string_view>{}(name) % buckets == 0) names.push_back(std::move(name));
    }
    for (const std::string& name : names) plain.emplace(name, 0);
    // Makes sure the attack on the plain table works at all; otherwise the short buckets measured
    // below would prove nothing about the keyed index.
    ASSERT_EQ(plain.bucket_size(plain.bucket(names[0])), count) << "the names do not collide";

    // The work of a lookup is the length of its bucket.
    contract::json::detail::MemberIndex<int> index;
    index.reserve(count);
    for (const std::string& name : names) index.emplace(name, 0);
    std::size_t longest = 0;
    for (std::size_t b = 0; b < index.bucket_count(); ++b) longest = std::max(longest, index.bucket_size(b));
    // If the index hashed like the plain table, the longest bucket could hold all 1500 names; the
    // bound leaves room for chance collisions.
    EXPECT_LE(longest, 12u);

    // The same members are added in opposite orders, so comparing by position would fail and each
    // member has to be looked up by name.
    contract::json::Json forward = contract::json::Json::object(), backward = contract::json::Json::object();
    for (std::size_t i = 0; i < count; ++i) forward[names[i]] = i;
    // The decrement sits in the condition, so the unsigned counter runs from 1499 down to 0 and
    // the loop ends before a wrapped value is used.
    for (std::size_t i = count; i-- > 0;) backward[names[i]] = i;
    EXPECT_TRUE(contract::json::equal(forward, backward));
    // One changed value out of 1500, at index 750, is enough to make the objects unequal, so the
    // comparison cannot stop at the names.
    backward[names[count / 2]] = -1;
    EXPECT_FALSE(contract::json::equal(forward, backward));
}

}  // namespace
