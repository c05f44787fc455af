#pragma once

#include <ctime>

// Calendar fields of a moment, thread-safe (the C library's localtime and gmtime share a buffer).
namespace packer::system::calendar {

std::tm local(std::time_t moment);
std::tm utc(std::time_t moment);

}  // namespace packer::system::calendar
