// The catalog page reader on the largest page the client reads (500000 bytes) in shapes that make
// tokenizers slow: deep nesting, a tag with a great many attributes, attributes that never end,
// references of every kind one after another, runs of '<', and comments and scripts that never
// close.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "packer/publishing/catalog.h"
#include "packer/publishing/catalog_form.h"

namespace {

namespace pub = packer::publishing;

// `unit` repeated until the page holds MAX_ANSWER_BYTES bytes, with `head` before it.
std::string page_of(const std::string& head, const std::string& unit) {
    // The head must fit into MAX_ANSWER_BYTES, or the subtraction for the padding wraps around,
    // and the unit must not be empty, or the loop never ends. With "<input" (6 bytes) and " a=b"
    // (4 bytes), 124998 units bring a 500000-byte page to 499998 bytes, and two spaces fill the
    // rest.
    std::string page = head;
    while (page.size() + unit.size() <= pub::MAX_ANSWER_BYTES) page += unit;
    // Padding with spaces, not with a cut unit, gives all shapes the same size without adding a
    // broken fragment at the end.
    page.append(pub::MAX_ANSWER_BYTES - page.size(), ' ');
    return page;
}

// The page is made once, before the loop, so only parsing is timed. Each iteration needs a new
// parser because feed leaves its results in the object.
void read_page(benchmark::State& state, const std::function<std::string()>& make) {
    const std::string page = make();
    for (auto _ : state) {
        pub::FormParser parser("https://katalog.example");
        parser.feed(page);
        // Keeps the compiler from dropping the parse, whose result is not used otherwise.
        benchmark::DoNotOptimize(parser.pieces.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The registrations below only store their lambdas; this string is read when a benchmark runs,
// after static initialisation is over.
const std::string HEX(64, 'a');

}  // namespace

// Nothing is closed, so each 20-byte unit goes two elements deeper: 25000 units leave 50000
// elements open.
BENCHMARK_CAPTURE(read_page, nested_tags, [] {
    return page_of("", "<div class=x><span>t");
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_page, typical_form, [] {
    return page_of("<!doctype html><title>Registrierung</title>",
                   "<p class=\"f\"><label for=e>E-Mail &amp; Name</label><input id=e name=email value=\"\">"
                   "<input type=hidden name=csrf value=\"t&#x41;k\"><a href=\"/manage/" +
                       HEX + "\">x</a></p>\n");
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_page, one_tag_many_attributes, [] {
    return page_of("<input", " a=b");
})->Unit(benchmark::kMillisecond);
// Every value after the first is a duplicate, which costs time if each new name is compared with
// all earlier ones.
BENCHMARK_CAPTURE(read_page, repeated_attribute, [] {
    return page_of("<input name=csrf", " value=x");
})->Unit(benchmark::kMillisecond);
// The page holds no '>', so the first tag is still open at the end. A quote is closed only by the
// same kind of quote in the next unit.
BENCHMARK_CAPTURE(read_page, unterminated_attributes, [] {
    return page_of("", "<a b=\"c <d e='f ");
})->Unit(benchmark::kMillisecond);
// Mixes named and numeric references with and without the semicolon, one of the longest names, and
// a bare ampersand.
BENCHMARK_CAPTURE(read_page, references, [] {
    return page_of("", "&amp;&ampx&#x41;&#65&CounterClockwiseContourIntegral;&");
})->Unit(benchmark::kMillisecond);
// The name lacks its last letter, so a lookup matches a long prefix before it can fail.
BENCHMARK_CAPTURE(read_page, references_almost_names, [] {
    return page_of("", "&CounterClockwiseContourIntegra");
})->Unit(benchmark::kMillisecond);
// The value's quote never closes. Under the HTML rules "&notin=" stays text inside an attribute,
// although "&not" alone is a known reference.
BENCHMARK_CAPTURE(read_page, references_in_attributes, [] {
    return page_of("<input value=\"", "&amp&notin=&#x1F600;");
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_page, ampersands, [] { return page_of("", "&"); })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_page, less_than_runs, [] { return page_of("", "<"); })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_page, end_tag_openers, [] { return page_of("", "</"); })->Unit(benchmark::kMillisecond);
// Dashes and "<!--" keep starting what could be the end of the comment, but no '>' ever follows.
BENCHMARK_CAPTURE(read_page, unclosed_comment, [] {
    return page_of("<!--", "-<!--!-");
})->Unit(benchmark::kMillisecond);
// Each unit opens an escaped script inside the script and then stops one letter short of the end
// tag's name.
BENCHMARK_CAPTURE(read_page, unclosed_script, [] {
    return page_of("<script>", "<!--<script></scrip");
})->Unit(benchmark::kMillisecond);
// "</titl" is one letter short, while "</title " has the right name but never gets its '>'.
BENCHMARK_CAPTURE(read_page, title_with_near_end_tags, [] {
    return page_of("<title>", "</titl</title ");
})->Unit(benchmark::kMillisecond);
// By the HTML rules "<?p>", "<!x>" and "</3>" all become comments, so the tokenizer changes state
// every few bytes.
BENCHMARK_CAPTURE(read_page, doctypes_and_bogus_comments, [] {
    return page_of("", "<!DOCTYPE x><?p><!x></3>");
})->Unit(benchmark::kMillisecond);
