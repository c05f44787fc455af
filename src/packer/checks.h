#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/json.h"

// The readiness report for one export, and the verification of an existing package file. Nothing
// here writes to disk.
namespace packer::checks {

using json::Json;

struct Check {
    std::string label;
    std::string state;  // "ok", "error", "wait" or "saved"
    std::string detail;
};

struct Result {
    std::vector<Check> checks;
    std::optional<Json> manifest;
    std::uint64_t size = 0;
    std::optional<std::filesystem::path> target;

    bool ready() const;
    bool saved() const;
};

// Six lines; raises nothing.
Result inspect(std::string_view source, std::string_view destination, std::string_view kind,
               std::string_view filename = {});

// Whether `target` holds the same entries, byte for byte, as the freshly built archive.
bool _same_package_content(std::string_view built, const std::filesystem::path& target,
                           std::string_view kind);

// 1234567 -> "1.234.567".
std::string group_digits(std::uint64_t value);

// Empty, or a form of the current folder such as "." or "./".
bool _not_chosen(std::string_view path);

// (kind, manifest). Raises errors::UserError, errors::IoError or a reader's errors::ShapeError.
std::pair<std::string, Json> inspect_archive(const std::filesystem::path& path);

}  // namespace packer::checks
