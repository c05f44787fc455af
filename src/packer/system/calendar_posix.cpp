/*
 * Converts a moment into a tm of the caller's own through the reentrant POSIX calls.
 */
#include "packer/system/calendar.h"

namespace packer::system::calendar {

std::tm local(std::time_t moment) {
    std::tm tm{};
    ::localtime_r(&moment, &tm);
    return tm;
}

std::tm utc(std::time_t moment) {
    std::tm tm{};
    ::gmtime_r(&moment, &tm);
    return tm;
}

}  // namespace packer::system::calendar
