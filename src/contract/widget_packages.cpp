#include "contract/widget_packages.h"

namespace widget_packages {

bool _short_text(const Json& value, std::size_t limit) {
    if (!value.is_string()) return false;
    const std::size_t n = text::length(text::strip(value.get_ref<const std::string&>()));
    return n >= 1 && n <= limit;
}

}  // namespace widget_packages
