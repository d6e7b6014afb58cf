#!/usr/bin/env python3
"""Serves the files of a folder by their request path, but holds every answer back, status line included,
until the gate file exists: a server that answers late. Each request is recorded when it arrives
("asked PATH") and when its answer has gone ("answered PATH").

usage: held_server.py ROOT GATE_FILE RECORD_FILE PORT_FILE"""
import http.server
import os
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def record(self, what, path):
        with self.server.lock, open(self.server.record, "a") as out:
            out.write(f"{what} {path}\n")

    def do_GET(self):
        path = urllib.parse.unquote(self.path.split("?")[0])
        self.record("asked", path)
        while not os.path.exists(self.server.gate):
            time.sleep(0.05)
        local = os.path.normpath(os.path.join(self.server.root, path.lstrip("/")))
        if not local.startswith(self.server.root + os.sep) or not os.path.isfile(local):
            self.send_error(404)
        else:
            with open(local, "rb") as data:
                body = data.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            self.wfile.write(body)
        self.wfile.flush()
        self.record("answered", path)


def main():
    root, gate, record, port_file = sys.argv[1:5]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = os.path.abspath(root)
    server.gate = gate
    server.record = record
    server.lock = threading.Lock()
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    sys.exit(main())
