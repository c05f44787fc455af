/*
 * Walks through script text one character at a time, choosing each step by state_ and collecting
 * the text in text_. The path runs from plain script text through the opening of "<!--" into
 * escaped text, and from there into double-escaped text when a "<script" tag turns up. temp_
 * gathers a tag name to compare with "script", and text_state_ notes which text was being read
 * when a possible end tag began. That end tag is left to another group of states, reached by
 * returning.
 */
#include "packer/publishing/html_tokenizer_machine.h"

// The contents of a script element: its end tag, and the escaped ("<!--") and double-escaped
// ("<!--<script>") text in which "</script>" does not end it.
namespace packer::publishing::html::detail {

// Returns false when the input runs out and true once state_ belongs to another group. c is read
// afresh on each pass, so a branch that changes state_ without moving pos_ hands the same
// character to the next state. The less-than states use this at END: they put back what is pending
// and let the text state return false.
bool Tokenizer::script_steps() {
    for (;;) {
        const int c = at(pos_);
        switch (state_) {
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
            break;

        case State::script_less_than:
            if (c == '/') {
                ++pos_;
                // Neither '<' nor '/' is in text_ yet, because both may turn out to belong to the
                // end tag. text_state_ tells this case apart from the same step in escaped text.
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
            break;

        case State::script_escape_start:
        case State::script_escape_start_dash:
            if (c == '-') {
                ++pos_;
                text_ += '-';
                // Two dashes lead straight to the dash-dash state, not to script_escaped, so
                // "<!-->" is back in script_data at its '>'.
                state_ = state_ == State::script_escape_start ? State::script_escape_start_dash
                                                              : State::script_escaped_dash_dash;
            } else {
                state_ = State::script_data;
            }
            break;

        case State::script_escaped:
        case State::script_escaped_dash:
        case State::script_escaped_dash_dash:
            if (c == END) return false;
            // Every branch below uses up c, so pos_ moves once here. The '<' branch adds nothing
            // to text_, since an end tag may start there; script_escaped_less_than adds it when
            // none does.
            ++pos_;
            if (c == '-') {
                text_ += '-';
                // Further dashes stay in the dash-dash state, so "--->" closes the escaped text
                // just as "-->" does.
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
            break;

        case State::script_escaped_less_than:
            if (c == '/') {
                ++pos_;
                temp_.clear();
                text_state_ = State::script_escaped;
                state_ = State::raw_end_tag_open;
            } else if (is_alpha(c)) {
                // The letter is not consumed: script_double_escape_start reads it again as the
                // first letter of the name in temp_.
                temp_.clear();
                text_ += '<';
                state_ = State::script_double_escape_start;
            } else {
                text_ += '<';
                state_ = State::script_escaped;
            }
            break;

        case State::script_double_escape_start:
        case State::script_double_escape_end:
            if (is_space(c) || c == '/' || c == '>') {
                ++pos_;
                // The whole name must match: "<script>" gives "script" and enters double-escaped
                // text, while "<scripts>" gives "scripts" and stays in escaped text. For the
                // closing tag the choice is reversed.
                const bool script = temp_ == "script";
                if (state_ == State::script_double_escape_start) {
                    state_ = script ? State::script_double_escaped : State::script_escaped;
                } else {
                    state_ = script ? State::script_escaped : State::script_double_escaped;
                }
                text_ += static_cast<char>(c);
            } else if (is_alpha(c)) {
                ++pos_;
                // temp_ is lower-cased for the comparison while text_ keeps the spelling of the
                // page, so "<SCRIPT>" counts too.
                temp_ += lower(c);
                text_ += static_cast<char>(c);
            } else {
                // Any other character, END included, shows that this is no script tag. It is left
                // for the text state to read again.
                state_ =
                    state_ == State::script_double_escape_start ? State::script_escaped : State::script_double_escaped;
            }
            break;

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
                // No end tag can start here, so '<' goes into text_ at once, unlike in escaped
                // text. "</script>" merely leads back to script_escaped, where the next
                // "</script>" can end the element.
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
            break;

        case State::script_double_escaped_less_than:
            if (c == '/') {
                ++pos_;
                temp_.clear();
                text_ += '/';
                state_ = State::script_double_escape_end;
            } else {
                // The '<' is already in text_, so the character after it is simply read again as
                // double-escaped text.
                state_ = State::script_double_escaped;
            }
            break;

        default: return true;  // a state of another part
        }
    }
}

}  // namespace packer::publishing::html::detail
