#!/usr/bin/env python3
"""A loopback HTTPS double of the GitHub API of an enterprise host, for the real gh client.

    github_double.py STATE_DIR [--port 443] [--lifetime 120]

Makes a test certificate authority and a server certificate for localhost, 127.0.0.1 and ::1 with
openssl in STATE_DIR (ca.pem is what the client trusts), reads STATE_DIR/scenario.json, listens on
127.0.0.1 and ::1, prints "ready" and serves until it is stopped or its lifetime is over.

Scenario: {"token": "...", "login": "...", "repositories": {"owner/repo": {"repository": {...},
"tags": ["v1.0.0"], "releases": [{"tag_name": ..., "draft": ..., "assets": [{"name": ..., "data_hex": ...}]}]}}}

The paths gh uses for an enterprise host: /api/v3/ (REST), /api/graphql, /api/uploads/. Each
request is logged to STATE_DIR/requests.jsonl; one that the double does not serve is logged with
"served": false and answered 404. Each upload is logged with the SHA-256 of the bytes received,
and refused when it differs from the sha256 in the scenario ("expect_sha256"). An asset's bytes
(its "data_hex", or what was uploaded) are served at its API address, as GitHub serves them to a
client that asks for application/octet-stream.
"""
import argparse
import hashlib
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


def make_certificates(state):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=state, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=60)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Packer Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost")
    with open(os.path.join(state, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class State:
    def __init__(self, state_dir):
        self.dir = state_dir
        with open(os.path.join(state_dir, "scenario.json"), encoding="utf-8") as f:
            self.scenario = json.load(f)
        self.next_id = 1
        for repo in self.scenario.get("repositories", {}).values():
            for release in repo.setdefault("releases", []):
                self.complete(release)

    def complete(self, release):
        release.setdefault("id", self.next_id)
        self.next_id += 1
        release.setdefault("draft", False)
        release.setdefault("assets", [])
        for asset in release["assets"]:
            asset.setdefault("id", 1000 + self.next_id)
            self.next_id += 1
            if "data_hex" in asset:
                asset.setdefault("size", len(bytes.fromhex(asset["data_hex"])))

    def log(self, entry):
        with LOCK, open(os.path.join(self.dir, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None  # set before serving

    def log_message(self, *args):
        pass

    # --- plumbing ------------------------------------------------------------------------------

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, status, payload, headers=None):
        data = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_bytes(self, data):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        split = urllib.parse.urlsplit(self.path)
        body = self.body()
        entry = {"method": self.command, "path": self.path, "served": True}
        with LOCK:
            try:
                if self.headers.get("Authorization") != "token " + self.state.scenario["token"]:
                    entry["unauthorised"] = True
                    self.answer(401, {"message": "Bad credentials"})
                else:
                    self.route(split, body, entry)
            except Exception as e:  # a fault of the double shows in the log, not as a hang
                entry["served"] = False
                entry["error"] = repr(e)
                self.answer(500, {"message": "double failed"})
        self.state.log(entry)

    do_GET = do_HEAD = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any

    def origin(self):
        return "https://" + self.headers.get("Host", "localhost")

    def release_json(self, full_name, release):
        api = self.origin() + "/api/v3/repos/" + full_name + "/releases/" + str(release["id"])
        out = dict(release)
        out["url"] = api
        out["html_url"] = self.origin() + "/" + full_name + "/releases/tag/" + release["tag_name"]
        out["upload_url"] = (self.origin() + "/api/uploads/repos/" + full_name + "/releases/" +
                             str(release["id"]) + "/assets{?name,label}")
        out["assets"] = [self.asset_json(full_name, release, a) for a in release["assets"]]
        return out

    def asset_json(self, full_name, release, asset):
        out = dict(asset)
        out.pop("data_hex", None)
        out.setdefault("state", "uploaded")
        out["url"] = self.origin() + "/api/v3/repos/" + full_name + "/releases/assets/" + str(asset["id"])
        out["browser_download_url"] = (self.origin() + "/" + full_name + "/releases/download/" +
                                       urllib.parse.quote(release["tag_name"], safe="") + "/" + asset["name"])
        return out

    # --- routes --------------------------------------------------------------------------------

    def route(self, split, body, entry):
        path = split.path
        repos = self.state.scenario.get("repositories", {})
        if path == "/api/graphql" and self.command == "POST":
            return self.graphql(json.loads(body or b"{}"), entry)
        if path in ("/api/v3", "/api/v3/") and self.command == "GET":
            return self.answer(200, {}, {"X-Oauth-Scopes": "repo, read:org"})

        for prefix in ("/api/v3/repos/", "/api/uploads/repos/"):
            if not path.startswith(prefix):
                continue
            rest = urllib.parse.unquote(path[len(prefix):]).split("/")
            full_name = "/".join(rest[:2])
            repo = repos.get(full_name)
            if repo is None:
                return self.answer(404, {"message": "Not Found"})
            tail = rest[2:]
            if prefix == "/api/uploads/repos/":
                return self.upload(full_name, repo, tail, split, body, entry)
            return self.rest(full_name, repo, tail, split, body, entry)
        entry["served"] = False
        return self.answer(404, {"message": "Not Found"})

    def rest(self, full_name, repo, tail, split, body, entry):
        releases = repo["releases"]
        reading = self.command in ("GET", "HEAD")
        if tail == [] and reading:
            return self.answer(200, repo["repository"])
        if tail == ["releases"] and reading:
            query = urllib.parse.parse_qs(split.query)
            per_page = int(query.get("per_page", ["30"])[0])
            entry["per_page"] = per_page
            return self.answer(200, [self.release_json(full_name, r) for r in releases[:per_page]])
        if len(tail) == 2 and tail[0] == "releases" and reading:
            for r in releases:
                if str(r["id"]) == tail[1]:
                    return self.answer(200, self.release_json(full_name, r))
            return self.answer(404, {"message": "Not Found"})
        if len(tail) == 3 and tail[:2] == ["releases", "assets"] and reading:
            for r in releases:
                for a in r["assets"]:
                    if str(a["id"]) == tail[2] and "data_hex" in a:
                        entry["download"] = {"name": a["name"], "accept": self.headers.get("Accept")}
                        return self.send_bytes(bytes.fromhex(a["data_hex"]))
            return self.answer(404, {"message": "Not Found"})
        if tail[:2] == ["releases", "tags"] and reading:
            tag = "/".join(tail[2:])
            for r in releases:
                if r["tag_name"] == tag and not r["draft"]:
                    return self.answer(200, self.release_json(full_name, r))
            return self.answer(404, {"message": "Not Found"})
        if tail == ["releases"] and self.command == "POST":
            params = json.loads(body)
            entry["params"] = params
            release = {"tag_name": params["tag_name"], "name": params.get("name", ""),
                       "body": params.get("body", ""), "draft": bool(params.get("draft")),
                       "prerelease": bool(params.get("prerelease"))}
            if release["tag_name"] not in repo.get("tags", []):
                # GitHub would make the tag; gh's --verify-tag should have stopped before this.
                entry["created_tag"] = True
            self.state.complete(release)
            releases.insert(0, release)
            return self.answer(201, self.release_json(full_name, release))
        if len(tail) == 2 and tail[0] == "releases" and self.command == "PATCH":
            params = json.loads(body)
            entry["params"] = params
            for r in releases:
                if str(r["id"]) == tail[1]:
                    for key in ("draft", "name", "body", "prerelease", "tag_name"):
                        if key in params:
                            r[key] = params[key]
                    return self.answer(200, self.release_json(full_name, r))
            return self.answer(404, {"message": "Not Found"})
        entry["served"] = False
        return self.answer(404, {"message": "Not Found"})

    def upload(self, full_name, repo, tail, split, body, entry):
        if not (len(tail) == 3 and tail[0] == "releases" and tail[2] == "assets" and self.command == "POST"):
            entry["served"] = False
            return self.answer(404, {"message": "Not Found"})
        name = urllib.parse.parse_qs(split.query).get("name", [""])[0]
        digest = hashlib.sha256(body).hexdigest()
        entry["upload"] = {"name": name, "sha256": digest, "size": len(body)}
        expected = self.state.scenario.get("expect_sha256")
        if expected and digest != expected:
            entry["upload"]["refused"] = True
            return self.answer(422, {"message": "checksum differs"})
        for r in repo["releases"]:
            if str(r["id"]) == tail[1]:
                if any(a["name"] == name for a in r["assets"]):
                    return self.answer(422, {"message": "Validation Failed", "errors": [{"code": "already_exists"}]})
                asset = {"id": 1000 + self.state.next_id, "name": name, "size": len(body), "sha256": digest,
                         "data_hex": body.hex()}
                self.state.next_id += 1
                r["assets"].append(asset)
                return self.answer(201, self.asset_json(full_name, r, asset))
        return self.answer(404, {"message": "Not Found"})

    def graphql(self, request, entry):
        query = request.get("query", "")
        variables = request.get("variables") or {}
        entry["graphql"] = {"query": " ".join(query.split()), "variables": variables}
        if "viewer" in query and "login" in query:
            return self.answer(200, {"data": {"viewer": {"login": self.state.scenario.get("login", "tester")}}})
        repo = self.state.scenario.get("repositories", {}).get(
            "%s/%s" % (variables.get("owner"), variables.get("name")))
        if "repository(" in query and repo is None:
            return self.answer(200, {"data": {"repository": None},
                                     "errors": [{"type": "NOT_FOUND", "message": "Could not resolve"}]})
        if "release(tagName" in query:
            for r in repo["releases"]:
                if r["tag_name"] == variables.get("tagName"):
                    found = {"databaseId": r["id"], "isDraft": r["draft"]}
                    return self.answer(200, {"data": {"repository": {"release": found}}})
            return self.answer(200, {"data": {"repository": {"release": None}}})
        if "ref(qualifiedName" in query:
            tag = variables.get("tagName", "")
            exists = tag.startswith("refs/tags/") and tag[len("refs/tags/"):] in repo.get("tags", [])
            return self.answer(200, {"data": {"repository": {"ref": {"id": "REF_" + tag} if exists else None}}})
        entry["served"] = False
        return self.answer(200, {"errors": [{"message": "the double does not serve this query"}]})


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Server6(Server):
    address_family = socket.AF_INET6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("state")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()

    make_certificates(args.state)
    Handler.state = State(args.state)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.state, "server.pem"), os.path.join(args.state, "server.key"))

    servers = [Server(("127.0.0.1", args.port), Handler)]
    try:
        servers.append(Server6(("::1", args.port), Handler))
    except OSError:
        pass  # no IPv6 loopback here; clients fall back to 127.0.0.1
    for server in servers:
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    print("ready", flush=True)
    # Stops by itself: on end of input (the test went away) or when the lifetime is over.
    stopper = threading.Thread(target=sys.stdin.read, daemon=True)
    stopper.start()
    stopper.join(args.lifetime)
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
