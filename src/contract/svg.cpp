#include "contract/svg.h"

#include <algorithm>
#include <array>
#include <span>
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

// A strict XML 1.0 reader with namespaces, made for what can reach it: the raw-byte test has ruled
// out declarations, comments, CDATA sections and processing instructions, and the input is checked
// UTF-8 without NUL. So a document is white space, one element tree, white space; anything else is
// a well-formedness error. Names and values are judged on the UTF-8 bytes in place.

constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XMLNS_NS = "http://www.w3.org/2000/xmlns/";

[[noreturn]] void invalid() { fail("SVG-Icon ist ungültig."); }

// One code point of text already checked as UTF-8.
char32_t decode(std::string_view s, std::size_t& i) {
    char32_t cp = 0;
    if (!text::next_code_point(s, i, cp)) invalid();
    return cp;
}

// The allowed spelling of `name` among `names`, or nullptr.
template <std::size_t N>
const std::string_view* find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? nullptr : &*found;
}

// XML's Char: what a document and its character references may hold.
bool is_xml_char(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// XML's S.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

// Per ASCII byte: 1 for a name start character, 2 for any other name character.
const std::array<unsigned char, 0x80> NAME_ASCII = [] {
    std::array<unsigned char, 0x80> table{};
    for (char32_t c = 0; c < 0x80; ++c) table[c] = is_name_start(c) ? 1 : is_name_char(c) ? 2 : 0;
    return table;
}();

// Bytes that an attribute value or text takes over as they stand: printable ASCII but the
// delimiters, references and the bracket of "]]>".
const std::array<bool, 256> PLAIN_VALUE = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x7F; ++c) table[c] = c != '"' && c != '\'' && c != '<' && c != '&';
    return table;
}();
const std::array<bool, 256> PLAIN_TEXT = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x7F; ++c) table[c] = c != '<' && c != '&' && c != '>' && c != ']';
    table['\n'] = true;
    table['\t'] = true;
    return table;
}();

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

// Parses the whole document before any rule is reported, since a well-formedness error anywhere
// outranks every rule; meanwhile remembers the first failing rule and writes the output, which is
// the parsed tree in document order. Built without recursion; the nesting bound keeps it small.
class SvgReader {
public:
    explicit SvgReader(std::string_view input) : in_(input) { out_.reserve(input.size() + 64); }

    std::string run() {
        if (in_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte-order mark is no content
        skip_space();
        if (at_ >= in_.size() || in_[at_] != '<') invalid();
        start_tag();
        while (!open_.empty()) {
            if (at_ >= in_.size()) invalid();
            if (in_[at_] != '<') {
                text();
            } else if (at_ + 1 < in_.size() && in_[at_ + 1] == '/') {
                end_tag();
            } else {
                start_tag();
            }
        }
        skip_space();
        if (at_ != in_.size()) invalid();
        if (first_failure_ != NONE) fail(rule_sentence(first_failure_ % RULES));
        return std::move(out_);
    }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    struct Attribute {
        std::string_view qname;
        std::size_t colon;  // npos when the name has no prefix
        std::string value;  // normalised, references resolved
        std::string_view uri;
    };

    struct Binding {
        std::string_view prefix;  // empty for the default namespace
        std::string uri;          // empty undeclares the default namespace
    };

    struct OpenElement {
        std::size_t index;       // in start-tag order
        std::string_view qname;  // as written, for the end tag
        std::string_view tag;    // the output name; empty when the name is not allowed
        bool text_checked;       // text inside a title is allowed
        std::size_t scope;       // bindings_ size before this element's declarations
    };

    std::string_view in_;
    std::size_t at_ = 0;
    std::string out_;
    std::size_t first_failure_ = NONE;  // index * RULES + rule
    std::size_t count_ = 0;
    bool start_tag_open_ = false;  // written without its closing ">" or " />"
    std::vector<OpenElement> open_;
    std::vector<Binding> bindings_;
    std::vector<Attribute> attributes_;  // of the current start tag; kept for their buffers
    std::size_t attribute_count_ = 0;

    void note(std::size_t index, Rule rule) { first_failure_ = std::min(first_failure_, index * RULES + rule); }

    void close_start_tag() {
        if (start_tag_open_) out_ += '>';
        start_tag_open_ = false;
    }

    bool skip_space() {
        const std::size_t from = at_;
        while (at_ < in_.size() && is_xml_space(in_[at_])) ++at_;
        return at_ != from;
    }

    void expect(char c) {
        if (at_ >= in_.size() || in_[at_] != c) invalid();
        ++at_;
    }

    std::string_view name() {
        const std::size_t from = at_;
        while (at_ < in_.size()) {
            const auto b = static_cast<unsigned char>(in_[at_]);
            if (b < 0x80) {
                if (NAME_ASCII[b] == 0 || (at_ == from && NAME_ASCII[b] != 1)) break;
                ++at_;
                continue;
            }
            std::size_t next = at_;
            const char32_t c = decode(in_, next);
            if (!(at_ == from ? is_name_start(c) : is_name_char(c))) break;
            at_ = next;
        }
        if (at_ == from) invalid();
        return in_.substr(from, at_ - from);
    }

    // A name with at most one colon that has a name on either side; returns the colon's place.
    static std::size_t qualified(std::string_view qname) {
        const std::size_t colon = qname.find(':');
        if (colon == std::string_view::npos) return colon;
        if (colon == 0 || colon + 1 == qname.size() || qname.find(':', colon + 1) != std::string_view::npos) {
            invalid();
        }
        std::size_t i = colon + 1;
        if (!is_name_start(decode(qname, i))) invalid();
        return colon;
    }

    // After "&": a predefined entity or a character reference, appended to `value`; returns the
    // character.
    char32_t reference(std::string& value) {
        ++at_;
        char32_t cp = 0;
        if (at_ < in_.size() && in_[at_] == '#') {
            ++at_;
            const bool hex = at_ < in_.size() && in_[at_] == 'x';
            if (hex) ++at_;
            std::size_t digits = 0;
            for (; at_ < in_.size() && in_[at_] != ';'; ++at_, ++digits) {
                const char c = in_[at_];
                unsigned digit;
                if (c >= '0' && c <= '9') {
                    digit = static_cast<unsigned>(c - '0');
                } else if (hex && c >= 'a' && c <= 'f') {
                    digit = static_cast<unsigned>(c - 'a' + 10);
                } else if (hex && c >= 'A' && c <= 'F') {
                    digit = static_cast<unsigned>(c - 'A' + 10);
                } else {
                    invalid();
                }
                cp = cp * (hex ? 16 : 10) + digit;
                if (cp > 0x10FFFF) invalid();
            }
            if (digits == 0 || !is_xml_char(cp)) invalid();
        } else {
            const std::string_view entity = name();
            if (entity == "lt") cp = '<';
            else if (entity == "gt") cp = '>';
            else if (entity == "amp") cp = '&';
            else if (entity == "apos") cp = '\'';
            else if (entity == "quot") cp = '"';
            else invalid();
        }
        expect(';');
        text::append_utf8(value, cp);
        return cp;
    }

    // A quoted attribute value, normalised as for an undeclared attribute: each white-space
    // character (a line end counts once) becomes a space; references are resolved afterwards.
    void attribute_value(std::string& value) {
        value.clear();
        if (at_ >= in_.size() || (in_[at_] != '"' && in_[at_] != '\'')) invalid();
        const char quote = in_[at_++];
        for (;;) {
            if (at_ >= in_.size()) invalid();
            const char c = in_[at_];
            const auto b = static_cast<unsigned char>(c);
            if (c == quote) {
                ++at_;
                return;
            }
            if (c == '<') invalid();
            if (c == '&') {
                reference(value);
            } else if (c == '\r') {
                value += ' ';
                at_ += at_ + 1 < in_.size() && in_[at_ + 1] == '\n' ? 2 : 1;
            } else if (c == '\n' || c == '\t') {
                value += ' ';
                ++at_;
            } else if (b < 0x20) {
                invalid();
            } else if (b < 0x80) {
                // A run of plain ASCII in one piece.
                const std::size_t from = at_++;
                while (at_ < in_.size() && PLAIN_VALUE[static_cast<unsigned char>(in_[at_])]) ++at_;
                value.append(in_.substr(from, at_ - from));
            } else {
                const std::size_t from = at_;
                if (!is_xml_char(decode(in_, at_))) invalid();
                value.append(in_.substr(from, at_ - from));
            }
        }
    }

    std::string_view lookup(std::string_view prefix) const {
        if (prefix == "xml") return XML_NS;
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->prefix == prefix) return it->uri;
        }
        if (!prefix.empty()) invalid();  // an undeclared prefix
        return {};
    }

    // Namespace declarations among the attributes become bindings; the same name twice, a
    // reserved prefix or namespace misused, an empty prefixed declaration or an undeclared prefix
    // is an error.
    void bind(std::span<Attribute> attributes) {
        if (attributes.size() <= 16) {
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                for (std::size_t j = i + 1; j < attributes.size(); ++j) {
                    if (attributes[i].qname == attributes[j].qname) invalid();
                }
            }
        } else {
            std::vector<std::string_view> names;
            names.reserve(attributes.size());
            for (const Attribute& attribute : attributes) names.push_back(attribute.qname);
            std::sort(names.begin(), names.end());
            if (std::adjacent_find(names.begin(), names.end()) != names.end()) invalid();
        }

        for (const Attribute& attribute : attributes) {
            const std::string_view v = attribute.value;
            if (attribute.qname == "xmlns") {
                if (v == XML_NS || v == XMLNS_NS) invalid();
                bindings_.push_back({{}, attribute.value});
            } else if (attribute.colon != std::string_view::npos &&
                       attribute.qname.substr(0, attribute.colon) == "xmlns") {
                const std::string_view prefix = attribute.qname.substr(attribute.colon + 1);
                if (prefix == "xmlns" || v.empty() || v == XMLNS_NS || ((prefix == "xml") != (v == XML_NS))) invalid();
                bindings_.push_back({prefix, attribute.value});
            }
        }
    }

    // The attributes of the start tag up to its ">" or "/>", into attributes_ (the first
    // attribute_count_ of them); returns whether the element is empty.
    bool read_attributes() {
        attribute_count_ = 0;
        for (;;) {
            const bool spaced = skip_space();
            if (at_ >= in_.size()) invalid();
            if (in_[at_] == '>') {
                ++at_;
                return false;
            }
            if (in_[at_] == '/') {
                ++at_;
                expect('>');
                return true;
            }
            if (!spaced) invalid();
            if (attribute_count_ == attributes_.size()) attributes_.emplace_back();
            Attribute& attribute = attributes_[attribute_count_++];
            attribute.qname = name();
            attribute.colon = qualified(attribute.qname);
            skip_space();
            expect('=');
            skip_space();
            attribute_value(attribute.value);
        }
    }

    // Gives each prefixed attribute (but a declaration) the namespace of its prefix.
    void resolve_attributes(std::span<Attribute> attributes) const {
        std::size_t prefixed = 0;
        for (Attribute& attribute : attributes) {
            attribute.uri = {};
            if (attribute.colon == std::string_view::npos) continue;
            const std::string_view attribute_prefix = attribute.qname.substr(0, attribute.colon);
            if (attribute_prefix == "xmlns") continue;
            attribute.uri = lookup(attribute_prefix);
            ++prefixed;
        }
        if (prefixed > 1) {
            // Two prefixes bound to one namespace must not name the same attribute twice.
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                for (std::size_t j = i + 1; j < attributes.size() && !attributes[i].uri.empty(); ++j) {
                    if (attributes[i].uri == attributes[j].uri &&
                        attributes[i].qname.substr(attributes[i].colon + 1) ==
                            attributes[j].qname.substr(attributes[j].colon + 1)) {
                        invalid();
                    }
                }
            }
        }
    }

    // The allowed attributes of element `index` with allowed values, in their output spelling;
    // any other but a namespace declaration is noted against the element.
    void write_attributes(std::size_t index, std::span<const Attribute> attributes) {
        for (const Attribute& attribute : attributes) {
            if (attribute.colon != std::string_view::npos && attribute.qname.substr(0, attribute.colon) == "xmlns") {
                continue;
            }
            if (attribute.qname == "xmlns") continue;
            const std::string_view* known = find_name(SVG_ATTRIBUTES, attribute.qname);
            const Value value = known && attribute.colon == std::string_view::npos
                                    ? svg_values::judge_value(attribute.value)
                                    : Value::refused;
            if (value == Value::refused) {
                note(index, ATTRIBUTE_RULE);
                continue;
            }
            out_.append(" ").append(*known).append("=\"");
            if (value == Value::plain) {
                out_.append(attribute.value);
            } else {
                svg_values::append_attribute_escaped(out_, attribute.value);
            }
            out_.append("\"");
        }
    }

    void start_tag() {
        ++at_;  // "<"
        const std::string_view qname = name();
        const std::size_t colon = qualified(qname);
        const bool empty = read_attributes();

        const std::span<Attribute> attributes(attributes_.data(), attribute_count_);
        const std::size_t scope = bindings_.size();
        if (attribute_count_ > 0) bind(attributes);
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
        if (prefix == "xmlns") invalid();
        const std::string_view uri = lookup(prefix);
        const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        resolve_attributes(attributes);

        if (open_.size() >= MAX_SVG_DEPTH) {
            throw NestingError("SVG elements nested deeper than " + std::to_string(MAX_SVG_DEPTH) + " levels");
        }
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
        write_attributes(index, attributes);
        if (empty) {
            out_ += " />";
            bindings_.resize(scope);
        } else {
            start_tag_open_ = true;
            open_.push_back({index, qname, tag ? *tag : std::string_view(), local != "title", scope});
        }
    }

    void end_tag() {
        at_ += 2;  // "</"
        const std::string_view qname = name();
        skip_space();
        expect('>');
        if (qname != open_.back().qname) invalid();
        if (start_tag_open_) {
            out_ += " />";
            start_tag_open_ = false;
        } else {
            out_ += "</";
            out_ += open_.back().tag;
            out_ += '>';
        }
        bindings_.resize(open_.back().scope);
        open_.pop_back();
    }

    // Character data up to the next tag, written out escaped; line ends become line feeds.
    void text() {
        close_start_tag();
        bool blank = true;
        while (at_ < in_.size()) {
            const char c = in_[at_];
            const auto b = static_cast<unsigned char>(c);
            if (PLAIN_TEXT[b]) {
                const std::size_t from = at_++;
                while (at_ < in_.size() && PLAIN_TEXT[static_cast<unsigned char>(in_[at_])]) ++at_;
                const std::string_view run = in_.substr(from, at_ - from);
                out_.append(run);
                blank = blank && run.find_first_not_of(" \n\t") == std::string_view::npos;
                continue;
            }
            if (c == '<') break;
            if (c == '&') {
                std::string resolved;
                const char32_t cp = reference(resolved);
                blank = blank && text::is_white_space(cp);
                if (cp == '&') out_ += "&amp;";
                else if (cp == '<') out_ += "&lt;";
                else if (cp == '>') out_ += "&gt;";
                else out_ += resolved;
                continue;
            }
            if (b >= 0x80) {
                const std::size_t from = at_;
                const char32_t cp = decode(in_, at_);
                if (!is_xml_char(cp)) invalid();
                blank = blank && text::is_white_space(cp);
                out_.append(in_.substr(from, at_ - from));
                continue;
            }
            ++at_;
            if (c == '\r') {
                if (at_ < in_.size() && in_[at_] == '\n') ++at_;
                out_ += '\n';
            } else if (c == '\n' || c == '\t' || c == ' ') {
                out_ += c;
            } else if (b < 0x20) {
                invalid();
            } else if (c == '>') {
                // "]]>" may not stand in character data.
                if (at_ >= 3 && in_[at_ - 2] == ']' && in_[at_ - 3] == ']') invalid();
                out_ += "&gt;";
                blank = false;
            } else {
                out_ += c;  // "]"
                blank = false;
            }
        }
        if (!blank && open_.back().text_checked) note(open_.back().index, TEXT_RULE);
    }
};

// Whether "<!" or "<?" occurs anywhere.
bool declares(std::string_view body) {
    for (std::size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
        if (at + 1 < body.size() && (body[at + 1] == '!' || body[at + 1] == '?')) return true;
    }
    return false;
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
    return SvgReader(body).run();
}

}  // namespace contract::images
