#include "contract/images.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <QString>
#include <QXmlStreamReader>
#include <zlib.h>

#include "contract/errors.h"
#include "contract/widget_packages.h"

namespace images {

namespace {

using widget_packages::MAX_ICON_BYTES;

[[noreturn]] void fail(const char* sentence) { throw errors::UserError(sentence); }

bool is_value_char(char32_t cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        switch (c) {
            case '#': case '.': case ',': case '%': case '+': case '-': case '(': case ')':
                return true;
            default:
                break;
        }
    }
    return text::is_white_space(cp);
}

// ---- SVG, read and written in one pass --------------------------------------------------------
//
// The parser works on UTF-16, so names and values are judged on its views in place; only what the
// output needs is converted. Surrogate code units are never value or white-space characters, just
// as the characters they encode are not.

bool same(QStringView view, std::string_view latin1) {
    if (view.size() != static_cast<qsizetype>(latin1.size())) return false;
    for (std::size_t i = 0; i < latin1.size(); ++i) {
        if (view[static_cast<qsizetype>(i)].unicode() != static_cast<unsigned char>(latin1[i])) return false;
    }
    return true;
}

// The entry of `names` equal to `view`, or nullptr.
template <std::size_t N>
const std::string_view* find_name(const std::array<std::string_view, N>& names, QStringView view) {
    for (const std::string_view& name : names) {
        if (same(view, name)) return &name;
    }
    return nullptr;
}

// is_value_char for the ASCII range, looked up per code unit.
const std::array<bool, 0x80> VALUE_ASCII = [] {
    std::array<bool, 0x80> table{};
    for (char32_t c = 0; c < 0x80; ++c) table[c] = is_value_char(c);
    return table;
}();

char ascii_lower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

// SVG_VALUE, and no url( reference in any letter case.
bool allowed_value(QStringView value) {
    bool parenthesis = false;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x80 ? !VALUE_ASCII[u] : !text::is_white_space(u)) return false;
        parenthesis = parenthesis || u == u'(';
    }
    if (!parenthesis) return true;
    // Every unit is now ASCII or white space, so comparing ASCII letters is enough.
    for (qsizetype i = 0; i + 4 <= value.size(); ++i) {
        if (ascii_lower(value[i].unicode()) == 'u' && ascii_lower(value[i + 1].unicode()) == 'r' &&
            ascii_lower(value[i + 2].unicode()) == 'l' && value[i + 3] == u'(') {
            return false;
        }
    }
    return true;
}

bool is_white_space_only(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return text::is_white_space(c.unicode()); });
}

// What attribute values and text escape; nullptr for a character written as itself.
const char* attribute_entity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\r': return "&#13;";
        case '\n': return "&#10;";
        case '\t': return "&#09;";
        default: return nullptr;
    }
}

const char* text_entity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

// `view` as UTF-8, escaped. Plain ASCII, by far the most common, is narrowed in one go; anything
// else takes Qt's conversion, which decides what becomes of a lone surrogate.
template <const char* (*entity)(char)>
void append_escaped(std::string& out, QStringView view) {
    const bool plain = std::all_of(view.begin(), view.end(), [](QChar c) {
        return c.unicode() < 0x80 && entity(static_cast<char>(c.unicode())) == nullptr;
    });
    if (plain) {
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(view.size()));
        std::transform(view.begin(), view.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                       [](QChar c) { return static_cast<char>(c.unicode()); });
        return;
    }
    const QByteArray bytes = view.toUtf8();
    for (char c : bytes) {
        if (const char* escaped = entity(c)) {
            out += escaped;
        } else {
            out += c;
        }
    }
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

struct OpenElement {
    std::size_t index;       // in start-tag order
    std::string_view name;   // as written; empty when the name is not allowed
    bool text_checked;       // text inside a title is allowed
};

// Whether one prefix (or the default namespace) is declared more than once in one start tag.
bool declares_twice(const QXmlStreamNamespaceDeclarations& declarations) {
    if (declarations.size() < 2) return false;
    std::vector<QStringView> prefixes;
    prefixes.reserve(static_cast<std::size_t>(declarations.size()));
    for (const QXmlStreamNamespaceDeclaration& declaration : declarations) prefixes.push_back(declaration.prefix());
    std::sort(prefixes.begin(), prefixes.end());
    return std::adjacent_find(prefixes.begin(), prefixes.end()) != prefixes.end();
}

// Parses the whole document before any rule is reported, since a parse error anywhere outranks
// every rule; meanwhile remembers the first failing rule and writes the output, which is the
// parsed tree in document order. Built without recursion; the nesting bound keeps it small.
std::string read_and_write(const QString& source, std::size_t size_hint) {
    QXmlStreamReader reader(source);
    reader.setNamespaceProcessing(true);
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::size_t first_failure = NONE;  // index * RULES + rule
    const auto note = [&](std::size_t index, Rule rule) {
        first_failure = std::min(first_failure, index * RULES + rule);
    };
    std::string out;
    out.reserve(size_hint);
    std::vector<OpenElement> open;
    std::size_t count = 0;
    bool start_tag_open = false;  // written without its closing ">" or " />"
    const auto close_start_tag = [&] {
        if (start_tag_open) out += '>';
        start_tag_open = false;
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::EndDocument:
                break;
            case QXmlStreamReader::StartElement: {
                // The parser refuses an ordinary attribute given twice but keeps the last of two
                // declarations of one prefix, which could rebind the root; both break the same
                // rule of the start tag.
                if (declares_twice(reader.namespaceDeclarations())) fail("SVG-Icon ist ungültig.");
                if (open.size() >= MAX_SVG_DEPTH) {
                    throw NestingError("SVG elements nested deeper than " +
                                       std::to_string(MAX_SVG_DEPTH) + " levels");
                }
                const std::size_t index = count++;
                const QStringView local_name = reader.name();
                const std::string_view* tag = find_name(SVG_TAGS, local_name);
                const bool svg_namespace = same(reader.namespaceUri(), SVG_NS);
                if (index == 0 && !(svg_namespace && same(local_name, "svg"))) note(index, ROOT_RULE);
                if (!svg_namespace || !tag) note(index, NAME_RULE);
                close_start_tag();
                out += '<';
                if (tag) out += *tag;
                if (index == 0) {
                    out += " xmlns=\"";
                    out += SVG_NS;
                    out += '"';
                }
                // Namespace declarations are reported apart from attributes() and never land here.
                const QXmlStreamAttributes attributes = reader.attributes();
                for (const QXmlStreamAttribute& attribute : attributes) {
                    const std::string_view* name = find_name(SVG_ATTRIBUTES, attribute.name());
                    if (!name || !attribute.namespaceUri().isEmpty() || !allowed_value(attribute.value())) {
                        note(index, ATTRIBUTE_RULE);
                        continue;
                    }
                    out += ' ';
                    out += *name;
                    out += "=\"";
                    append_escaped<attribute_entity>(out, attribute.value());
                    out += '"';
                }
                start_tag_open = true;
                open.push_back({index, tag ? *tag : std::string_view(), !same(local_name, "title")});
                break;
            }
            case QXmlStreamReader::EndElement:
                if (open.empty()) break;
                if (start_tag_open) {
                    out += " />";
                    start_tag_open = false;
                } else {
                    out += "</";
                    out += open.back().name;
                    out += '>';
                }
                open.pop_back();
                break;
            case QXmlStreamReader::Characters: {
                // Outside the root only white space gets past the parser; it is not part of the tree.
                if (open.empty()) break;
                const QStringView text = reader.text();
                if (text.isEmpty()) break;
                if (open.back().text_checked && !is_white_space_only(text)) note(open.back().index, TEXT_RULE);
                close_start_tag();
                append_escaped<text_entity>(out, text);
                break;
            }
            default:
                // Invalid is a well-formedness error. Comments, processing instructions, document
                // types and unresolved entity references cannot pass the raw-byte test or the
                // parser; refuse them regardless.
                fail("SVG-Icon ist ungültig.");
        }
    }
    if (reader.hasError() || count == 0) fail("SVG-Icon ist ungültig.");
    if (first_failure != NONE) fail(rule_sentence(first_failure % RULES));
    return out;
}

// ---- PNG ------------------------------------------------------------------------------------

std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

bool allowed_pixel_format(unsigned depth, unsigned colour_type) {
    switch (colour_type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2: case 4: case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ancillary_type(std::string_view type) {
    return std::all_of(type.begin(), type.end(), is_ascii_letter) && type[0] >= 'a' &&
           type[0] <= 'z';
}

void check_header(std::string_view type, std::string_view data) {
    if (type != "IHDR" || data.size() != 13) fail("PNG-Bild benötigt einen gültigen Bildkopf.");
    const std::uint32_t width = be32(data, 0);
    const std::uint32_t height = be32(data, 4);
    if (width < 1 || width > 1024 || height < 1 || height > 1024) {
        fail("PNG-Bild darf höchstens 1024 × 1024 Pixel groß sein.");
    }
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(data[at])); };
    if (!allowed_pixel_format(byte(8), byte(9)) || byte(10) != 0 || byte(11) != 0 || byte(12) > 1) {
        fail("PNG-Bild hat ein ungültiges Pixelformat.");
    }
}

}  // namespace

bool match_svg_value(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return std::all_of(utf8.begin(), utf8.end(),
                           [](char c) { return is_value_char(static_cast<unsigned char>(c)); });
    }
    if (!text::is_utf8(utf8)) return false;
    const std::u32string cps = text::code_points(utf8);
    return std::all_of(cps.begin(), cps.end(), is_value_char);
}

std::string sanitize_svg(std::string_view body) {
    if (body.empty() || body.size() > MAX_ICON_BYTES || body.find("<!") != std::string_view::npos ||
        body.find("<?") != std::string_view::npos) {
        fail("SVG-Icon ist leer, zu groß oder enthält aktive XML-Deklarationen.");
    }
    // Given bytes, QXmlStreamReader guesses UTF-16 or UTF-32 from the first bytes and turns invalid
    // UTF-8 into U+FFFD, so another encoding could hide "<!" from the test above. We decode strict
    // UTF-8 ourselves and hand the parser text, which leaves it nothing to guess.
    if (!text::is_utf8(body) || body.find('\0') != std::string_view::npos) {
        fail("SVG-Icon ist ungültig.");
    }
    const QString source = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    return read_and_write(source, body.size() + 64);
}

std::string validate_png(std::string_view body) {
    if (body.empty() || body.size() > MAX_ICON_BYTES || !body.starts_with(PNG_SIGNATURE)) {
        fail("PNG-Bild ist leer, zu groß oder hat keine PNG-Signatur.");
    }
    std::size_t position = PNG_SIGNATURE.size();
    bool first = true;
    bool seen_data = false;
    while (body.size() - position >= 12) {
        const std::size_t length = be32(body, position);
        if (length > MAX_ICON_BYTES || length + 12 > body.size() - position) {
            fail("PNG-Bild enthält einen ungültigen Datenblock.");
        }
        const std::string_view type = body.substr(position + 4, 4);
        const std::string_view data = body.substr(position + 8, length);
        const std::uint32_t stored = be32(body, position + 8 + length);
        const auto* typed = reinterpret_cast<const Bytef*>(body.data() + position + 4);
        if (::crc32(0L, typed, static_cast<uInt>(4 + length)) != stored) {
            fail("PNG-Bild enthält einen fehlerhaften Datenblock.");
        }
        position += 12 + length;
        if (first) {
            check_header(type, data);
            first = false;
        } else if (type == "IHDR") {
            fail("PNG-Bild enthält mehrere Bildköpfe.");
        } else if (type == "IEND") {
            if (length != 0 || position != body.size() || !seen_data) {
                fail("PNG-Bild hat keinen gültigen Abschluss.");
            }
            return std::string(body);
        } else if (type == "IDAT") {
            seen_data = true;
        } else if (type != "PLTE" && !is_ancillary_type(type)) {
            fail("PNG-Bild enthält nicht unterstützte Datenblöcke.");
        }
    }
    fail("PNG-Bild ist unvollständig.");
}

}  // namespace images
