#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "packer/system/process.h"

// What starting a process does per system; one file per system defines it.
namespace packer::system::process {

// process::run without the shared checks: starts `program` in a process group (a job object on
// Windows) of its own, so that a time-out ends its children too, and captures at most
// options.max_output bytes of each stream.
Result _run(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Options& options);

// The failure of a program whose output passed options.max_output: "gh: Ausgabe ist größer als 32 MB."
std::string _too_much_output(const std::filesystem::path& program, const Options& options);

}  // namespace packer::system::process
