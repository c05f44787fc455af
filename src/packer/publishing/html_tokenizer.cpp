/*
 * Turns a page into start-tag and text events for a handler. The constructor copies the page into
 * in_ with its line breaks unified, run() repeats step() until that returns false, and step()
 * picks the code for the current state_. Text states advance here by one run or one character;
 * tag, script and comment states are passed to tag_steps(), script_steps() and comment_steps(),
 * which share pos_ and state_ with this code. Characters gather in text_ until flush_text() hands
 * them over as one piece.
 */
#include "packer/publishing/html_tokenizer.h"

#include "packer/publishing/html_tokenizer_machine.h"

// No Debian library exposes the standard's tokenizer on its own (the parsers there build a tree
// and drop or move what the tree builder refuses), so this is the smallest exact layer of our own.
// This file holds the machine's loop and its text states; the other parts have files of their own.
namespace packer::publishing::html {

namespace detail {

Tokenizer::Tokenizer(std::string_view page, TokenHandler& handler) : handler_(handler) {
    // Line breaks as the input stream reads them: CR LF and a lone CR become LF.
    in_.reserve(page.size());
    // "a\r\n\rb" becomes "a\n\nb": the LF after a CR is skipped so that the pair counts once.
    // Later states therefore never meet a CR.
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\r') {
            in_ += '\n';
            if (i + 1 < page.size() && page[i + 1] == '\n') ++i;
        } else {
            in_ += page[i];
        }
    }
}

void Tokenizer::run() {
    while (step()) {}
    // The loop can stop with characters still in text_, such as a page that ends in plain text, so
    // the last piece is delivered here.
    flush_text();
}

bool Tokenizer::step() {
    const int c = at(pos_);
    switch (state_) {
    case State::data:
        if (c == END) return false;
        if (c == '&') {
            // The replacement goes to text_ and not back into in_, so the '<' decoded from
            // "&lt;b>" cannot open a tag.
            reference(text_, false);
        } else if (c == '<') {
            ++pos_;
            state_ = State::tag_open;
        } else {
            // The current character matches neither stop, so the run takes at least one byte and
            // the loop advances. A NUL passes through unchanged here, unlike in the three states
            // below.
            copy_run(text_, [](int x) { return x == '&' || x == '<'; });
        }
        return true;

    case State::rcdata:
        if (c == END) return false;
        if (c == '&') {
            reference(text_, false);
        } else if (c == '<') {
            ++pos_;
            // The raw end tag states serve several text states; this records where they return
            // when no end tag follows.
            text_state_ = State::rcdata;
            state_ = State::raw_less_than;
        } else if (c == 0) {
            ++pos_;
            text_ += REPLACEMENT;
        } else {
            copy_run(text_, [](int x) { return x == '&' || x == '<' || x == 0; });
        }
        return true;

    // '&' is an ordinary character here, so references stay as written.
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

    // No character leads out of this state; it lasts to the end of the page.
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
            // pos_ stays on the letter, because the tag name states collect it as the first
            // character of the name.
            new_tag(false);
            state_ = State::tag_name;
        } else if (c == '?') {
            state_ = State::bogus_comment;
        } else {
            // A '<' that opens nothing is text. The character after it is not consumed but read
            // again as data, so "a < b" survives whole.
            text_ += '<';
            state_ = State::data;
        }
        return true;

    case State::end_tag_open:
        if (is_alpha(c)) {
            new_tag(true);
            state_ = State::tag_name;
        } else if (c == '>') {
            // "</>" disappears without flushing, so "a</>b" reaches the handler as the single
            // piece "ab".
            ++pos_;
            state_ = State::data;
        } else if (c == END) {
            text_ += "</";
            state_ = State::data;
        } else {
            state_ = State::bogus_comment;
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
        // Only an end tag named like last_start_tag_ closes raw text. After a title start tag,
        // "</TITLE>" matches because tag_name_ is lower case, while "</b>" falls through to the
        // last branch.
        if ((is_space(c) || c == '/' || c == '>') && appropriate_end_tag()) {
            ++pos_;
            state_ = c == '>' ? State::data : c == '/' ? State::self_closing_start_tag : State::before_attribute_name;
            if (c == '>') emit_tag();
        } else if (is_alpha(c)) {
            ++pos_;
            tag_name_ += lower(c);
            // temp_ keeps the letters in their original case, since tag_name_ can no longer
            // restore them.
            temp_ += static_cast<char>(c);
        } else {
            // Not the awaited end tag: what was consumed returns to the text as written, and the
            // current character is read again in the state that was left.
            text_ += "</";
            text_ += temp_;
            state_ = text_state_;
        }
        return true;

    // Every other state belongs to a part whose loop handles exactly these labels.
    case State::tag_name:
    case State::before_attribute_name:
    case State::attribute_name:
    case State::after_attribute_name:
    case State::before_attribute_value:
    case State::attribute_value_double:
    case State::attribute_value_single:
    case State::attribute_value_unquoted:
    case State::after_attribute_value:
    case State::self_closing_start_tag: return tag_steps();

    case State::script_data:
    case State::script_less_than:
    case State::script_escape_start:
    case State::script_escape_start_dash:
    case State::script_escaped:
    case State::script_escaped_dash:
    case State::script_escaped_dash_dash:
    case State::script_escaped_less_than:
    case State::script_double_escape_start:
    case State::script_double_escaped:
    case State::script_double_escaped_dash:
    case State::script_double_escaped_dash_dash:
    case State::script_double_escaped_less_than:
    case State::script_double_escape_end: return script_steps();

    case State::markup_declaration_open:
    case State::comment_start:
    case State::comment_start_dash:
    case State::comment:
    case State::comment_end_dash:
    case State::comment_end:
    case State::comment_end_bang:
    case State::bogus_comment:
    case State::doctype: return comment_steps();
    }
    return false;
}

}  // namespace detail

// The tokenizer lives only for this call and clears its text buffer after each piece, so a handler
// must copy any text it wants to keep.
void tokenize(std::string_view page, TokenHandler& handler) { detail::Tokenizer(page, handler).run(); }

}  // namespace packer::publishing::html
