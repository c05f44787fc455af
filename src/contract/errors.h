#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// The three failure kinds that cross module boundaries. A module may declare a narrower kind beside
// the functions that raise it (json::DecodeError, files::TargetExistsError, …), always derived
// from one of these three, so a caller that only shows failures catches the three alone. A broken
// precondition, a caller's own bug, is a std::logic_error and caught nowhere. A wrapping failure
// keeps its cause through std::throw_with_nested.
namespace contract::errors {

// A rejection carrying one complete German sentence for the user.
struct UserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure of the file system, a process or the network, with the platform's message.
struct IoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Outside data of an unexpected shape reached code that reads it: a JSON value, a JSON text, a ZIP
// layout, bytes that are not the UTF-8 they must be.
struct ShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// For callers that only show a failure: runs `call` and returns the message of the UserError,
// IoError or ShapeError it raises, or nothing when it returns. Other exceptions pass.
template <typename Call>
std::optional<std::string> failure_of(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const UserError& e) {
        return e.what();
    } catch (const IoError& e) {
        return e.what();
    } catch (const ShapeError& e) {
        return e.what();
    }
    return std::nullopt;
}

}  // namespace contract::errors
