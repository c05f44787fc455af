#!/usr/bin/env python3
"""A loopback HTTPS double of the package catalog for the catalog client's tests.

Answers from a routes file (JSON) and records every request it receives, one JSON object a line.
POST bodies are taken apart with Python's own e-mail (MIME) parser, independently of the client.

routes: {"METHOD /path?query": response, ...}; a response is an object with
  status        the HTTP status (default 200)
  headers       {name: value} or [[name, value], ...]; "{port}" in values (and in body) becomes the port
  body          text (UTF-8), or body_hex: bytes in hexadecimal
  repeat        the body is sent this many times (default 1)
  stall         seconds to wait before answering (after the request body was read)
  cut           send only this many bytes of the body, then close (Content-Length stays whole)
  trickle       seconds to wait before each byte of the body
  raw_hex       send these bytes instead of an HTTP answer, then close
Unknown routes answer 404. The server stops by itself after --lifetime seconds. With --close-idle
a connection serves one request; the next request sent on it finds it closed, as happens when a
server's idle time runs out just as the client sends.
"""
import argparse
import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import select
import ssl
import sys
import threading
import time

lock = threading.Lock()


def record(path, entry):
    with lock, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def parse_multipart(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return None, None
    fields, files = [], []
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        filename = part.get_param("filename", header="content-disposition")
        data = part.get_payload(decode=True)
        if filename is None:
            fields.append([name, data.decode("utf-8"), part.get("Content-Type")])
        else:
            files.append({"name": name, "filename": filename, "content_type": part.get("Content-Type"),
                          "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    return fields, files


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        self.request.do_handshake()
        super().setup()

    def log_message(self, *args):
        pass

    def handle(self):
        if not self.server.close_idle:
            return super().handle()
        self.close_connection = True
        self.handle_one_request()
        if not self.close_connection:
            # Kept alive, until the client sends or closes: then closed unanswered.
            select.select([self.connection], [], [])

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {"method": self.command, "path": self.path, "cookie": self.headers.get("Cookie"),
                 "content_type": self.headers.get("Content-Type"), "length": len(body),
                 "headers": [k.lower() for k in self.headers.keys()]}
        if self.command == "POST":
            entry["fields"], entry["files"] = parse_multipart(self.headers.get("Content-Type", ""), body)
            entry["raw_sha256"] = hashlib.sha256(body).hexdigest()
        record(self.server.record_path, entry)

        response = self.server.routes.get(self.command + " " + self.path)
        if response is None:
            response = {"status": 404, "body": "nicht gefunden"}
        if response.get("stall"):
            time.sleep(response["stall"])
        port = str(self.server.server_address[1])
        if "raw_hex" in response:
            self.wfile.write(bytes.fromhex(response["raw_hex"]))
            self.wfile.flush()
            self.close_connection = True
            return
        if "body_hex" in response:
            payload = bytes.fromhex(response["body_hex"])
        else:
            payload = response.get("body", "").replace("{port}", port).encode("utf-8")
        payload *= response.get("repeat", 1)
        self.send_response(response.get("status", 200))
        headers = response.get("headers", [])
        for name, value in headers.items() if isinstance(headers, dict) else headers:
            self.send_header(name, value.replace("{port}", port))
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if "trickle" in response:
            for byte in payload:
                time.sleep(response["trickle"])
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
            return
        if "cut" in response:
            self.wfile.write(payload[:response["cut"]])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(payload)

    do_GET = answer
    do_POST = answer


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Refused handshakes and closed connections are part of the tests; anything else is a
        # fault of the double and is shown.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--routes", required=True)
    p.add_argument("--record", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--lifetime", type=float, default=120)
    p.add_argument("--close-idle", action="store_true")
    a = p.parse_args()

    # Bounded life: the server ends itself even when the test that started it is gone.
    threading.Timer(a.lifetime, lambda: os._exit(0)).start()

    server = Server(("127.0.0.1", 0), Handler)
    with open(a.routes, encoding="utf-8") as f:
        server.routes = json.load(f)
    server.record_path = a.record
    server.close_idle = a.close_idle
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(a.cert, a.key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    open(a.record, "a").close()
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
