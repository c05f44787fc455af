#include "packer/publishing/catalog_form.h"

#include <gumbo.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "contract/errors.h"
#include "contract/text.h"

namespace packer::publishing {

namespace {

// Longer than any real page takes; a page that keeps the reader busy longer has no form.
constexpr std::chrono::seconds PAGE_READING_LIMIT{60};

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// libgumbo keeps a numeric character reference in an int: one whose value overflows to a negative
// number comes out as a single byte (its low eight bits), often a stray continuation or lead byte.
// Such bytes become U+FFFD, so that a valid page always yields valid UTF-8.
std::string valid_utf8(std::string_view s) {
    if (text::is_utf8(s)) return std::string(s);
    return text::to_utf8(text::code_points(s));
}

using Output = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

Output parse(std::string_view page) {
    GumboOptions options = kGumboDefaultOptions;
    // Every recorded parse error copies the stack of open elements; a hostile page would make
    // that quadratic in memory. The errors are never looked at.
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, page.data(), page.size());
    return Output(out, [](GumboOutput* o) {
        GumboOptions opts = kGumboDefaultOptions;
        gumbo_destroy_output(&opts, o);
    });
}

// One attribute of a start tag as written: its lower-case name and its whole source text.
struct RawAttribute {
    std::string name;
    std::string_view source;
};

// The attributes of a start tag's source, split as the tokenizer's attribute states do. Only used
// to find repeated names: the tree builder keeps the first of them, the page's author meant the
// last.
std::vector<RawAttribute> raw_attributes(std::string_view tag) {
    const std::size_t n = tag.size();
    std::size_t i = 1;
    while (i < n && !is_html_space(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
    std::vector<RawAttribute> out;
    for (;;) {
        while (i < n && (is_html_space(tag[i]) || tag[i] == '/')) ++i;
        if (i >= n || tag[i] == '>') break;
        const std::size_t start = i++;  // a leading '=' belongs to the name
        while (i < n && !is_html_space(tag[i]) && tag[i] != '/' && tag[i] != '>' && tag[i] != '=') ++i;
        std::string name = lower_ascii(tag.substr(start, i - start));
        std::size_t j = i;
        while (j < n && is_html_space(tag[j])) ++j;
        if (j < n && tag[j] == '=') {
            i = j + 1;
            while (i < n && is_html_space(tag[i])) ++i;
            if (i < n && (tag[i] == '"' || tag[i] == '\'')) {
                const std::size_t close = tag.find(tag[i], i + 1);
                i = close == std::string_view::npos ? n : close + 1;
            } else {
                while (i < n && !is_html_space(tag[i]) && tag[i] != '>') ++i;
            }
        }
        out.push_back({std::move(name), tag.substr(start, i - start)});
    }
    return out;
}

const GumboNode* first_source_element(const GumboNode* node) {
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (n->type == GUMBO_NODE_DOCUMENT) {
            children = &n->v.document.children;
        } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            if (n->v.element.original_tag.length > 0) return n;
            children = &n->v.element.children;
        }
        if (children == nullptr) continue;
        for (unsigned k = children->length; k > 0; --k) {
            stack.push_back(static_cast<const GumboNode*>(children->data[k - 1]));
        }
    }
    return nullptr;
}

std::map<std::string, std::string> attribute_map(const GumboVector& attributes) {
    std::map<std::string, std::string> out;
    for (unsigned k = 0; k < attributes.length; ++k) {
        const auto* a = static_cast<const GumboAttribute*>(attributes.data[k]);
        out.emplace(a->name, valid_utf8(a->value));  // the tree builder already dropped repeats
    }
    return out;
}

// The attributes of one start tag with the last of any repeated name counting.
std::map<std::string, std::string> attributes_of(const GumboElement& element) {
    const std::string_view source(element.original_tag.data, element.original_tag.length);
    const std::vector<RawAttribute> raw = raw_attributes(source);
    // By name, not by a search through the earlier ones: a tag may carry many thousands.
    std::unordered_map<std::string_view, const RawAttribute*> last;
    bool repeated = false;
    for (const RawAttribute& a : raw) {
        auto [it, first] = last.try_emplace(a.name, &a);
        if (!first) {
            it->second = &a;
            repeated = true;
        }
    }
    if (!repeated) return attribute_map(element.attributes);

    // Decoding character references stays with the tokenizer: a tag holding only the last of each
    // name is tokenized again.
    std::string tag = "<x";
    for (const RawAttribute& a : raw) {
        if (last.at(a.name) != &a) continue;
        tag += ' ';
        tag += a.source;
    }
    tag += '>';
    const Output out = parse(tag);
    const GumboNode* x = first_source_element(out->document);
    if (x == nullptr) return attribute_map(element.attributes);
    return attribute_map(x->v.element.attributes);
}

std::string tag_name(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return lower_ascii(gumbo_normalized_tagname(element.tag));
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    return lower_ascii(std::string_view(name.data, name.length));
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The events of a page travel from the reading child as records: 'T', the tag, the number of
// attributes, then name and value of each; or 'D' and a text piece. Texts carry their length.
void put_text(std::string& out, std::string_view s) {
    const auto n = static_cast<std::uint32_t>(s.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(s);
}

bool get_text(std::string_view& in, std::string& s) {
    std::uint32_t n;
    if (in.size() < sizeof n) return false;
    std::memcpy(&n, in.data(), sizeof n);
    in.remove_prefix(sizeof n);
    if (in.size() < n) return false;
    s.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}

// The page's start tags and text pieces in source order, as records.
std::string page_events(std::string_view page) {
    std::string records;
    const Output out = parse(page);

    // Start tags and text in source order. The tree builder may move nodes (text inside a table,
    // formatting elements), so the tree is walked whole and then ordered by source position.
    struct Event {
        std::size_t offset;
        const GumboNode* node;
    };
    std::vector<Event> events;
    constexpr unsigned not_from_source = GUMBO_INSERTION_BY_PARSER | GUMBO_INSERTION_IMPLIED |
                                         GUMBO_INSERTION_CONVERTED_FROM_END_TAG |
                                         GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                         GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;
    std::vector<const GumboNode*> stack{out->document};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        switch (n->type) {
        case GUMBO_NODE_DOCUMENT:
            children = &n->v.document.children;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& e = n->v.element;
            if (e.original_tag.length > 0 && (n->parse_flags & not_from_source) == 0) {
                events.push_back({static_cast<std::size_t>(e.original_tag.data - page.data()), n});
            }
            children = &e.children;
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            events.push_back({static_cast<std::size_t>(n->v.text.start_pos.offset), n});
            break;
        case GUMBO_NODE_COMMENT:
            break;
        }
        if (children == nullptr) continue;
        for (unsigned k = children->length; k > 0; --k) {
            stack.push_back(static_cast<const GumboNode*>(children->data[k - 1]));
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.offset < b.offset; });

    for (const Event& ev : events) {
        if (ev.node->type == GUMBO_NODE_ELEMENT || ev.node->type == GUMBO_NODE_TEMPLATE) {
            const auto attributes = attributes_of(ev.node->v.element);
            records += 'T';
            put_text(records, tag_name(ev.node->v.element));
            put_text(records, std::to_string(attributes.size()));
            for (const auto& [name, value] : attributes) {
                put_text(records, name);
                put_text(records, value);
            }
        } else {
            records += 'D';
            put_text(records, valid_utf8(ev.node->v.text.text));
        }
    }
    return records;
}

// Reads the page in a child process and returns its records; empty when the child failed. libgumbo
// ends the whole process with an assertion on some malformed pages (it is built with assertions
// on), and a few pages keep it busy for minutes; in a child neither can take the program down, and
// a page it could not read counts as a page without form, link or text.
std::string page_events_apart(std::string_view page) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw errors::IoError(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw errors::IoError(std::string("fork: ") + std::strerror(error));
    }
    if (pid == 0) {
        ::close(fds[0]);
        int status = 0;
        try {
            const std::string records = page_events(page);
            for (std::size_t at = 0; at < records.size();) {
                const ssize_t n = ::write(fds[1], records.data() + at, records.size() - at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    status = 1;
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    ::close(fds[1]);

    std::string records;
    const auto deadline = std::chrono::steady_clock::now() + PAGE_READING_LIMIT;
    bool complete = false;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        records.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!complete) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return records;
}

}  // namespace

FormParser::FormParser(std::string catalog) : catalog_(std::move(catalog)) {}

void FormParser::feed(std::string_view page) {
    std::string_view in;
    const std::string records = page_events_apart(page);
    in = records;
    std::string tag, count, name, value;
    while (!in.empty()) {
        const char kind = in.front();
        in.remove_prefix(1);
        if (kind == 'D') {
            if (!get_text(in, value)) return;
            handle_data(value);
            continue;
        }
        if (kind != 'T' || !get_text(in, tag) || !get_text(in, count)) return;
        std::map<std::string, std::string> attributes;
        for (std::size_t k = std::stoul(count); k > 0; --k) {
            if (!get_text(in, name) || !get_text(in, value)) return;
            attributes[name] = value;
        }
        handle_starttag(tag, attributes);
    }
}

void FormParser::handle_starttag(std::string_view tag, const std::map<std::string, std::string>& attrs) {
    const auto get = [&](const char* name) -> const std::string* {
        auto it = attrs.find(name);
        return it == attrs.end() ? nullptr : &it->second;
    };
    if (tag == "input") {
        const std::string* name = get("name");
        if (name != nullptr && *name == "csrf") {
            const std::string* value = get("value");
            csrf = value != nullptr ? *value : std::string();
        }
    } else if (tag == "a") {
        const std::string* href = get("href");
        if (href != nullptr && is_management_path(*href)) manage = catalog_ + *href;
    }
}

void FormParser::handle_data(std::string_view piece) { text.emplace_back(piece); }

bool is_management_path(std::string_view href) {
    constexpr std::string_view prefix = "/manage/";
    if (href.size() != prefix.size() + 64 || href.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(href.begin() + prefix.size(), href.end(), is_lower_hex);
}

std::string one_line(const std::vector<std::string>& pieces) {
    std::string joined;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (k > 0) joined += ' ';
        joined += pieces[k];
    }
    std::u32string out;
    bool in_space = false;
    for (char32_t cp : text::code_points(joined)) {
        if (text::is_white_space(cp)) {
            in_space = true;
            continue;
        }
        if (in_space && !out.empty()) out += U' ';
        in_space = false;
        out += cp;
    }
    return text::to_utf8(out);
}

std::string first_characters(std::string_view utf8, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < utf8.size() && seen < count; ++seen) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return std::string(utf8.substr(0, std::min(i, utf8.size())));
}

}  // namespace packer::publishing
