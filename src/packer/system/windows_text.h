#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 and the wide text of the Windows calls, and the system's message for an error code: for the
// Windows files of every layer (compiled on Windows only).
namespace packer::system::windows_text {

// Ill-formed UTF-8 becomes U+FFFD, as the system converts it.
std::wstring wide(std::string_view utf8);
// Nothing when `utf8` is not well-formed UTF-8.
std::optional<std::wstring> wide_strict(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// FormatMessage's text for a system error code (GetLastError, an LSTATUS), without the line break
// that ends it; "Windows error N" when the system has none.
std::string message(unsigned long error);

}  // namespace packer::system::windows_text
