/*
 * Skips markup that yields no event, from just after its opening characters to its end.
 * comment_steps() loops over its own states and copies nothing from them. emit_other() delivers
 * the text gathered before the markup and sets the data state, which makes the next pass leave
 * through the default case with true. At the end of the page it returns false instead, which stops
 * run().
 */
#include <algorithm>

#include "packer/publishing/html_tokenizer_machine.h"

// What "<!" and "<?" open: comments, doctypes and bogus comments. None of them says anything to a
// page reader; each only ends the current piece of text.
namespace packer::publishing::html::detail {

bool Tokenizer::comment_steps() {
    for (;;) {
        const int c = at(pos_);
        switch (state_) {
        case State::markup_declaration_open: {
            const std::string_view rest = std::string_view(in_).substr(pos_);
            if (rest.starts_with("--")) {
                pos_ += 2;
                // The size test comes first because the comparison reads seven characters. Only
                // ASCII case is folded, so "<!DocType" matches too.
                state_ = State::comment_start;
            } else if (rest.size() >= 7 && std::equal(rest.begin(), rest.begin() + 7, "doctype", [](char a, char b) {
                           return lower(static_cast<unsigned char>(a)) == b;
                       })) {
                pos_ += 7;
                state_ = State::doctype;
            } else {
                // "[CDATA[" outside foreign content, and anything else, opens a bogus comment.
                state_ = State::bogus_comment;
            }
            break;
        }

        case State::comment_start:
            if (c == '-') {
                ++pos_;
                state_ = State::comment_start_dash;
            } else if (c == '>') {
                // "<!-->" is already a complete comment, and so is "<!--->" in the next state.
                // Without these branches the '>' would count as content and the comment would run
                // on.
                ++pos_;
                emit_other();
            } else {
                state_ = State::comment;
            }
            break;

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
            break;

        case State::comment: {
            // The nested-comment states only report errors; a comment ends at "-->" or "--!>".
            if (c == END) {
                // An unclosed comment swallows the rest of the page: "a<!--b" delivers only "a".
                emit_other();
                return false;
            }
            // Only a '-' can begin the end of a comment, so everything before it is jumped over.
            // In "a-b-->" the first dash leads to comment_end_dash, the 'b' leads back here, and
            // the next two dashes reach comment_end.
            const std::size_t dash = in_.find('-', pos_);
            if (dash == std::string::npos) {
                // No dash is left, so no end can follow; the next pass sees END and finishes
                // above.
                pos_ = in_.size();
            } else {
                pos_ = dash + 1;
                state_ = State::comment_end_dash;
            }
            break;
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
            break;

        case State::comment_end:
            if (c == '>') {
                ++pos_;
                emit_other();
            } else if (c == '!') {
                ++pos_;
                state_ = State::comment_end_bang;
            } else if (c == '-') {
                // Further dashes keep the state, so "--->" closes a comment as "-->" does.
                ++pos_;
            } else if (c == END) {
                emit_other();
                return false;
            } else {
                state_ = State::comment;
            }
            break;

        case State::comment_end_bang:
            // The dash after "--!" counts as the first of a new pair, so "--!-->" still ends the
            // comment.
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
            break;

        case State::bogus_comment:
        case State::doctype: {
            // Every doctype state ends at the first '>', quoted identifiers included.
            const std::size_t close = in_.find('>', pos_);
            if (close == std::string::npos) {
                // Without a '>' the remaining page belongs to the markup and is dropped; only the
                // text before it is delivered.
                pos_ = in_.size();
                emit_other();
                return false;
            }
            pos_ = close + 1;
            emit_other();
            break;
        }

        default: return true;  // a state of another part
        }
    }
}

}  // namespace packer::publishing::html::detail
