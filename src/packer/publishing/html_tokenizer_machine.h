#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "packer/publishing/html_references.h"
#include "packer/publishing/html_tokenizer.h"

// The tokenizer's one state machine, shared by the files that hold its parts: text and end tags
// (html_tokenizer.cpp), tags with their attributes (_tags), script data (_script), comments and
// doctypes (_comments). Only those files include this header.
namespace packer::publishing::html::detail {

inline constexpr std::string_view REPLACEMENT = "\xef\xbf\xbd";  // U+FFFD
inline constexpr int END = -1;

inline bool is_space(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
inline bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool is_alpha(int c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
inline char lower(int c) { return static_cast<char>(is_upper(c) ? c + ('a' - 'A') : c); }

enum class State {
    // text and end tags
    data,
    rcdata,
    rawtext,
    plaintext,
    tag_open,
    end_tag_open,
    // the end tag states of rcdata, rawtext and script text; `text_state_` is where they return
    raw_less_than,
    raw_end_tag_open,
    raw_end_tag_name,
    // tags and attributes
    tag_name,
    before_attribute_name,
    attribute_name,
    after_attribute_name,
    before_attribute_value,
    attribute_value_double,
    attribute_value_single,
    attribute_value_unquoted,
    after_attribute_value,
    self_closing_start_tag,
    // script data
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
    // comments and doctypes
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

class Tokenizer {
public:
    Tokenizer(std::string_view page, TokenHandler& handler);
    void run();

private:
    // One step of the machine; false at the end of the page. The text states step here, every
    // other part runs in its own file until the machine leaves it, so that a run of one part's
    // states costs no call per character.
    bool step();
    bool tag_steps();
    bool script_steps();
    bool comment_steps();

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

    void new_attribute();
    void emit_tag();

    // A comment, a doctype or an end tag ends the current piece of text.
    void emit_other() {
        flush_text();
        state_ = State::data;
    }

    bool appropriate_end_tag() const { return tag_name_ == last_start_tag_; }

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

}  // namespace packer::publishing::html::detail
