/*
 * Converts a moment into a tm of the caller's own; these calls take the result first.
 */
#include "packer/system/calendar.h"

namespace packer::system::calendar {

std::tm local(std::time_t moment) {
    std::tm tm{};
    ::localtime_s(&tm, &moment);
    return tm;
}

std::tm utc(std::time_t moment) {
    std::tm tm{};
    ::gmtime_s(&tm, &moment);
    return tm;
}

}  // namespace packer::system::calendar
