#!/usr/bin/env python3
"""A stand-in for the GitHub CLI: tests copy it as `gh` into a folder that they put first on PATH.

Each call appends one JSON line to calls.jsonl beside it: the arguments, the three GH_ variables
(None when unset), the process id and, for `release upload` / `release create`, the SHA-256, size
and folder name of the file argument as it is at that moment; for `release download`, the
--output path. It answers from scenario.json beside it, one entry per step ("auth", "repo",
"releases", "upload", "create", "download"):

    {"status": 0, "stdout": "...", "stdout_hex": "ff00", "stderr": "...", "sleep": 60}

For "download", "copy_from" names a file whose bytes are written to the --output path when the
status is 0, as gh does with the release file.

Paths in scenario.json are the host's, as this program opens them. On Windows the tests start it
through gh.exe (tests/support/gh_shim.cpp), which passes each argument that is a Windows path also
in its host form: `fake_gh.py --behind-shim WINDOWS HOST ... -- ARGUMENTS`. The calls are recorded
with the arguments as gh got them; the files are opened at their host paths.

For "releases", "all_releases" may hold a list instead of "stdout": the fake then answers the
first page as GitHub does (per_page from the query, 30 when it is missing).
"""
import hashlib
import json
import os
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))


def step(args):
    if args[:2] == ["auth", "status"]:
        return "auth"
    if args[:1] == ["api"] and len(args) > 1:
        return "releases" if "/releases" in args[1] else "repo"
    if args[:2] == ["release", "upload"]:
        return "upload"
    if args[:2] == ["release", "create"]:
        return "create"
    if args[:2] == ["release", "download"]:
        return "download"
    return "other"


def split_arguments(argv):
    """gh's arguments, and the host path of each argument that names a file in another form."""
    if argv[:1] != ["--behind-shim"]:
        return argv, {}
    end = argv.index("--")
    pairs = argv[1:end]
    return argv[end + 1:], dict(zip(pairs[0::2], pairs[1::2]))


def describe_file(path, host):
    try:
        with open(host, "rb") as f:
            data = f.read()
    except OSError as e:
        return {"path": path, "error": str(e)}
    return {
        "path": path,
        "sha256": hashlib.sha256(data).hexdigest(),
        "size": len(data),
        "folder": os.path.basename(os.path.dirname(host)),
        "name": os.path.basename(host),
    }


def main():
    args, host_paths = split_arguments(sys.argv[1:])
    host = lambda path: host_paths.get(path, path)
    name = step(args)
    try:
        with open(os.path.join(HERE, "scenario.json"), encoding="utf-8") as f:
            scenario = json.load(f)
    except FileNotFoundError:
        scenario = {}
    answer = scenario.get(name, {})

    record = {
        "step": name,
        "args": args,
        "env": {k: os.environ.get(k) for k in ("GH_PROMPT_DISABLED", "GH_HOST", "GH_PAGER")},
        "pid": os.getpid(),
    }
    if name in ("upload", "create") and len(args) > 3:
        record["file"] = describe_file(args[3], host(args[3]))
    output = args[args.index("--output") + 1] if "--output" in args[:-1] else None
    if name == "download":
        record["output"] = output
    with open(os.path.join(HERE, "calls.jsonl"), "a", encoding="utf-8") as log:
        log.write(json.dumps(record) + "\n")

    if answer.get("sleep"):
        time.sleep(answer["sleep"])

    if name == "download" and output and answer.get("copy_from") and answer.get("status", 0) == 0:
        with open(answer["copy_from"], "rb") as src, open(host(output), "wb") as dst:
            dst.write(src.read())

    if "all_releases" in answer:
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(args[1]).query)
        per_page = int(query.get("per_page", ["30"])[0])
        sys.stdout.write(json.dumps(answer["all_releases"][:per_page]))
    elif "stdout_hex" in answer:
        sys.stdout.buffer.write(bytes.fromhex(answer["stdout_hex"]))
    else:
        default = {"repo": '{"private": false, "archived": false, "disabled": false}', "releases": "[]"}
        sys.stdout.write(answer.get("stdout", default.get(name, "")))
    sys.stderr.write(answer.get("stderr", ""))
    sys.stdout.flush()
    sys.stderr.flush()
    return answer.get("status", 0)


if __name__ == "__main__":
    sys.exit(main())
