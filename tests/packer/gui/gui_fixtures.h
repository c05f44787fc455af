#pragma once

// Shared by the front end's tests: the dialog seam that records instead of blocking, and small
// valid package sources.
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contract/json.h"
#include "packer/gui/dialogs.h"

namespace gui_test {

// Answers boxes and choosers from queues and records what they showed.
using Recorder = packer::gui::QueuedDialogs;

inline const char* const SVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill="#27c7b6" /></svg>)";

// A widget manifest with `widgets` widgets; `icons` names package and widget images in turn.
inline json::Json widget_manifest(int widgets = 1, const std::vector<std::string>& icons = {}) {
    json::Json m = json::Json::parse(R"({"id":"demo.widgets","name":"Demo","format":"tavolin-widget-package",
        "license":"MIT","version":"1.0.0","apiVersion":"0.1","widgets":[]})");
    for (int i = 0; i < widgets; ++i) {
        json::Json w = json::Json::parse(R"({"type":"","label":"Uhr","render":{"kind":"text","valueKey":"text"},
            "defaults":{"text":"hi"},"propertyGroups":[{"label":"Inhalt","fields":[{"key":"text","type":"text","label":"Text"}]}]})");
        w["type"] = "demo.widgets/clock" + std::to_string(i);
        m["widgets"].push_back(w);
    }
    if (!icons.empty()) m["icon"] = "icons/" + icons[0];
    for (std::size_t i = 1; i < icons.size(); ++i) m["widgets"][i - 1]["icon"] = "icons/" + icons[i];
    return m;
}

inline json::Json tool_manifest() {
    return json::Json::parse(R"({"format":"tavolin-tool-package","apiVersion":"0.1","id":"demo.tools",
        "name":"Demo Tools","version":"1.0.0","license":"MIT","tools":[{"id":"demo.tools/background",
        "definitionVersion":"0.1","label":"Hintergrund","description":"Setzt die Hintergrundfarbe",
        "context":"page","capabilities":["project.read","project.write"],
        "action":{"kind":"set-page-background","defaultColor":"#224466"}}]})");
}

inline void write_file(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Writes manifest.json and an SVG for every image the manifest names.
inline void write_source(const std::filesystem::path& dir, const json::Json& manifest,
                         const std::vector<std::string>& icons = {}) {
    write_file(dir / "manifest.json", manifest.dump(2));
    for (const auto& icon : icons) write_file(dir / "icons" / icon, SVG);
}

}  // namespace gui_test
