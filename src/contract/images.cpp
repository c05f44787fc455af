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

bool is_white_space_only(std::string_view utf8) { return text::strip(utf8).empty(); }

bool contains_url_reference(std::string_view value) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower.find("url(") != std::string::npos;
}

// ---- SVG tree -------------------------------------------------------------------------------

struct Attribute {
    bool has_namespace = false;
    std::string name;  // local name
    std::string value;
};

struct Element {
    std::string namespace_uri;
    std::string name;  // local name
    std::vector<Attribute> attributes;
    std::string text;                  // between the start tag and the first child (or end tag)
    std::vector<std::size_t> children;  // indices into the element list
    std::string tail;                  // after this element's end tag, inside its parent
};

std::string to_std(QStringView view) {
    const QByteArray bytes = view.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Elements in start-tag order, which is document order with each element before its children.
// Built without recursion; the nesting bound keeps the writer's stack small as well.
std::vector<Element> parse_svg(const QString& source) {
    QXmlStreamReader reader(source);
    reader.setNamespaceProcessing(true);
    std::vector<Element> elements;
    std::vector<std::size_t> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::EndDocument:
                break;
            case QXmlStreamReader::StartElement: {
                if (open.size() >= MAX_SVG_DEPTH) {
                    throw NestingError("SVG elements nested deeper than " +
                                       std::to_string(MAX_SVG_DEPTH) + " levels");
                }
                Element element;
                element.namespace_uri = to_std(reader.namespaceUri());
                element.name = to_std(reader.name());
                // Namespace declarations are reported apart from attributes() and never land here.
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    element.attributes.push_back({!attribute.namespaceUri().isEmpty(),
                                                  to_std(attribute.name()), to_std(attribute.value())});
                }
                const std::size_t index = elements.size();
                if (!open.empty()) elements[open.back()].children.push_back(index);
                elements.push_back(std::move(element));
                open.push_back(index);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (!open.empty()) open.pop_back();
                break;
            case QXmlStreamReader::Characters: {
                // Outside the root only white space gets past the parser; it is not part of the tree.
                if (open.empty()) break;
                Element& parent = elements[open.back()];
                std::string& target =
                    parent.children.empty() ? parent.text : elements[parent.children.back()].tail;
                target += to_std(reader.text());
                break;
            }
            default:
                // Invalid is a well-formedness error. Comments, processing instructions, document
                // types and unresolved entity references cannot pass the raw-byte test or the
                // parser; refuse them regardless.
                fail("SVG-Icon ist ungültig.");
        }
    }
    if (reader.hasError() || elements.empty()) fail("SVG-Icon ist ungültig.");
    return elements;
}

void check_svg(const std::vector<Element>& elements) {
    const Element& root = elements.front();
    if (root.name != "svg" || root.namespace_uri != SVG_NS) {
        fail("Icon muss ein SVG-Wurzelelement besitzen.");
    }
    for (const Element& element : elements) {
        if (element.namespace_uri != SVG_NS ||
            std::find(SVG_TAGS.begin(), SVG_TAGS.end(), element.name) == SVG_TAGS.end()) {
            fail("SVG-Icon enthält nicht unterstützte Elemente.");
        }
        if (element.name != "title") {
            bool only_space = is_white_space_only(element.text);
            for (std::size_t child : element.children) {
                only_space = only_space && is_white_space_only(elements[child].tail);
            }
            if (!only_space) fail("SVG-Icon darf keinen eingebetteten Text enthalten.");
        }
        for (const Attribute& attribute : element.attributes) {
            if (attribute.has_namespace ||
                std::find(SVG_ATTRIBUTES.begin(), SVG_ATTRIBUTES.end(), attribute.name) ==
                    SVG_ATTRIBUTES.end() ||
                !SVG_VALUE.matches(attribute.value) || contains_url_reference(attribute.value)) {
                fail("SVG-Icon enthält nicht unterstützte Attribute oder Referenzen.");
            }
        }
    }
}

void append_attribute_value(std::string& out, std::string_view value) {
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#09;"; break;
            default: out += c;
        }
    }
}

void append_text(std::string& out, std::string_view value) {
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

std::string write_svg(const std::vector<Element>& elements) {
    std::string out;
    // Each frame is an element whose start tag is written and the next child to write.
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    auto open_element = [&](std::size_t index) {
        const Element& element = elements[index];
        out += '<';
        out += element.name;
        if (index == 0) {
            out += " xmlns=\"";
            out += SVG_NS;
            out += '"';
        }
        for (const Attribute& attribute : element.attributes) {
            out += ' ';
            out += attribute.name;
            out += "=\"";
            append_attribute_value(out, attribute.value);
            out += '"';
        }
        if (element.text.empty() && element.children.empty()) {
            out += " />";
            return false;
        }
        out += '>';
        append_text(out, element.text);
        return true;
    };
    if (open_element(0)) stack.emplace_back(0, 0);
    while (!stack.empty()) {
        auto& [index, next] = stack.back();
        const Element& element = elements[index];
        if (next == element.children.size()) {
            out += "</";
            out += element.name;
            out += '>';
            stack.pop_back();
            if (!stack.empty()) {
                const auto& [parent, written] = stack.back();
                append_text(out, elements[elements[parent].children[written - 1]].tail);
            }
            continue;
        }
        const std::size_t child = element.children[next++];
        if (open_element(child)) {
            stack.emplace_back(child, 0);
        } else {
            append_text(out, elements[child].tail);
        }
    }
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
    const std::vector<Element> elements = parse_svg(source);
    check_svg(elements);
    return write_svg(elements);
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
