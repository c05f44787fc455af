#!/usr/bin/env python3
"""Fails when a layer's file includes a header of a layer its target does not link.

The build already refuses most such includes, since each layer exposes only its own include root;
this check also names the ones a wider include path (a test's, a cross build's) would let pass.
Input: the table the configure step writes, one layer per line:
name, folder, include path, its other include folders (| between them), linked targets,
publicly linked targets (tabs).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_layers(path):
    layers = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            if not line.strip():
                continue
            name, folder, include_path, generated, links, public = (line.rstrip("\n").split("\t") + [""] * 6)[:6]
            strip = lambda words: [w for w in words.split() if not w.endswith("-NOTFOUND")]
            layers[name] = {"folder": folder, "include": include_path.rstrip("/") + "/",
                            "generated": [g for g in generated.split("|") if g and not g.endswith("NOTFOUND")],
                            "links": strip(links), "public": strip(public)}
    return layers


def reachable(layers, name):
    """The layers whose headers `name` may include: itself, what it links, and what those pass on."""
    seen = {name}
    todo = [l for l in layers[name]["links"] if l in layers]
    while todo:
        layer = todo.pop()
        if layer in seen:
            continue
        seen.add(layer)
        todo += [l for l in layers[layer]["public"] if l in layers]
    return seen


def owner(layers, header):
    for name, layer in layers.items():
        if header.startswith(layer["include"]):
            return name
        if any(os.path.isfile(os.path.join(folder, header)) for folder in layer["generated"]):
            return name
    return None


def main():
    layers = read_layers(sys.argv[1])
    faults = []
    for name, layer in layers.items():
        allowed = reachable(layers, name)
        for folder, _, files in os.walk(layer["folder"]):
            for file in sorted(files):
                if not file.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, file)
                with open(path, encoding="utf-8") as source:
                    text = source.read()
                for header in INCLUDE.findall(text):
                    if os.path.isfile(os.path.join(folder, header)):
                        continue  # beside the file itself
                    other = owner(layers, header)
                    if other is None:
                        faults.append(f"{path}: includes {header}, which belongs to no layer")
                    elif other not in allowed:
                        faults.append(f"{path}: includes {header} of layer {other}, which {name} does not link")
    for fault in faults:
        print(fault)
    print(f"{len(layers)} layers checked, {len(faults)} wrong includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
