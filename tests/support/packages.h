#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Small valid package sources for tests that need a whole package rather than one rule.
namespace test_support {

// Manifests with one widget or one tool, as JSON text. `icon` adds "icon" members naming that image
// on the package and its first widget/tool.
std::string widget_manifest(const std::string& id = "demo.widgets", const std::string& icon = "");
std::string tool_manifest(const std::string& id = "demo.tools", const std::string& icon = "");

// A widget manifest of id demo.widgets with `widgets` widgets. `icons` are file names under icons/:
// the first is the package's image, each further one the image of the next widget.
std::string widget_manifest(int widgets, const std::vector<std::string>& icons = {});

// A 1 x 1 PNG and a small SVG that pass the image checks.
std::string tiny_png();
std::string tiny_svg();

// Writes manifest.json and, for each name in `icons`, icons/{name} holding tiny_svg() into `dir`.
void write_source(const std::filesystem::path& dir, const std::string& manifest,
                  const std::vector<std::string>& icons = {});

}  // namespace test_support
