#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"

// Whether the Studio takes a new widget package as an update of the version its users have, by
// the contract's own rule, and what the update adds.
namespace packer::packing::update_check {

using contract::json::Json;

struct Comparison {
    std::string previous_version;  // as the earlier manifest writes it
    std::string version;           // the new package's
    // The rule's own sentence when the Studio refuses the update.
    std::optional<std::string> error;
    // Widget types that the earlier version lacks, in the new package's order; empty when refused.
    std::vector<std::string> added_widgets;
    // Types of kept widgets whose image changed, appeared or went away; empty when refused.
    std::vector<std::string> changed_images;

    bool ok() const { return !error; }
};

// Applies validate_additive_update(previous, incoming) as the Studio does. Both manifests are
// widget manifests as the reader returns them (with iconData). Raises nothing for a refusal; it
// lets an contract::errors::ShapeError pass for manifests the contract would not have accepted.
Comparison compare(const Json& previous, const Json& incoming);

// "Update von 1.0.0 auf 1.1.0 zulässig: 2 neue Widgets (uhr, datum), 1 geändertes Bild (karte)."
// `origin`, when given, follows the earlier version in brackets ("1.0.0 (Release v1.0.0)").
std::string summary(const Comparison& comparison, std::string_view origin = {});

// The refused update as one sentence that names the earlier version and ends in the rule's own.
std::string refusal(const Comparison& comparison, std::string_view origin = {});

// The manifest of the earlier version in `file`, read by the widget reader. Raises
// contract::errors::UserError with one sentence naming the file as `shown` when it cannot be read, is no
// widget package or is refused by the reader.
Json read_previous(const std::filesystem::path& file, std::string_view shown);

// The verdict as the command line's JSON report writes it: previous_version, ok, error (the
// rule's sentence), added_widgets, changed_images.
Json to_json(const Comparison& comparison);
// The same for an earlier version that could not be read.
Json to_json_failed(const std::string& sentence);

}  // namespace packer::packing::update_check
