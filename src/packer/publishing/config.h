#pragma once

#include <chrono>
#include <string_view>

// Built-in addresses of the publishing subsystem. There is no configuration file: each object that
// uses a value takes it as a constructor argument defaulting to the value here, so tests point it
// at loopback doubles.
namespace packer::publishing {

// The host name that gh is pointed at (GH_HOST and every --hostname).
inline constexpr std::string_view GITHUB_HOST = "github.com";
// The HTTPS origin of the GitHub web site, without a trailing slash.
inline constexpr std::string_view GITHUB_ORIGIN = "https://github.com";
// The GitHub CLI's home page; messages name its bare host.
inline constexpr std::string_view GITHUB_CLI_HOME = "https://cli.github.com";
// The HTTPS base address of the package catalog.
inline constexpr std::string_view CATALOG = "https://katalog.tavolin.de";

// Each gh process; an upload of the largest package over a slow line stays well inside it.
inline constexpr std::chrono::milliseconds GH_TIMEOUT{std::chrono::seconds(90)};

}  // namespace packer::publishing
