#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packer/publishing/package.h"

// The catalog's "multipart/form-data" request body.
namespace packer::publishing {

// Form fields in the order they are sent.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct MultipartBody {
    std::string boundary;  // "studio-" and 32 lower-case hexadecimal digits of a new random UUID
    Bytes body;
};

// The text parts in field order, then the file part "package" named by the manifest's id and the
// kind's extension, holding the snapshot's bytes unchanged. Names and values are written as they
// are; a new boundary is made for every body.
MultipartBody multipart(const Fields& fields, const Package& package);

// The same with a given boundary and file name; multipart() calls it.
Bytes multipart_body(const Fields& fields, std::string_view boundary, std::string_view file_name,
                     std::string_view content);

}  // namespace packer::publishing
