#!/usr/bin/env python3
"""A small HTTP server for tests: serves a folder with byte ranges, records every request, and
misbehaves on demand through the query string of the request:

  status=N      answer with status N (a short text body)
  drop=N        send the headers of the full answer, then N bytes of the body, then cut the connection
  reset=N       send the headers of the full answer, then N bytes of the body, then reset the connection
                (a line that drops: every answer, resumed ones too, ends after N bytes unless times=K says)
  stall=S       send the headers (and the drop=N bytes, if given), then stay silent for S seconds
  redirect=URL  answer 302 to URL
  loop=1        answer 302 to the same address, forever
  nothing=1     close the connection without answering
  lower=1       write the length header in lower case
  norange=1     ignore Range and answer 200 with the whole file
  endless=1     answer 200 without a length and send bytes until the client goes away
  trickle=S     answer 200 without a length and send one byte every S seconds until the client goes away
  length=TEXT   announce TEXT as the length (any digits, however many) and then send the body asked for
  header=N:V    add the header line "N: V" after the length header
  times=K       misbehave only for the first K requests of this exact address, then serve normally

A request without a query of its own gets the server's --faults query.

With --chaos FILE (JSON: {"seed": S, "faults": K, "restart": {PATH: "416" | "norange"}}), every GET without
a query of its own misbehaves at random, the same way for the same seed, path and request number: it cuts
the connection at a random offset, stalls and then cuts, stalls and then goes on, or answers 503, at most K
times per path. A path named in "restart" has its first request cut after at least one byte, and its first
resumed request (one with a Range) answered 416, or answered 200 with the whole file as if ranges were
unknown ("norange"). Each decision adds one line to the --decisions file: PATH <tab> N <tab> DECISION.

With --rules FILE (one rule a line: PATH <tab> BEHAVIOUR <tab> ARGUMENT) the server plays a hostile one:
every GET serves the folder whole (404 for what is not there), except the paths the rules name:

  endless  N   200 without a length, then filler bytes until the client hangs up or N bytes are sent
  trickle  S   200 without a length, then one byte every half second, for at most S seconds

The limits keep a test against an unbounded client from eating the machine: such a test fails by
assertion, not by exhaustion. Each finished answer adds a line to the --answers file:
PATH <tab> BYTES-OF-BODY-SENT <tab> SECONDS.

POST requests are recorded and answered 200 "OK" (or status=N, or stall=S, or trickle=S). Each request adds one line to the
record file: METHOD <tab> PATH?QUERY <tab> RANGE <tab> CONTENT-TYPE <tab> BODY as hex.
"""
import argparse
import array
import fcntl
import http.server
import json
import os
import random
import socket
import struct
import sys
import termios
import threading
import time
import urllib.parse

FILLER = (b"<!-- " + b"x" * 65520 + b" -->\n")
counts = {}
counts_lock = threading.Lock()
chaos_state = {}
record_lock = threading.Lock()
stopping = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "FaultServer"

    def log_message(self, format, *args):
        pass

    def record(self, body):
        line = "\t".join([self.command, self.path, self.headers.get("Range", "-"),
                          self.headers.get("Content-Type", "-"), body.hex()])
        with record_lock:
            with open(self.server.record_file, "a") as out:
                out.write(line + "\n")

    def chaos(self, path, size):
        """The seeded misbehaviour of this request, as a query of the forms above."""
        plan = self.server.chaos
        with counts_lock:
            state = chaos_state.setdefault(path, {"requests": 0, "faults": 0, "restart": plan["restart"].get(path)})
            number = state["requests"]
            state["requests"] += 1
            generator = random.Random("%s:%s:%d" % (plan["seed"], path, number))
            resumed = self.headers.get("Range") is not None
            query = {}
            if state["restart"] and number == 0 and size > 1:
                query = {"drop": str(generator.randrange(1, size))}
            elif state["restart"] and resumed:
                query = {"status": "416"} if state["restart"] == "416" else {"norange": "1"}
                state["restart"] = None
            elif state["faults"] < plan["faults"]:
                draw = generator.random()
                offset = str(generator.randrange(0, max(size, 1)))
                pause = "%.2f" % generator.uniform(0.2, 1.2)
                if draw < 0.15:
                    query = {"status": "503"}
                elif draw < 0.60:
                    query = {"drop": offset}
                elif draw < 0.75:
                    query = {"drop": offset, "stall": pause}
                elif draw < 0.85:
                    query = {"pause": offset + ":" + pause}
                if query:
                    state["faults"] += 1
        with record_lock:
            with open(self.server.decisions_file, "a") as out:
                decision = "&".join("%s=%s" % item for item in query.items()) or "serve"
                out.write("%s\t%d\t%s\n" % (path, number, decision))
        return query

    def faults(self):
        parsed = urllib.parse.urlsplit(self.path)
        if self.server.chaos is not None and not parsed.query and self.command == "GET":
            relative = urllib.parse.unquote(parsed.path).lstrip("/")
            file_path = os.path.join(self.server.root, relative)
            if ".." not in relative.split("/") and os.path.isfile(file_path):
                return parsed.path, self.chaos(parsed.path, os.path.getsize(file_path))
        text = parsed.query or self.server.default_faults
        query = dict(urllib.parse.parse_qsl(text, keep_blank_values=True))
        if "times" in query:
            with counts_lock:
                seen = counts.get(self.path, 0)
                counts[self.path] = seen + 1
            if seen >= int(query["times"]):
                query = {k: v for k, v in query.items() if k == "norange"}
        return parsed.path, query

    def simple(self, status, text, extra=()):
        body = text.encode()
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def cut(self):
        self.wfile.flush()
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.close_connection = True

    def reset(self):
        """Ends the connection with a reset, as a line that drops does, rather than a clean close. The
        bytes sent before it reach the client first: the reset waits until the client acknowledged them
        (a reset throws away whatever the sender still holds)."""
        try:
            self.wfile.flush()
            unacknowledged = array.array("i", [0])
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and not stopping.is_set():
                fcntl.ioctl(self.connection.fileno(), termios.TIOCOUTQ, unacknowledged, True)
                if unacknowledged[0] == 0:
                    break
                time.sleep(0.005)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        except OSError:
            pass
        self.close_connection = True

    def stall(self, seconds):
        self.wfile.flush()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not stopping.is_set():
            time.sleep(0.05)

    def endless(self, pause):
        """Headers without a length, then bytes until the client hangs up or the server stops."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        chunk = b"k" * (1 if pause > 0 else 65536)
        try:
            while not stopping.is_set():
                self.wfile.write(chunk)
                self.wfile.flush()
                if pause > 0:
                    self.stall(pause)
        except OSError:
            pass
        self.close_connection = True

    def endless_body(self):
        try:
            while not stopping.is_set():
                self.wfile.write(b"k" * 65536)
        except OSError:
            pass
        self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        path, query = self.faults()
        if "trickle" in query:
            return self.endless(float(query["trickle"]))
        if "stall" in query:
            self.send_response(200)
            self.end_headers()
            self.stall(float(query["stall"]))
            return self.cut()
        self.simple(int(query.get("status", "200")), "OK")

    def do_HEAD(self):
        self.do_GET()

    def record_answer(self, sent, began):
        with record_lock:
            with open(self.server.answers_file, "a") as out:
                out.write("%s\t%d\t%.1f\n" % (self.path, sent, time.monotonic() - began))

    def start_unbounded(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.flush()

    def hostile_get(self):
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
                sent = self.serve_whole_file(path)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.record_answer(sent, began)

    def serve_whole_file(self, path):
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

    def do_GET(self):
        self.record(b"")
        if self.server.rules is not None:
            return self.hostile_get()
        path, query = self.faults()
        if "nothing" in query:
            return self.cut()
        if "status" in query:
            status = int(query["status"])
            extra = [("Proxy-Authenticate", 'Basic realm="test"')] if status == 407 else []
            return self.simple(status, "error %d" % status, extra)
        if "redirect" in query:
            return self.simple(302, "moved", [("Location", query["redirect"])])
        if "loop" in query:
            return self.simple(302, "again", [("Location", self.path)])
        if "trickle" in query:
            return self.endless(float(query["trickle"]))
        if "endless" in query and "length" not in query:
            return self.endless(0)

        relative = urllib.parse.unquote(path).lstrip("/")
        if ".." in relative.split("/"):
            return self.simple(403, "forbidden")
        file_path = os.path.join(self.server.root, relative)
        if not os.path.isfile(file_path):
            return self.simple(404, "not found")
        size = os.path.getsize(file_path)
        start, end, status = 0, size - 1, 200
        wanted = self.headers.get("Range")
        if wanted and "norange" not in query and wanted.startswith("bytes="):
            first, _, last = wanted[len("bytes="):].partition("-")
            start = int(first) if first else 0
            if last:
                end = min(int(last), size - 1)
            if start >= size:
                return self.simple(416, "range", [("Content-Range", "bytes */%d" % size)])
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        announced = query.get("length", str(end - start + 1))
        self.send_header("content-length" if "lower" in query else "Content-Length", announced)
        if "header" in query:
            name, _, value = query["header"].partition(":")
            self.send_header(name, value)
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self.command == "HEAD":
            return
        if "endless" in query:
            return self.endless_body()
        pause_at, pause = None, 0.0
        if "pause" in query:
            at, _, seconds = query["pause"].partition(":")
            pause_at, pause = int(at), float(seconds)
        try:
            with open(file_path, "rb") as source:
                source.seek(start)
                remaining = end - start + 1
                limit = int(query["drop"]) if "drop" in query else (0 if "stall" in query else None)
                if "reset" in query:
                    limit = int(query["reset"])
                cut_short = limit is not None and limit < remaining
                if limit is not None:
                    remaining = min(remaining, limit)
                sent = 0
                while remaining > 0:
                    piece = 65536 if pause_at is None or sent >= pause_at else min(65536, pause_at - sent)
                    if pause_at is not None and sent == pause_at:
                        self.stall(pause)
                        pause_at = None
                        continue
                    chunk = source.read(min(remaining, piece))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    remaining -= len(chunk)
                    sent += len(chunk)
        except OSError:
            self.close_connection = True
            return
        if "stall" in query:
            self.stall(float(query["stall"]))
            return self.cut()
        if "drop" in query:
            return self.cut()
        if "reset" in query and cut_short:
            return self.reset()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--faults", default="")
    parser.add_argument("--chaos", default="")
    parser.add_argument("--decisions", default=os.devnull)
    parser.add_argument("--rules", default="")
    parser.add_argument("--answers", default=os.devnull)
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.record_file = args.record
    server.default_faults = args.faults
    server.chaos = None
    if args.chaos:
        with open(args.chaos) as plan:
            server.chaos = json.load(plan)
        server.chaos.setdefault("restart", {})
        server.chaos.setdefault("faults", 4)
    server.decisions_file = args.decisions
    server.rules = None
    if args.rules:
        server.rules = {}
        with open(args.rules) as rules:
            for line in rules:
                parts = line.rstrip("\n").split("\t")
                if len(parts) == 3:
                    server.rules[parts[0]] = (parts[1], parts[2])
    server.answers_file = args.answers
    open(args.answers, "a").close()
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
