#include "packer/publishing/html_tokenizer.h"

#include "packer/publishing/html_references.h"

// No Debian library exposes the standard's tokenizer on its own (the parsers there build a tree
// and drop or move what the tree builder refuses), so this is the smallest exact layer of our own.
namespace packer::publishing::html {

namespace {

constexpr std::string_view REPLACEMENT = "\xef\xbf\xbd";  // U+FFFD

bool is_space(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
bool is_alpha(int c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
char lower(int c) { return static_cast<char>(is_upper(c) ? c + ('a' - 'A') : c); }

// Where the next character goes after a start tag: the elements whose contents the tree builder
// reads as text switch the tokenizer (with scripting off, so noscript holds markup). Foreign
// content is not tracked; its CDATA sections and its own title and style read as in HTML.
enum class Content { markup, rcdata, rawtext, script, plaintext };

Content content_of(std::string_view tag) {
    if (tag == "script") return Content::script;
    if (tag == "title" || tag == "textarea") return Content::rcdata;
    if (tag == "style" || tag == "xmp" || tag == "iframe" || tag == "noembed" || tag == "noframes") {
        return Content::rawtext;
    }
    if (tag == "plaintext") return Content::plaintext;
    return Content::markup;
}

enum class State {
    data,
    rcdata,
    rawtext,
    plaintext,
    tag_open,
    end_tag_open,
    tag_name,
    // the end tag states of rcdata, rawtext and script text; `text_state_` is where they return
    raw_less_than,
    raw_end_tag_open,
    raw_end_tag_name,
    script_data,
    script_less_than,
    script_escape_start,
    script_escape_start_dash,
    script_escaped,
    script_escaped_dash,
    script_escaped_dash_dash,
    script_escaped_less_than,
    script_double_escape_start,
    script_double_escaped,
    script_double_escaped_dash,
    script_double_escaped_dash_dash,
    script_double_escaped_less_than,
    script_double_escape_end,
    before_attribute_name,
    attribute_name,
    after_attribute_name,
    before_attribute_value,
    attribute_value_double,
    attribute_value_single,
    attribute_value_unquoted,
    after_attribute_value,
    self_closing_start_tag,
    markup_declaration_open,
    comment_start,
    comment_start_dash,
    comment,
    comment_end_dash,
    comment_end,
    comment_end_bang,
    bogus_comment,
    doctype,
};

constexpr int END = -1;

class Tokenizer {
public:
    Tokenizer(std::string_view page, TokenHandler& handler) : handler_(handler) {
        // Line breaks as the input stream reads them: CR LF and a lone CR become LF.
        in_.reserve(page.size());
        for (std::size_t i = 0; i < page.size(); ++i) {
            if (page[i] == '\r') {
                in_ += '\n';
                if (i + 1 < page.size() && page[i + 1] == '\n') ++i;
            } else {
                in_ += page[i];
            }
        }
    }

    void run() {
        while (step()) {
        }
        flush_text();
    }

private:
    int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : END; }

    void flush_text() {
        if (text_.empty()) return;
        handler_.text(text_);
        text_.clear();
    }

    // Plain characters up to the next one that `stop` matches, appended to `out` in one go.
    template <typename Stop>
    void copy_run(std::string& out, Stop stop) {
        const std::size_t start = pos_;
        while (pos_ < in_.size() && !stop(static_cast<unsigned char>(in_[pos_]))) ++pos_;
        out.append(in_, start, pos_ - start);
    }

    // The same for names, in ASCII lower case.
    template <typename Stop>
    void copy_lower_run(std::string& out, Stop stop) {
        for (; pos_ < in_.size() && !stop(static_cast<unsigned char>(in_[pos_])); ++pos_) {
            out += lower(static_cast<unsigned char>(in_[pos_]));
        }
    }

    // At an '&' of text or of an attribute value: the reference's replacement, or the characters
    // as written when they form none, appended to `out`.
    void reference(std::string& out, bool in_attribute) {
        pos_ += append_reference(std::string_view(in_).substr(pos_), in_attribute, out);
    }

    void new_tag(bool end) {
        end_tag_ = end;
        tag_name_.clear();
        attributes_.clear();
    }

    // An end tag's attributes are read and dropped: one scratch attribute serves them all.
    void new_attribute() {
        if (!end_tag_ || attributes_.empty()) attributes_.emplace_back();
        attributes_.back().name.clear();
        attributes_.back().value.clear();
    }

    void emit_tag() {
        flush_text();
        if (end_tag_) {
            state_ = State::data;
            return;
        }
        handler_.start_tag(tag_name_, attributes_);
        last_start_tag_ = tag_name_;
        switch (content_of(tag_name_)) {
        case Content::markup: state_ = State::data; break;
        case Content::rcdata: state_ = State::rcdata; break;
        case Content::rawtext: state_ = State::rawtext; break;
        case Content::script: state_ = State::script_data; break;
        case Content::plaintext: state_ = State::plaintext; break;
        }
    }

    // A comment, a doctype or an end tag ends the current piece of text.
    void emit_other() {
        flush_text();
        state_ = State::data;
    }

    bool appropriate_end_tag() const { return tag_name_ == last_start_tag_; }

    // One step of the state machine; false at the end of the page.
    bool step() {
        const int c = at(pos_);
        switch (state_) {
        case State::data:
            if (c == END) return false;
            if (c == '&') {
                reference(text_, false);
            } else if (c == '<') {
                ++pos_;
                state_ = State::tag_open;
            } else {
                copy_run(text_, [](int x) { return x == '&' || x == '<'; });
            }
            return true;

        case State::rcdata:
            if (c == END) return false;
            if (c == '&') {
                reference(text_, false);
            } else if (c == '<') {
                ++pos_;
                text_state_ = State::rcdata;
                state_ = State::raw_less_than;
            } else if (c == 0) {
                ++pos_;
                text_ += REPLACEMENT;
            } else {
                copy_run(text_, [](int x) { return x == '&' || x == '<' || x == 0; });
            }
            return true;

        case State::rawtext:
            if (c == END) return false;
            if (c == '<') {
                ++pos_;
                text_state_ = State::rawtext;
                state_ = State::raw_less_than;
            } else if (c == 0) {
                ++pos_;
                text_ += REPLACEMENT;
            } else {
                copy_run(text_, [](int x) { return x == '<' || x == 0; });
            }
            return true;

        case State::plaintext:
            if (c == END) return false;
            if (c == 0) {
                ++pos_;
                text_ += REPLACEMENT;
            } else {
                copy_run(text_, [](int x) { return x == 0; });
            }
            return true;

        case State::tag_open:
            if (c == '!') {
                ++pos_;
                state_ = State::markup_declaration_open;
            } else if (c == '/') {
                ++pos_;
                state_ = State::end_tag_open;
            } else if (is_alpha(c)) {
                new_tag(false);
                state_ = State::tag_name;
            } else if (c == '?') {
                state_ = State::bogus_comment;
            } else {
                text_ += '<';
                state_ = State::data;
            }
            return true;

        case State::end_tag_open:
            if (is_alpha(c)) {
                new_tag(true);
                state_ = State::tag_name;
            } else if (c == '>') {
                ++pos_;
                state_ = State::data;
            } else if (c == END) {
                text_ += "</";
                state_ = State::data;
            } else {
                state_ = State::bogus_comment;
            }
            return true;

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
            return true;

        case State::raw_less_than:
            if (c == '/') {
                ++pos_;
                temp_.clear();
                state_ = State::raw_end_tag_open;
            } else {
                text_ += '<';
                state_ = text_state_;
            }
            return true;

        case State::raw_end_tag_open:
            if (is_alpha(c)) {
                new_tag(true);
                state_ = State::raw_end_tag_name;
            } else {
                text_ += "</";
                state_ = text_state_;
            }
            return true;

        case State::raw_end_tag_name:
            if ((is_space(c) || c == '/' || c == '>') && appropriate_end_tag()) {
                ++pos_;
                state_ = c == '>' ? State::data : c == '/' ? State::self_closing_start_tag : State::before_attribute_name;
                if (c == '>') emit_tag();
            } else if (is_alpha(c)) {
                ++pos_;
                tag_name_ += lower(c);
                temp_ += static_cast<char>(c);
            } else {
                text_ += "</";
                text_ += temp_;
                state_ = text_state_;
            }
            return true;

        case State::script_data:
            if (c == END) return false;
            if (c == '<') {
                ++pos_;
                state_ = State::script_less_than;
            } else if (c == 0) {
                ++pos_;
                text_ += REPLACEMENT;
            } else {
                copy_run(text_, [](int x) { return x == '<' || x == 0; });
            }
            return true;

        case State::script_less_than:
            if (c == '/') {
                ++pos_;
                temp_.clear();
                text_state_ = State::script_data;
                state_ = State::raw_end_tag_open;
            } else if (c == '!') {
                ++pos_;
                text_ += "<!";
                state_ = State::script_escape_start;
            } else {
                text_ += '<';
                state_ = State::script_data;
            }
            return true;

        case State::script_escape_start:
        case State::script_escape_start_dash:
            if (c == '-') {
                ++pos_;
                text_ += '-';
                state_ = state_ == State::script_escape_start ? State::script_escape_start_dash
                                                               : State::script_escaped_dash_dash;
            } else {
                state_ = State::script_data;
            }
            return true;

        case State::script_escaped:
        case State::script_escaped_dash:
        case State::script_escaped_dash_dash:
            if (c == END) return false;
            ++pos_;
            if (c == '-') {
                text_ += '-';
                state_ = state_ == State::script_escaped ? State::script_escaped_dash : State::script_escaped_dash_dash;
            } else if (c == '<') {
                state_ = State::script_escaped_less_than;
            } else if (c == '>' && state_ == State::script_escaped_dash_dash) {
                text_ += '>';
                state_ = State::script_data;
            } else {
                if (c == 0) {
                    text_ += REPLACEMENT;
                } else {
                    text_ += static_cast<char>(c);
                }
                state_ = State::script_escaped;
            }
            return true;

        case State::script_escaped_less_than:
            if (c == '/') {
                ++pos_;
                temp_.clear();
                text_state_ = State::script_escaped;
                state_ = State::raw_end_tag_open;
            } else if (is_alpha(c)) {
                temp_.clear();
                text_ += '<';
                state_ = State::script_double_escape_start;
            } else {
                text_ += '<';
                state_ = State::script_escaped;
            }
            return true;

        case State::script_double_escape_start:
        case State::script_double_escape_end:
            if (is_space(c) || c == '/' || c == '>') {
                ++pos_;
                const bool script = temp_ == "script";
                if (state_ == State::script_double_escape_start) {
                    state_ = script ? State::script_double_escaped : State::script_escaped;
                } else {
                    state_ = script ? State::script_escaped : State::script_double_escaped;
                }
                text_ += static_cast<char>(c);
            } else if (is_alpha(c)) {
                ++pos_;
                temp_ += lower(c);
                text_ += static_cast<char>(c);
            } else {
                state_ = state_ == State::script_double_escape_start ? State::script_escaped
                                                                      : State::script_double_escaped;
            }
            return true;

        case State::script_double_escaped:
        case State::script_double_escaped_dash:
        case State::script_double_escaped_dash_dash:
            if (c == END) return false;
            ++pos_;
            if (c == '-') {
                text_ += '-';
                state_ = state_ == State::script_double_escaped ? State::script_double_escaped_dash
                                                                : State::script_double_escaped_dash_dash;
            } else if (c == '<') {
                text_ += '<';
                state_ = State::script_double_escaped_less_than;
            } else if (c == '>' && state_ == State::script_double_escaped_dash_dash) {
                text_ += '>';
                state_ = State::script_data;
            } else {
                if (c == 0) {
                    text_ += REPLACEMENT;
                } else {
                    text_ += static_cast<char>(c);
                }
                state_ = State::script_double_escaped;
            }
            return true;

        case State::script_double_escaped_less_than:
            if (c == '/') {
                ++pos_;
                temp_.clear();
                text_ += '/';
                state_ = State::script_double_escape_end;
            } else {
                state_ = State::script_double_escaped;
            }
            return true;

        case State::before_attribute_name:
            if (is_space(c)) {
                ++pos_;
            } else if (c == '/' || c == '>' || c == END) {
                state_ = State::after_attribute_name;
            } else if (c == '=') {
                ++pos_;
                new_attribute();
                attributes_.back().name += '=';
                state_ = State::attribute_name;
            } else {
                new_attribute();
                state_ = State::attribute_name;
            }
            return true;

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
            return true;

        case State::after_attribute_name:
            if (is_space(c)) {
                ++pos_;
            } else if (c == '/') {
                ++pos_;
                state_ = State::self_closing_start_tag;
            } else if (c == '=') {
                ++pos_;
                state_ = State::before_attribute_value;
            } else if (c == '>') {
                ++pos_;
                emit_tag();
            } else if (c == END) {
                return false;
            } else {
                new_attribute();
                state_ = State::attribute_name;
            }
            return true;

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
                emit_tag();
            } else {
                state_ = State::attribute_value_unquoted;
            }
            return true;

        case State::attribute_value_double:
        case State::attribute_value_single: {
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
            return true;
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
                copy_run(value, [](int x) { return is_space(x) || x == '&' || x == '>' || x == 0; });
            }
            return true;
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
                state_ = State::before_attribute_name;
            }
            return true;

        case State::self_closing_start_tag:
            if (c == '>') {
                ++pos_;
                emit_tag();  // a self-closing start tag is a start tag
            } else if (c == END) {
                return false;
            } else {
                state_ = State::before_attribute_name;
            }
            return true;

        case State::markup_declaration_open: {
            const std::string_view rest = std::string_view(in_).substr(pos_);
            if (rest.starts_with("--")) {
                pos_ += 2;
                state_ = State::comment_start;
            } else if (rest.size() >= 7 && std::equal(rest.begin(), rest.begin() + 7, "doctype",
                                                      [](char a, char b) { return lower(static_cast<unsigned char>(a)) == b; })) {
                pos_ += 7;
                state_ = State::doctype;
            } else {
                // "[CDATA[" outside foreign content, and anything else, opens a bogus comment.
                state_ = State::bogus_comment;
            }
            return true;
        }

        case State::comment_start:
            if (c == '-') {
                ++pos_;
                state_ = State::comment_start_dash;
            } else if (c == '>') {
                ++pos_;
                emit_other();
            } else {
                state_ = State::comment;
            }
            return true;

        case State::comment_start_dash:
            if (c == '-') {
                ++pos_;
                state_ = State::comment_end;
            } else if (c == '>') {
                ++pos_;
                emit_other();
            } else if (c == END) {
                emit_other();
                return false;
            } else {
                state_ = State::comment;
            }
            return true;

        case State::comment: {
            // The nested-comment states only report errors; a comment ends at "-->" or "--!>".
            if (c == END) {
                emit_other();
                return false;
            }
            const std::size_t dash = in_.find('-', pos_);
            if (dash == std::string::npos) {
                pos_ = in_.size();
            } else {
                pos_ = dash + 1;
                state_ = State::comment_end_dash;
            }
            return true;
        }

        case State::comment_end_dash:
            if (c == '-') {
                ++pos_;
                state_ = State::comment_end;
            } else if (c == END) {
                emit_other();
                return false;
            } else {
                state_ = State::comment;
            }
            return true;

        case State::comment_end:
            if (c == '>') {
                ++pos_;
                emit_other();
            } else if (c == '!') {
                ++pos_;
                state_ = State::comment_end_bang;
            } else if (c == '-') {
                ++pos_;
            } else if (c == END) {
                emit_other();
                return false;
            } else {
                state_ = State::comment;
            }
            return true;

        case State::comment_end_bang:
            if (c == '-') {
                ++pos_;
                state_ = State::comment_end_dash;
            } else if (c == '>') {
                ++pos_;
                emit_other();
            } else if (c == END) {
                emit_other();
                return false;
            } else {
                state_ = State::comment;
            }
            return true;

        case State::bogus_comment:
        case State::doctype: {
            // Every doctype state ends at the first '>', quoted identifiers included.
            const std::size_t close = in_.find('>', pos_);
            if (close == std::string::npos) {
                pos_ = in_.size();
                emit_other();
                return false;
            }
            pos_ = close + 1;
            emit_other();
            return true;
        }
        }
        return false;
    }

    std::string in_;
    TokenHandler& handler_;
    std::size_t pos_ = 0;
    State state_ = State::data;
    State text_state_ = State::data;
    std::string text_;
    bool end_tag_ = false;
    std::string tag_name_;
    std::vector<Attribute> attributes_;
    std::string last_start_tag_;
    std::string temp_;
};

}  // namespace

void tokenize(std::string_view page, TokenHandler& handler) {
    Tokenizer(page, handler).run();
}

}  // namespace packer::publishing::html
