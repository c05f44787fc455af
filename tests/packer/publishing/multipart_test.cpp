/*
 * Compares the form body made by pub::multipart byte for byte with one written out by hand, and
 * checks the form and freshness of its boundary. The packages are put together in memory, and each
 * expected body borrows the boundary from the result, because it changes on every call.
 */
#include "packer/publishing/multipart.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "packer/packing/core.h"

namespace {

namespace pub = packer::publishing;

// The body is given directly, so the path needn't name an existing file, and the manifest holds
// nothing but the id.
pub::Package package(const packer::packing::core::Kind& kind, const std::string& id, const std::string& body) {
    return pub::Package{"/x/" + id, kind, pub::Json{{"id", id}}, body};
}

TEST(Multipart, BodyByteForByte) {
    // The explicit length of 10 keeps the zero byte and what follows it. The line break and the
    // two dashes inside look like the start of a delimiter but must pass through unchanged.
    const std::string zip("PK\x03\x04\r\n--\x00\xff", 10);
    const pub::MultipartBody m =
        pub::multipart({{"minimum", "0.1.216"}}, package(packer::packing::core::WIDGET, "demo.widgets", zip));
    const std::string& b = m.boundary;
    const std::string expected = "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"minimum\"\r\n" + "\r\n" +
                                 "0.1.216\r\n" + "--" + b + "\r\n" +
                                 "Content-Disposition: form-data; name=\"package\"; filename=\"demo.widgets.wg\"\r\n" +
                                 "Content-Type: application/zip\r\n" + "\r\n" + zip + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(m.body, expected);
}

// The fields b, a, text would come out in another order if they were sorted. An empty value still
// gets its own line, and the quotes and line break inside a value are not escaped, so two line
// breaks follow the last field.
TEST(Multipart, FieldsInOrderWrittenAsTheyAreAndToolExtension) {
    const pub::MultipartBody m = pub::multipart({{"b", "zwei"}, {"a", ""}, {"text", "Grüße \"x\"\r\n"}},
                                                package(packer::packing::core::TOOL, "demo.tools", "Z"));
    const std::string& b = m.boundary;
    const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nzwei\r\n" + "--" +
                                 b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n" + "--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\nGrüße \"x\"\r\n\r\n" + "--" +
                                 b + "\r\nContent-Disposition: form-data; name=\"package\"; " +
                                 "filename=\"demo.tools.tp\"\r\nContent-Type: application/zip\r\n\r\nZ\r\n--" + b +
                                 "--\r\n";
    EXPECT_EQ(m.body, expected);
}

TEST(Multipart, NewVersion4BoundaryEveryTime) {
    std::set<std::string> seen;
    // The digits add up to 12 + 1 + 3 + 1 + 15 = 32, a UUID without dashes: the 4 marks its
    // version and one of 8, 9, a or b its variant.
    const std::regex shape("studio-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    for (int i = 0; i < 50; ++i) {
        const std::string b = pub::multipart({}, package(packer::packing::core::WIDGET, "demo.widgets", "")).boundary;
        EXPECT_TRUE(std::regex_match(b, shape)) << b;
        seen.insert(b);
    }
    // A set drops duplicates, so 50 entries mean that no boundary came twice.
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
