/*
 * Reads a tag from its name to its closing '>', filling tag_name_ and attributes_, and then hands
 * a start tag to handler_. tag_steps moves through the name, the attribute names and their values,
 * calling new_attribute wherever an attribute begins and emit_tag at the '>'. emit_tag also picks
 * the state for what follows, which is how the contents of elements such as script or title come
 * to be read as text. Input that ends inside a tag makes tag_steps return false without emitting
 * it.
 */
#include "packer/publishing/html_tokenizer_machine.h"

// Start and end tags with their attributes, up to the '>' that emits them.
namespace packer::publishing::html::detail {

namespace {

// Where the next character goes after a start tag: the elements whose contents the tree builder
// reads as text switch the tokenizer (with scripting off, so noscript holds markup). Foreign
// content is not tracked; its CDATA sections and its own title and style read as in HTML.
enum class Content { markup, rcdata, rawtext, script, plaintext };

// Names are compared exactly, so the caller has to pass them in lower case. A name not listed here
// is markup.
Content content_of(std::string_view tag) {
    if (tag == "script") return Content::script;
    if (tag == "title" || tag == "textarea") return Content::rcdata;
    if (tag == "style" || tag == "xmp" || tag == "iframe" || tag == "noembed" || tag == "noframes") {
        return Content::rawtext;
    }
    if (tag == "plaintext") return Content::plaintext;
    return Content::markup;
}

}  // namespace

// An end tag's attributes are read and dropped: one scratch attribute serves them all.
void Tokenizer::new_attribute() {
    // A start tag gets a new entry for each attribute. An end tag adds one only while the list is
    // empty, then reuses it, which is why name and value are cleared below.
    if (!end_tag_ || attributes_.empty()) attributes_.emplace_back();
    attributes_.back().name.clear();
    attributes_.back().value.clear();
}

void Tokenizer::emit_tag() {
    // Text gathered before the tag has to reach the handler first, or it would arrive after the
    // tag it precedes.
    flush_text();
    if (end_tag_) {
        state_ = State::data;
        return;
    }
    handler_.start_tag(tag_name_, attributes_);
    // Set for start tags only, so while an element's text is being read it still holds that
    // element's name.
    last_start_tag_ = tag_name_;
    switch (content_of(tag_name_)) {
    case Content::markup: state_ = State::data; break;
    case Content::rcdata: state_ = State::rcdata; break;
    case Content::rawtext: state_ = State::rawtext; break;
    case Content::script: state_ = State::script_data; break;
    case Content::plaintext: state_ = State::plaintext; break;
    }
}

// Returns false at END and true when state_ belongs to another group. States that do not test for
// END themselves pass it on unread to one that does: before_attribute_value, for example, hands it
// to attribute_value_unquoted. A branch that leaves pos_ alone lets the next state read the same
// character.
bool Tokenizer::tag_steps() {
    for (;;) {
        const int c = at(pos_);
        switch (state_) {
        case State::tag_name:
            if (c == END) return false;  // a tag cut off by the end of the page is dropped
            if (is_space(c)) {
                ++pos_;
                state_ = State::before_attribute_name;
            } else if (c == '/') {
                ++pos_;
                state_ = State::self_closing_start_tag;
            } else if (c == '>') {
                ++pos_;
                emit_tag();
            } else if (c == 0) {
                ++pos_;
                tag_name_ += REPLACEMENT;
            } else {
                copy_lower_run(tag_name_, [](int x) { return is_space(x) || x == '/' || x == '>' || x == 0; });
            }
            break;

        case State::before_attribute_name:
            if (is_space(c)) {
                ++pos_;
            } else if (c == '/' || c == '>' || c == END) {
                // Left unread, because after_attribute_name already handles '/', '>' and END.
                state_ = State::after_attribute_name;
            } else if (c == '=') {
                ++pos_;
                new_attribute();
                // An '=' where a name should begin is part of the name, so "<a =b>" has an
                // attribute called "=b". It must be consumed here, since attribute_name would take
                // it as the start of a value.
                attributes_.back().name += '=';
                state_ = State::attribute_name;
            } else {
                new_attribute();
                // The first character stays unread, so attribute_name lower-cases it or replaces a
                // null like any other.
                state_ = State::attribute_name;
            }
            break;

        case State::attribute_name:
            if (is_space(c) || c == '/' || c == '>' || c == END) {
                state_ = State::after_attribute_name;
            } else if (c == '=') {
                ++pos_;
                state_ = State::before_attribute_value;
            } else if (c == 0) {
                ++pos_;
                attributes_.back().name += REPLACEMENT;
            } else {
                copy_lower_run(attributes_.back().name,
                               [](int x) { return is_space(x) || x == '/' || x == '>' || x == '=' || x == 0; });
            }
            break;

        case State::after_attribute_name:
            if (is_space(c)) {
                ++pos_;
            } else if (c == '/') {
                ++pos_;
                state_ = State::self_closing_start_tag;
            } else if (c == '=') {
                ++pos_;
                // An attribute exists at this point: before_attribute_name comes here only on '/',
                // '>' or END, so an '=' can only follow a name and white space, as in "a = b".
                state_ = State::before_attribute_value;
            } else if (c == '>') {
                ++pos_;
                emit_tag();
            } else if (c == END) {
                return false;
            } else {
                // The previous attribute had no value and keeps an empty one: "<input disabled
                // checked>" yields two attributes with empty values.
                new_attribute();
                state_ = State::attribute_name;
            }
            break;

        case State::before_attribute_value:
            if (is_space(c)) {
                ++pos_;
            } else if (c == '"') {
                ++pos_;
                state_ = State::attribute_value_double;
            } else if (c == '\'') {
                ++pos_;
                state_ = State::attribute_value_single;
            } else if (c == '>') {
                ++pos_;
                // "<a b=>" is emitted with an empty value for b.
                emit_tag();
            } else {
                state_ = State::attribute_value_unquoted;
            }
            break;

        case State::attribute_value_double:
        case State::attribute_value_single: {
            // One body serves both quotes. The other quote, '>' and white space are ordinary
            // characters inside the value, so "it's" in double quotes stays whole.
            const int quote = state_ == State::attribute_value_double ? '"' : '\'';
            std::string& value = attributes_.back().value;
            if (c == quote) {
                ++pos_;
                state_ = State::after_attribute_value;
            } else if (c == '&') {
                reference(value, true);
            } else if (c == 0) {
                ++pos_;
                value += REPLACEMENT;
            } else if (c == END) {
                return false;
            } else {
                copy_run(value, [quote](int x) { return x == quote || x == '&' || x == 0; });
            }
            break;
        }

        case State::attribute_value_unquoted: {
            std::string& value = attributes_.back().value;
            if (is_space(c)) {
                ++pos_;
                state_ = State::before_attribute_name;
            } else if (c == '&') {
                reference(value, true);
            } else if (c == '>') {
                ++pos_;
                emit_tag();
            } else if (c == 0) {
                ++pos_;
                value += REPLACEMENT;
            } else if (c == END) {
                return false;
            } else {
                // '/' does not stop an unquoted value: "<a href=x/>" gives the value "x/", and the
                // '>' then ends the tag.
                copy_run(value, [](int x) { return is_space(x) || x == '&' || x == '>' || x == 0; });
            }
            break;
        }

        case State::after_attribute_value:
            if (is_space(c)) {
                ++pos_;
                state_ = State::before_attribute_name;
            } else if (c == '/') {
                ++pos_;
                state_ = State::self_closing_start_tag;
            } else if (c == '>') {
                ++pos_;
                emit_tag();
            } else if (c == END) {
                return false;
            } else {
                // A missing space between attributes is tolerated: in a="1"b="2" the b is read
                // again as the start of a new name.
                state_ = State::before_attribute_name;
            }
            break;

        case State::self_closing_start_tag:
            if (c == '>') {
                ++pos_;
                // The slash changes nothing for the contents, so "<script/>" also switches to
                // script_data.
                emit_tag();  // a self-closing start tag is a start tag
            } else if (c == END) {
                return false;
            } else {
                // A '/' not followed by '>' is dropped and the tag goes on, with this character
                // read again.
                state_ = State::before_attribute_name;
            }
            break;

        default: return true;  // a state of another part
        }
    }
}

}  // namespace packer::publishing::html::detail
