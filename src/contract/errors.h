#pragma once

#include <stdexcept>
#include <string>

// The three failure kinds that cross module boundaries. A wrapping failure keeps its cause
// through std::throw_with_nested.
namespace errors {

// A rejection carrying one complete German sentence for the user.
struct UserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure of the file system, a process or the network, with the platform's message.
struct IoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON value of an unexpected shape reached code that assumes a shape.
struct ShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace errors
