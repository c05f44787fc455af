#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/json.h"
#include "packer/publishing/github.h"
#include "packer/publishing/package.h"

// Whether the Studio would take the package as an update of the newest version already released on
// GitHub: found in the release list, fetched through gh and judged by the contract's own rule.
namespace packer::publishing {

struct PreviousVersion {
    enum class State {
        accepted,     // the Studio takes the package as an update of the earlier version
        refused,      // it would refuse it; `line` carries the rule's sentence as a warning
        none,         // no earlier release holds a file of the package's name
        unavailable,  // there is one, but it could not be fetched or read
    };
    State state = State::none;
    std::string tag;   // the release the earlier version came from; empty for none
    std::string line;  // one line of plain text for the dialog
};

inline constexpr std::string_view NO_PREVIOUS_VERSION = "Keine frühere Version dieses Pakets in den Releases gefunden.";

// Looks for the earlier version: the newest release of `releases` (GitHub's list, newest first)
// that is no draft, is not `chosen_tag` and holds a file named like the package. Downloads it
// through `github` into a new temporary folder that is removed on every path, reads it with the
// widget reader and applies the update rule. Blocks like every gh call; meant for the publish
// worker. Raises nothing: every failure becomes `unavailable` with a sentence of our own, never
// gh's output. Nothing for a tool package, which has no such rule.
std::optional<PreviousVersion> check_previous_version(const GitHub& github, std::string_view repository,
                                                      const Json& releases, const Package& package,
                                                      std::string_view chosen_tag);

}  // namespace packer::publishing
