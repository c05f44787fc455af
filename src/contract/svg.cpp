#include "contract/svg.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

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

// libxml2 reads the XML: names, namespaces, references, line ends and attribute values. What the
// program keeps in front of it: the raw-byte test, which rules out declarations, comments, CDATA
// sections and processing instructions (so no DTD and no entity but the five predefined ones can
// exist), and the UTF-8 check. Behind it: the writer, the rules and the nesting bound.

[[noreturn]] void invalid() { fail("SVG-Icon ist ungültig."); }

std::string_view view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The allowed spelling of `name` among `names`, or nullptr.
template <std::size_t N>
const std::string_view* find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? nullptr : &*found;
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

// One attribute of libxml2's start-element event: local name, prefix, namespace, value and the
// end of the value, which is not NUL-terminated.
struct RawAttribute {
    const xmlChar* local;
    const xmlChar* prefix;
    const xmlChar* uri;
    const xmlChar* value;
    const xmlChar* value_end;
};

// Receives the parser's events: remembers the first failing rule and writes the output, the
// parsed tree in document order. A well-formedness error anywhere outranks every rule, so rules
// are reported only once the whole document has been read.
class SvgWriter {
public:
    explicit SvgWriter(std::size_t size) { out_.reserve(size + 64); }

    // Namespace declarations do not come among the attributes.
    void start(std::string_view uri, std::string_view local, const RawAttribute* attributes, std::size_t count) {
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
        for (std::size_t i = 0; i < count; ++i) attribute(index, attributes[i]);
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

    // Character data, line ends already made line feeds; written out escaped. It comes in pieces,
    // so the walk stays in this loop rather than a search per piece.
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
        if (open_.back().text_checked && !text::strip(data).empty()) note(open_.back().index, TEXT_RULE);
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

    // Values come normalised: literal white space as spaces, references resolved. Without entity
    // substitution libxml2 hands "&amp;" and "&#38;" over as "&#38;"; a value with "&" is refused
    // either way.
    void attribute(std::size_t index, const RawAttribute& raw) {
        const std::string_view value(reinterpret_cast<const char*>(raw.value),
                                     static_cast<std::size_t>(raw.value_end - raw.value));
        const std::string_view* known = raw.uri == nullptr ? find_name(SVG_ATTRIBUTES, view(raw.local)) : nullptr;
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

// Why the parser was stopped before the end.
enum class Stop { none, too_deep, declaration, ill_formed };

// Namespace errors leave libxml2's well-formedness flag alone and let the parse go on; for the
// check they are well-formedness errors. Its warnings (a namespace name that is no URI, say) are
// not.
bool breaks_namespaces(const xmlError& error) {
    return error.domain == XML_FROM_NAMESPACE && error.code >= XML_NS_ERR_XML_NAMESPACE &&
           error.code <= XML_NS_ERR_COLON;
}

void init_libxml2() {
    static const bool ready = [] {
        xmlInitParser();  // not safe to run on two threads at once
        return true;
    }();
    (void)ready;
}

using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

// libxml2's push parser over one document, a new one each time, so nothing (its name dictionary
// included) outlives the call. libxml2 is C: no exception may unwind through it, so running out of
// memory in a handler is carried across and raised again unchanged.
class LibxmlReader {
public:
    explicit LibxmlReader(std::size_t size) : context_(create(this)), writer_(size) {}

    std::string run(std::string_view document) {
        xmlParseChunk(context_.get(), document.data(), static_cast<int>(document.size()), 1);
        if (pending_) std::rethrow_exception(pending_);
        switch (stop_) {
        case Stop::too_deep:
            throw NestingError("SVG elements nested deeper than " + std::to_string(MAX_SVG_DEPTH) + " levels");
        case Stop::declaration: fail("SVG-Icon ist leer, zu groß oder enthält aktive XML-Deklarationen.");
        case Stop::ill_formed: invalid();
        case Stop::none: break;
        }
        if (!context_->wellFormed || namespace_error_) invalid();  // libxml2's own message is not for the user
        return writer_.result();
    }

private:
    Context context_;
    SvgWriter writer_;
    Stop stop_ = Stop::none;
    bool namespace_error_ = false;
    std::exception_ptr pending_;

    // Only the events the check needs. A document type would stop the parse before anything of it
    // is read; no external subset or entity is ever looked up, and libxml2 prints nothing.
    static Context create(LibxmlReader* self) {
        init_libxml2();
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &on_start;
        sax.endElementNs = &on_end;
        sax.characters = &on_text;
        sax.ignorableWhitespace = &on_text;
        sax.internalSubset = &on_doctype;
        sax.serror = &on_error;
        Context context(xmlCreatePushParserCtxt(&sax, self, nullptr, 0, nullptr), &xmlFreeParserCtxt);
        if (!context) throw std::bad_alloc();
        // No DTD loading and no entity substitution; UTF-8 whatever the document says.
        xmlCtxtUseOptions(context.get(),
                          XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        return context;
    }

    void stop(Stop why) {
        if (stop_ == Stop::none && !pending_) xmlStopParser(context_.get());
        if (stop_ == Stop::none) stop_ = why;
    }

    // Runs a handler unless the parser has been told to stop.
    template <typename F>
    static void handle(void* data, F&& f) {
        auto& self = *static_cast<LibxmlReader*>(data);
        if (self.stop_ != Stop::none || self.pending_) return;
        try {
            f(self);
        } catch (const std::bad_alloc&) {
            self.pending_ = std::current_exception();
            xmlStopParser(self.context_.get());
        }
    }

    static void on_start(void* data, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                         int count, int defaulted, const xmlChar** attributes) {
        handle(data, [&](LibxmlReader& self) {
            if (self.namespace_error_) return self.stop(Stop::ill_formed);  // raised in this start tag
            if (defaulted != 0) return self.stop(Stop::declaration);        // defaults come only from a DTD
            if (self.writer_.depth() >= MAX_SVG_DEPTH) return self.stop(Stop::too_deep);
            self.writer_.start(view(uri), view(local), reinterpret_cast<const RawAttribute*>(attributes),
                               static_cast<std::size_t>(count));
        });
    }
    static void on_end(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
        handle(data, [](LibxmlReader& self) { self.writer_.end(); });
    }
    static void on_text(void* data, const xmlChar* text, int size) {
        handle(data, [&](LibxmlReader& self) {
            self.writer_.text({reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)});
        });
    }
    static void on_doctype(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
        handle(data, [](LibxmlReader& self) { self.stop(Stop::declaration); });
    }
    // Only noted: stopping libxml2 in the middle of a tag would free the input it still reads. A
    // namespace error stops it at the element's start event, which follows.
    static void on_error(void* data, xmlErrorPtr error) {
        auto& self = *static_cast<LibxmlReader*>(data);
        if (error->code == XML_ERR_NO_MEMORY && !self.pending_)
            self.pending_ = std::make_exception_ptr(std::bad_alloc());
        if (breaks_namespaces(*error)) self.namespace_error_ = true;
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
    return LibxmlReader(body.size()).run(body);
}

}  // namespace contract::images
