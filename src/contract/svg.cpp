#include "contract/svg.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "contract/errors.h"
#include "contract/svg_values.h"
#include "contract/widget_packages.h"

namespace contract::images {

namespace {

using svg_values::Value;
using widget_packages::MAX_ICON_BYTES;

[[noreturn]] void fail(const char* sentence) { throw errors::UserError(sentence); }

// Expat reads the XML: namespaces, references, line ends and attribute values. What the program
// keeps in front of it: the raw-byte test, which rules out declarations, comments, CDATA sections
// and processing instructions (so no DTD and no entity but the five predefined ones can exist),
// and the UTF-8 check. Behind it: the writer, the rules and the nesting bound.

[[noreturn]] void invalid() { fail("SVG-Icon ist ungültig."); }

// Between a namespace and a local name in expat's names: no XML character, so in no name or URI.
constexpr char SEPARATOR = '\x01';

// The allowed spelling of `name` among `names`, or nullptr.
template <std::size_t N>
const std::string_view* find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? nullptr : &*found;
}

// Names beyond expat's. Expat judges a name by the character classes of XML 1.0's fourth edition
// and allows no character above U+FFFF in one; the contract judges by the fifth edition, whose
// classes hold every character of the fourth and many more. So before expat reads the document,
// each non-ASCII character that stands in a name and that the fifth edition allows there is written
// as two CJK ideographs, which both editions allow anywhere in a name: the first for its upper
// bits, the second for its lower ten. Every non-ASCII character of a name is replaced this way, so
// two names stay equal exactly when they were; no name reaches the output, and no allowed name is
// non-ASCII. A character not allowed where it stands is left for expat to refuse.

bool is_name_start(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
    if (c < 0x80) return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    return is_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

constexpr char32_t IDEOGRAPHS = 0x4E00;  // U+4E00 to U+51FF are used (no name character is above U+EFFFF)

// The document with its names widened. In a tag outside quotes, a non-ASCII character starts a
// name after anything but a name character (a colon starts the local part). Only a well-formed
// document is followed exactly, and in one every such character is in a name; in any other only
// name characters change into name characters, so expat still refuses it.
std::string widen_names(std::string_view body) {
    std::string out;
    out.reserve(body.size() + 64);
    bool in_tag = false;
    char quote = 0;
    bool after_name_char = false;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < body.size();) {
        const char c = body[at];
        if (static_cast<unsigned char>(c) < 0x80 || !in_tag || quote != 0) {
            if (!in_tag) {
                in_tag = c == '<';
            } else if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                in_tag = false;
            }
            after_name_char = c != ':' && is_name_char(static_cast<unsigned char>(c));
            ++at;
            continue;
        }
        const std::size_t from = at;
        char32_t cp = 0;
        if (!text::next_code_point(body, at, cp)) invalid();
        after_name_char = after_name_char ? is_name_char(cp) : is_name_start(cp);
        if (!after_name_char) continue;
        out.append(body.substr(copied, from - copied));
        text::append_utf8(out, IDEOGRAPHS + (cp >> 10));
        text::append_utf8(out, IDEOGRAPHS + (cp & 0x3FF));
        copied = at;
    }
    out.append(body.substr(copied));
    return out;
}

// The rules in the order they are checked: the root first, then element by element in start-tag
// order its name, its text (with its children's tails) and its attributes.
enum Rule : std::size_t { ROOT_RULE, NAME_RULE, TEXT_RULE, ATTRIBUTE_RULE, RULES };

const char* rule_sentence(std::size_t rule) {
    switch (rule) {
    case ROOT_RULE: return "Icon muss ein SVG-Wurzelelement besitzen.";
    case NAME_RULE: return "SVG-Icon enthält nicht unterstützte Elemente.";
    case TEXT_RULE: return "SVG-Icon darf keinen eingebetteten Text enthalten.";
    default: return "SVG-Icon enthält nicht unterstützte Attribute oder Referenzen.";
    }
}

// An expat name: the namespace (empty when there is none) and the local name.
std::pair<std::string_view, std::string_view> split_name(const XML_Char* name) {
    const std::string_view whole(name);
    const std::size_t separator = whole.find(SEPARATOR);
    if (separator == std::string_view::npos) return {{}, whole};
    return {whole.substr(0, separator), whole.substr(separator + 1)};
}

// Whether text holds only white space; it is checked UTF-8.
bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b != ' ' && b != '\n' && b != '\t' && b != '\r') return false;
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (!text::next_code_point(text, i, cp) || !text::is_white_space(cp)) return false;
    }
    return true;
}

// Receives expat's events: remembers the first failing rule and writes the output, the parsed
// tree in document order. A well-formedness error anywhere outranks every rule, so rules are
// reported only once expat has read the whole document.
class SvgWriter {
public:
    explicit SvgWriter(std::size_t size) { out_.reserve(size + 64); }

    void start(const XML_Char* name, const XML_Char** attributes) {
        const auto [uri, local] = split_name(name);
        const std::size_t index = count_++;
        const std::string_view* tag = find_name(SVG_TAGS, local);
        const bool svg_namespace = uri == SVG_NS;
        if (index == 0 && !(svg_namespace && local == "svg")) note(index, ROOT_RULE);
        if (!svg_namespace || !tag) note(index, NAME_RULE);
        close_start_tag();
        out_ += '<';
        if (tag) out_ += *tag;
        if (index == 0) {
            out_ += " xmlns=\"";
            out_ += SVG_NS;
            out_ += '"';
        }
        // Expat passes no namespace declaration among the attributes.
        for (; *attributes != nullptr; attributes += 2) attribute(index, attributes[0], attributes[1]);
        start_tag_open_ = true;
        open_.push_back({index, tag ? *tag : std::string_view(), local != "title"});
    }

    void end() {
        if (start_tag_open_) {
            out_ += " />";
            start_tag_open_ = false;
        } else {
            out_ += "</";
            out_ += open_.back().tag;
            out_ += '>';
        }
        open_.pop_back();
    }

    // Character data, line ends already made line feeds; written out escaped. Expat hands it over
    // in small pieces (a line end is one), so the walk stays in this loop rather than a search per
    // piece.
    void text(std::string_view data) {
        close_start_tag();
        std::size_t run = 0;  // start of the bytes written as they stand
        for (std::size_t at = 0; at < data.size(); ++at) {
            const char c = data[at];
            if (c != '&' && c != '<' && c != '>') continue;
            out_.append(data.substr(run, at - run));
            out_ += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
            run = at + 1;
        }
        out_.append(data.substr(run));
        if (open_.back().text_checked && !is_blank(data)) note(open_.back().index, TEXT_RULE);
    }

    std::size_t depth() const { return open_.size(); }

    std::string result() {
        if (first_failure_ != NONE) fail(rule_sentence(first_failure_ % RULES));
        return std::move(out_);
    }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    struct OpenElement {
        std::size_t index;     // in start-tag order
        std::string_view tag;  // the output name; empty when the name is not allowed
        bool text_checked;     // text inside a title is allowed
    };

    std::string out_;
    std::size_t first_failure_ = NONE;  // index * RULES + rule
    std::size_t count_ = 0;
    bool start_tag_open_ = false;  // written without its closing ">" or " />"
    std::vector<OpenElement> open_;

    void note(std::size_t index, Rule rule) { first_failure_ = std::min(first_failure_, index * RULES + rule); }

    void close_start_tag() {
        if (start_tag_open_) out_ += '>';
        start_tag_open_ = false;
    }

    // Values come normalised from expat: literal white space as spaces, references resolved.
    void attribute(std::size_t index, const XML_Char* name, const XML_Char* raw) {
        const auto [uri, local] = split_name(name);
        const std::string_view value(raw);
        const std::string_view* known = uri.empty() ? find_name(SVG_ATTRIBUTES, local) : nullptr;
        const Value judged = known ? svg_values::judge_value(value) : Value::refused;
        if (judged == Value::refused) {
            note(index, ATTRIBUTE_RULE);
            return;
        }
        out_.append(" ").append(*known).append("=\"");
        if (judged == Value::plain) {
            out_.append(value);
        } else {
            svg_values::append_attribute_escaped(out_, value);
        }
        out_.append("\"");
    }
};

// Why expat was stopped before the end.
enum class Stop { none, too_deep, declaration };

// The thread's expat parser, reset for a new document. Kept from call to call because a new one
// allocates its buffers afresh for each image; the reset also clears the handlers, and the next
// parse draws a new hash salt.
XML_Parser reset_parser() {
    thread_local const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> kept(
        XML_ParserCreateNS("UTF-8", SEPARATOR), &XML_ParserFree);
    if (!kept || !XML_ParserReset(kept.get(), "UTF-8")) throw std::bad_alloc();
    return kept.get();
}

// Expat over one document. Expat is C: no exception may unwind through it, so running out of
// memory in a handler is carried across and raised again unchanged.
class ExpatReader {
public:
    explicit ExpatReader(std::size_t size) : parser_(reset_parser()), writer_(size) {
        XML_Parser p = parser_;
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, &on_start, &on_end);
        XML_SetCharacterDataHandler(p, &on_text);
        // Unreachable behind the raw-byte test; should a declaration get through, it is refused
        // before expat acts on it. Parameter entities and external entities stay off (the default),
        // and the hash salt is expat's own random one.
        XML_SetStartDoctypeDeclHandler(p, &on_doctype);
        XML_SetEntityDeclHandler(p, &on_entity);
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    std::string run(std::string_view document) {
        const XML_Status status = XML_Parse(parser_, document.data(), static_cast<int>(document.size()), XML_TRUE);
        if (pending_) std::rethrow_exception(pending_);
        if (stop_ == Stop::too_deep) {
            throw NestingError("SVG elements nested deeper than " + std::to_string(MAX_SVG_DEPTH) + " levels");
        }
        if (stop_ == Stop::declaration) fail("SVG-Icon ist leer, zu groß oder enthält aktive XML-Deklarationen.");
        if (status != XML_STATUS_OK) invalid();  // expat's own message is not for the user
        return writer_.result();
    }

private:
    XML_Parser parser_;
    SvgWriter writer_;
    Stop stop_ = Stop::none;
    std::exception_ptr pending_;

    void stop(Stop why) {
        if (stop_ == Stop::none && !pending_) XML_StopParser(parser_, XML_FALSE);
        if (stop_ == Stop::none) stop_ = why;
    }

    // Runs a handler unless expat has been told to stop: it may deliver a few more events.
    template <typename F>
    static void handle(void* data, F&& f) {
        auto& self = *static_cast<ExpatReader*>(data);
        if (self.stop_ != Stop::none || self.pending_) return;
        try {
            f(self);
        } catch (const std::bad_alloc&) {
            self.pending_ = std::current_exception();
            XML_StopParser(self.parser_, XML_FALSE);
        }
    }

    static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
        handle(data, [&](ExpatReader& self) {
            if (self.writer_.depth() >= MAX_SVG_DEPTH) return self.stop(Stop::too_deep);
            self.writer_.start(name, attributes);
        });
    }
    static void on_end(void* data, const XML_Char*) {
        handle(data, [](ExpatReader& self) { self.writer_.end(); });
    }
    static void on_text(void* data, const XML_Char* text, int size) {
        handle(data, [&](ExpatReader& self) { self.writer_.text({text, static_cast<std::size_t>(size)}); });
    }
    static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        handle(data, [](ExpatReader& self) { self.stop(Stop::declaration); });
    }
    static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
        handle(data, [](ExpatReader& self) { self.stop(Stop::declaration); });
    }
};

// Whether "<!" or "<?" occurs anywhere.
bool declares(std::string_view body) {
    for (std::size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
        if (at + 1 < body.size() && (body[at + 1] == '!' || body[at + 1] == '?')) return true;
    }
    return false;
}

// Whether any byte is outside ASCII.
bool has_non_ascii(std::string_view body) {
    return std::any_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string sanitize_svg(std::string_view body) {
    if (body.empty() || body.size() > MAX_ICON_BYTES || declares(body)) {
        fail("SVG-Icon ist leer, zu groß oder enthält aktive XML-Deklarationen.");
    }
    // Only UTF-8 is read: another encoding could hide "<!" from the test above.
    if (!text::is_utf8(body) || body.find('\0') != std::string_view::npos) {
        fail("SVG-Icon ist ungültig.");
    }
    if (has_non_ascii(body)) return ExpatReader(body.size()).run(widen_names(body));
    return ExpatReader(body.size()).run(body);
}

}  // namespace contract::images
