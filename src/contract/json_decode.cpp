#include "contract/json.h"

// Placeholder until the strict decoder lands.
namespace json {
Json decode(std::string_view, NonFinite) { throw DecodeError("not implemented"); }
}  // namespace json
