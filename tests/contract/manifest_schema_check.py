#!/usr/bin/env python3
"""Holds the manifest schemas to the contract.

1. The committed schemas are what the generator makes from the contract's tables today.
2. Both examples and a table of valid manifests pass the schema and the contract (tavolin-pack --check).
3. A table of manifests that the contract refuses for a structural reason fails the schema too.

4. The authors' reference (docs/manifest.md) is the generator's too, and its examples are valid.

Usage: manifest_schema_check.py GENERATOR SCHEMAS_DIR TAVOLIN_PACK EXAMPLES_DIR REFERENCE_MD
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

from jsonschema import Draft202012Validator

generator, schemas, pack, examples, reference = sys.argv[1:6]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


with tempfile.TemporaryDirectory() as made:
    subprocess.run([generator, made, os.path.join(made, "manifest.md")], check=True)
    for name, committed in (("widget-manifest.schema.json", os.path.join(schemas, "widget-manifest.schema.json")),
                            ("tool-manifest.schema.json", os.path.join(schemas, "tool-manifest.schema.json")),
                            ("manifest.md", reference)):
        with open(os.path.join(made, name), "rb") as a, open(committed, "rb") as b:
            if a.read() != b.read():
                fail(f"{committed} differs from the generator's output; run manifest_schemas {schemas} {reference}")

validators = {}
for kind in ("widget", "tool"):
    with open(os.path.join(schemas, f"{kind}-manifest.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    validators[kind] = Draft202012Validator(schema)


SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">'
       '<rect x="8" y="8" width="48" height="48" fill="#27c7b6"/></svg>\n')


def contract_accepts(kind, manifest):
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "src"))
        with open(os.path.join(folder, "src", "manifest.json"), "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False)
        # Every image the manifest names, as a small inert SVG.
        for item in [manifest] + manifest.get("widgets", []) + manifest.get("tools", []):
            if isinstance(item, dict) and isinstance(item.get("icon"), str) and item["icon"].startswith("icons/"):
                os.makedirs(os.path.join(folder, "src", "icons"), exist_ok=True)
                with open(os.path.join(folder, "src", item["icon"]), "w", encoding="utf-8") as f:
                    f.write(SVG)
        run = subprocess.run([pack, kind, os.path.join(folder, "src"), folder, "--check"], capture_output=True, text=True)
        return run.returncode == 0, run.stderr.strip()


FIELD = {"key": "text", "type": "text", "label": "Text"}
WIDGET = {"type": "anna.uhren/uhr", "label": "Uhr", "render": {"kind": "text", "valueKey": "text"},
          "defaults": {"text": "12:00"}, "propertyGroups": [{"label": "Inhalt", "fields": [FIELD]}]}
BASE = {"id": "anna.uhren", "name": "Uhren", "format": "tavolin-widget-package", "license": "MIT",
        "version": "1.0.0", "apiVersion": "0.1", "widgets": [WIDGET]}
TOOL = {"id": "anna.werkzeug/hintergrund", "definitionVersion": "0.1", "label": "Hintergrund",
        "description": "Setzt die Farbe.", "context": "page", "capabilities": ["project.read", "project.write"],
        "action": {"kind": "set-page-background", "defaultColor": "#224466"}}
TOOL_BASE = {"format": "tavolin-tool-package", "apiVersion": "0.1", "id": "anna.werkzeug", "name": "Werkzeug",
             "version": "1.0.0", "license": "MIT", "tools": [TOOL]}


def changed(base, change):
    manifest = copy.deepcopy(base)
    change(manifest)
    return manifest


def set_path(path, value):
    def change(m):
        target = m
        for step in path[:-1]:
            target = target[step]
        if value is DELETE:
            del target[path[-1]]
        else:
            target[path[-1]] = value
    return change


DELETE = object()
W = ["widgets", 0]
FIELD0 = W + ["propertyGroups", 0, "fields", 0]

valid = [
    ("widget", "the smallest widget package", BASE),
    ("widget", "0.2 with a chart", changed(BASE, lambda m: (m.update(apiVersion="0.2"),
                                                             m["widgets"][0]["render"].update(kind="chart")))),
    ("widget", "a material widget", changed(BASE, lambda m: (m.update(apiVersion="0.2"),
                                                              m["widgets"][0]["render"].update(kind="material-widget"),
                                                              m["widgets"][0]["defaults"].update(materialKind="switch")))),
    ("widget", "a select, a range and a checkbox", changed(BASE, lambda m: (
        m["widgets"][0]["defaults"].update(unit="°C", size=5, shown=True),
        m["widgets"][0]["propertyGroups"][0]["fields"].extend([
            {"key": "unit", "type": "select", "label": "Einheit", "options": ["°C", "°F"]},
            {"key": "size", "type": "range", "label": "Größe", "min": 10, "max": 0, "step": 0.5},
            {"key": "shown", "type": "checkbox", "label": "Anzeigen"}])))),
    ("widget", "a name of 120 letters between spaces", changed(BASE, set_path(["name"], "  " + "x" * 120 + " "))),
    ("widget", "an image", changed(BASE, set_path(["widgets", 0, "icon"], "icons/uhr.svg"))),
    ("tool", "a set-page-background tool", TOOL_BASE),
    ("tool", "a colour picker", changed(TOOL_BASE, lambda m: (m["tools"][0].update(capabilities=[]),
                                                              m["tools"][0]["action"].update(kind="color-picker")))),
]
invalid = [
    ("widget", "a required member missing", changed(BASE, set_path(["version"], DELETE))),
    ("widget", "an unknown member", changed(BASE, set_path(["iconData"], "data:"))),
    ("widget", "a number for a text", changed(BASE, set_path(["name"], 5))),
    ("widget", "apiVersion as a number", changed(BASE, set_path(["apiVersion"], 0.1))),
    ("widget", "an unknown render kind", changed(BASE, set_path(W + ["render", "kind"], "video"))),
    ("widget", "a 0.2 render kind under 0.1", changed(BASE, set_path(W + ["render", "kind"], "chart"))),
    ("widget", "a material widget without its function", changed(BASE, lambda m: (
        m.update(apiVersion="0.2"), m["widgets"][0]["render"].update(kind="material-widget")))),
    ("widget", "a name of 121 letters", changed(BASE, set_path(["name"], "x" * 121))),
    ("widget", "a name of spaces only", changed(BASE, set_path(["name"], "   "))),
    ("widget", "an id of 81 characters", changed(BASE, set_path(["id"], "a." + "b" * 79))),
    ("widget", "an id that breaks the pattern", changed(BASE, set_path(["id"], "Anna.uhren"))),
    ("widget", "a version of two groups", changed(BASE, set_path(["version"], "1.0"))),
    ("widget", "an image outside icons/", changed(BASE, set_path(["icon"], "logo.svg"))),
    ("widget", "65 widgets", changed(BASE, lambda m: m.update(widgets=[
        dict(copy.deepcopy(WIDGET), type=f"anna.uhren/uhr{i}") for i in range(65)]))),
    ("widget", "no widgets", changed(BASE, set_path(["widgets"], []))),
    ("widget", "a reserved group", changed(BASE, set_path(W + ["propertyGroups", 0, "label"], "Generell"))),
    ("widget", "an unknown field type", changed(BASE, set_path(FIELD0 + ["type"], "date"))),
    ("widget", "options on a text field", changed(BASE, set_path(FIELD0 + ["options"], ["a"]))),
    ("widget", "min on a text field", changed(BASE, set_path(FIELD0 + ["min"], 1))),
    ("widget", "a select without options", changed(BASE, set_path(FIELD0 + ["type"], "select"))),
    ("widget", "a field key that breaks the pattern", changed(BASE, lambda m: (
        m["widgets"][0]["defaults"].update({"Bad-Key": "x"})))),
    ("widget", "an array as a default", changed(BASE, set_path(W + ["defaults", "text"], ["a"]))),
    ("widget", "a widget type outside any namespace", changed(BASE, set_path(W + ["type"], "uhr"))),
    ("tool", "a required member missing", changed(TOOL_BASE, set_path(["license"], DELETE))),
    ("tool", "two tools", changed(TOOL_BASE, lambda m: m["tools"].append(copy.deepcopy(TOOL)))),
    ("tool", "an unknown action", changed(TOOL_BASE, set_path(["tools", 0, "action", "kind"], "zoom"))),
    ("tool", "a colour of three digits", changed(TOOL_BASE, set_path(["tools", 0, "action", "defaultColor"], "#246"))),
    ("tool", "capabilities on a colour picker", changed(TOOL_BASE, set_path(["tools", 0, "action", "kind"],
                                                                            "color-picker"))),
    ("tool", "capabilities missing", changed(TOOL_BASE, set_path(["tools", 0, "capabilities"], ["project.read"]))),
    ("tool", "a label of 241 letters", changed(TOOL_BASE, set_path(["tools", 0, "label"], "x" * 241))),
    ("tool", "another context", changed(TOOL_BASE, set_path(["tools", 0, "context"], "project"))),
]

for example, kind in (("widget-package", "widget"), ("tool-package", "tool")):
    with open(os.path.join(examples, example, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    errors = list(validators[kind].iter_errors(manifest))
    if errors:
        fail(f"example {example}: {errors[0].message}")

# The reference's examples, widget first.
with open(reference, encoding="utf-8") as f:
    blocks = f.read().split("```json\n")[1:]
documented = [json.loads(block.split("```")[0]) for block in blocks]
if len(documented) != 2:
    fail(f"the reference shows {len(documented)} examples, not 2")
valid += [(kind, "the reference's example", m) for kind, m in zip(("widget", "tool"), documented)]

for kind, name, manifest in valid:
    errors = list(validators[kind].iter_errors(manifest))
    if errors:
        fail(f"valid {kind} manifest, {name}: the schema says {errors[0].message}")
    accepted, why = contract_accepts(kind, manifest)
    if not accepted:
        fail(f"valid {kind} manifest, {name}: the contract says {why}")

for kind, name, manifest in invalid:
    if validators[kind].is_valid(manifest):
        fail(f"refused {kind} manifest, {name}: the schema accepts it")
    accepted, _ = contract_accepts(kind, manifest)
    if accepted:
        fail(f"refused {kind} manifest, {name}: the contract accepts it")

print(f"{len(valid)} valid and {len(invalid)} refused manifests, both examples")
sys.exit(1 if failures else 0)
