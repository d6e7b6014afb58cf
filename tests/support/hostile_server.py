#!/usr/bin/env python3
"""An HTTP server that answers like a hostile or broken one, for tests. Serves a folder; the addresses
listed in the rules file (one rule a line: PATH <tab> BEHAVIOUR <tab> ARGUMENT) misbehave instead:

  endless  N   200 without a length, then filler bytes until the client hangs up or N bytes are sent
  trickle  S   200 without a length, then one byte every half second, for at most S seconds

The limits keep a test against an unbounded client from eating the machine: such a test fails by
assertion, not by exhaustion. Each finished answer adds a line to the record file:
PATH <tab> BYTES-OF-BODY-SENT <tab> SECONDS.
"""
import argparse
import http.server
import os
import sys
import threading
import time
import urllib.parse

record_lock = threading.Lock()
stopping = threading.Event()
FILLER = (b"<!-- " + b"x" * 65520 + b" -->\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "HostileServer"

    def log_message(self, format, *args):
        pass

    def record(self, sent, began):
        with record_lock:
            with open(self.server.record_file, "a") as out:
                out.write("%s\t%d\t%.1f\n" % (self.path, sent, time.monotonic() - began))

    def start_unbounded(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.flush()

    def do_GET(self):
        began = time.monotonic()
        path = urllib.parse.urlsplit(self.path).path
        rule = self.server.rules.get(path)
        sent = 0
        try:
            if rule and rule[0] == "endless":
                self.start_unbounded()
                limit = int(rule[1])
                while sent < limit and not stopping.is_set():
                    self.wfile.write(FILLER)
                    sent += len(FILLER)
            elif rule and rule[0] == "trickle":
                self.start_unbounded()
                deadline = began + float(rule[1])
                while time.monotonic() < deadline and not stopping.is_set():
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    sent += 1
                    time.sleep(0.5)
            else:
                sent = self.serve_file(path)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.record(sent, began)

    def serve_file(self, path):
        relative = urllib.parse.unquote(path).lstrip("/")
        file_path = os.path.join(self.server.root, relative)
        if ".." in relative.split("/") or not os.path.isfile(file_path):
            body = b"not found"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return 0
        with open(file_path, "rb") as source:
            data = source.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        return len(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.record_file = args.record
    server.rules = {}
    with open(args.rules) as rules:
        for line in rules:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3:
                server.rules[parts[0]] = (parts[1], parts[2])
    open(args.record, "a").close()
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        stopping.set()


if __name__ == "__main__":
    sys.exit(main())
