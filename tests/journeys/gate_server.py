#!/usr/bin/env python3
"""Serves the files of a folder, announcing each one's length at once but sending its bytes only once the
gate file exists: a server slow to start sending.

usage: gate_server.py FOLDER GATE_FILE PORT_FILE"""
import http.server
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        name = os.path.basename(self.path.split("?")[0])
        path = os.path.join(self.server.folder, name)
        if not name or not os.path.isfile(path):
            self.send_error(404)
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.flush()
        while not os.path.exists(self.server.gate):
            time.sleep(0.05)
        with open(path, "rb") as data:
            while True:
                chunk = data.read(65536)
                if not chunk:
                    break
                self.wfile.write(chunk)


def main():
    folder, gate, port_file = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = folder
    server.gate = gate
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    sys.exit(main())
