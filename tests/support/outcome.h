#pragma once

#include <functional>
#include <string>

#include "contract/errors.h"
#include "contract/json.h"

namespace test_support {

// What `call` raised, as one text: a UserError's sentence, the other kinds (a JSON decoding failure
// told apart from other shapes) with their names in front; empty when it returned.
inline std::string outcome(const std::function<void()>& call) {
    try {
        call();
    } catch (const contract::errors::UserError& e) {
        return e.what();
    } catch (const contract::errors::IoError& e) {
        return std::string("IoError: ") + e.what();
    } catch (const contract::json::DecodeError& e) {
        return std::string("DecodeError: ") + e.what();
    } catch (const contract::errors::ShapeError& e) {
        return std::string("ShapeError: ") + e.what();
    }
    return "";
}

}  // namespace test_support
