#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/json.h"
#include "packer/system/files.h"

namespace packer::packing::core {
struct Kind;
}

// The readiness report for one export, and the verification of an existing package file. Nothing
// here writes to disk.
namespace packer::packing::checks {

using contract::json::Json;

// ok: the step passed. error: it failed and the detail says why. wait: it did not run because a
// step it needs did not pass. saved: only on the last line, the target holds this very package.
enum class State { ok, error, wait, saved };

struct Check {
    std::string label;
    State state = State::wait;
    std::string detail;  // empty for wait
};

struct Result {
    std::vector<Check> checks;
    std::optional<Json> manifest;
    std::uint64_t size = 0;
    std::optional<std::filesystem::path> target;

    bool ready() const;
    bool saved() const;
};

// Six lines; raises nothing. An empty path is not chosen.
// `epoch` is SOURCE_DATE_EPOCH as the entry found it.
Result inspect(const std::filesystem::path& source, const std::filesystem::path& destination,
               const packing::core::Kind& kind, std::string_view filename = {},
               const std::optional<std::string>& epoch = {});

// Whether `target` holds the same entries, byte for byte, as the freshly built archive.
bool _same_package_content(std::string_view built, const std::filesystem::path& target);

// 1234567 -> "1.234.567".
std::string group_digits(std::uint64_t value);

// Empty, or a form of the current folder such as "." or "./".
bool _not_chosen(const std::filesystem::path& path);

// The kind that a package file's extension names, compared without regard to case; nullptr when
// it names none.
const packing::core::Kind* kind_of_file(const std::filesystem::path& path);

// What inspect_archive found: the kind's row (never null) and the manifest its reader returned.
struct Inspected {
    const packing::core::Kind* kind;
    Json manifest;
};

// An extension that names no kind is refused. Raises contract::errors::UserError, contract::errors::IoError or a
// reader's contract::errors::ShapeError. The file is opened once; with `bytes_read`, the bytes that
// were judged are left there, also when the reader refuses them (and, for a file whose extension
// names no kind, the bytes of a regular file within the limit).
Inspected inspect_archive(const std::filesystem::path& path, std::optional<std::string>* bytes_read = nullptr);

// inspect_archive of a file already read with system::files::read_bounded: `name` gives the kind.
Inspected inspect_read(const std::filesystem::path& name, const system::files::Bounded& file);

}  // namespace packer::packing::checks
