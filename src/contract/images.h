#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "contract/png.h"
#include "contract/svg.h"
#include "contract/zip_archive.h"

// The images of a package as the readers embed them: each bounded, sanitised (SVG) or verified
// (PNG), then written into the manifest as a data URI.
namespace contract::images {

// "data:" + media type + ";base64," + the bytes in standard Base64.
std::string data_uri(std::string_view media_type, std::string_view bytes);

// The data URI of every named image entry, each bounded, sanitised (SVG) or verified (PNG).
// Raises the errors::UserError of the first image that fails; archive failures pass unchanged.
std::map<std::string, std::string> embed_icons(const zip_archive::Reader& archive,
                                               const std::set<std::string>& icon_names);

}  // namespace contract::images
