#!/usr/bin/env python3
"""A forward HTTP proxy that changes what passes through it, for tests: the hostile network (a cafe's
Wi-Fi, a hijacked mirror) between a launcher and its update server. Every request is fetched from the
server it names; the answers for the paths listed in the rules file (JSON: {PATH: {"action": ACTION,
"argument": ..., "times": N}}) are changed first, and sent with a Content-Length that matches, as a
competent attacker would:

  flip     N      the byte at offset N is inverted
  forge    N      the byte at offset N is inverted and the four bytes after it set so that the body keeps
                  its CRC-32 (what a checksum that anyone can compute does not see)
  append   N      N bytes are added at the end
  replace  FILE   the body is the content of FILE
  status   CODE   the answer is that HTTP status, with a short body
  sub      [OLD, NEW]  the first OLD of the body becomes NEW

"times" (optional) changes only the first N answers of that path. Each answer adds a line to the record
file: PATH <tab> ACTION-or-"-" <tab> BYTES-OF-BODY-SENT.
"""
import argparse
import http.client
import http.server
import json
import os
import sys
import threading
import urllib.parse
import zlib

lock = threading.Lock()
POLYNOMIAL = 0x104C11DB7


def reverse32(x):
    y = 0
    for _ in range(32):
        y = (y << 1) | (x & 1)
        x >>= 1
    return y


def multiply_mod(x, y):
    z = 0
    while y:
        if y & 1:
            z ^= x
        y >>= 1
        x <<= 1
        if (x >> 32) & 1:
            x ^= POLYNOMIAL
    return z


def pow_mod(x, y):
    z = 1
    while y:
        if y & 1:
            z = multiply_mod(z, x)
        x = multiply_mod(x, x)
        y >>= 1
    return z


def divide_and_remainder(x, y):
    if x == 0:
        return 0, 0
    ydeg = y.bit_length() - 1
    z = 0
    for i in range(x.bit_length() - 1 - ydeg, -1, -1):
        if (x >> (i + ydeg)) & 1:
            x ^= y << i
            z |= 1 << i
    return z, x


def reciprocal_mod(x):
    y, x, a, b = x, POLYNOMIAL, 0, 1
    while y:
        q, r = divide_and_remainder(x, y)
        a, b = b, a ^ multiply_mod(q, b)
        x, y = y, r
    if x != 1:
        raise ValueError("no reciprocal")
    return a


def force_crc(data, offset, crc):
    """Sets data[offset:offset+4] so that zlib.crc32(data) == crc."""
    delta = reverse32(zlib.crc32(data)) ^ reverse32(crc)
    delta = multiply_mod(reciprocal_mod(pow_mod(2, (len(data) - offset) * 8)), delta)
    patch = reverse32(delta)
    for i in range(4):
        data[offset + i] ^= (patch >> (i * 8)) & 0xFF


def tamper(rule, body):
    action, argument = rule["action"], rule.get("argument")
    if action == "flip":
        body[int(argument)] ^= 0xFF
    elif action == "forge":
        offset = int(argument)
        crc = zlib.crc32(body)
        body[offset] ^= 0xFF
        force_crc(body, offset + 1, crc)
        assert zlib.crc32(body) == crc
    elif action == "append":
        body += b"\0" * int(argument)
    elif action == "replace":
        with open(argument, "rb") as source:
            body[:] = source.read()
    elif action == "sub":
        old, new = argument[0].encode(), argument[1].encode()
        at = body.find(old)
        if at >= 0:
            body[at:at + len(old)] = new
    return body


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "TamperingProxy"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        path = target.path
        rule = self.server.rules.get(path)
        with lock:
            if rule is not None:
                count = self.server.counts.get(path, 0)
                self.server.counts[path] = count + 1
                if "times" in rule and count >= int(rule["times"]):
                    rule = None
        action = rule["action"] if rule else "-"
        try:
            if rule and action == "status":
                status, body, headers = int(rule["argument"]), bytearray(b"refused by the proxy\n"), {}
            else:
                status, body, headers = self.fetch(target)
                if rule and status in (200, 206):
                    body = tamper(rule, body)
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(bytes(body))
        except (BrokenPipeError, ConnectionResetError):
            pass
        with lock:
            with open(self.server.record_file, "a") as out:
                out.write("%s\t%s\t%d\n" % (path, action, len(body) if "body" in locals() else 0))

    def fetch(self, target):
        connection = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=30)
        forwarded = {}
        for name in ("Range", "User-Agent"):
            if self.headers.get(name):
                forwarded[name] = self.headers[name]
        query = "?" + target.query if target.query else ""
        connection.request("GET", target.path + query, headers=forwarded)
        answer = connection.getresponse()
        body = bytearray(answer.read())
        headers = {}
        for name in ("Content-Type", "Content-Range", "Accept-Ranges"):
            if answer.getheader(name):
                headers[name] = answer.getheader(name)
        connection.close()
        return answer.status, body, headers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rules")
    parser.add_argument("--record")
    parser.add_argument("--port-file")
    parser.add_argument("--forge", nargs=2, metavar=("FILE", "OFFSET"),
                        help="change FILE in place as the forge action does, and exit")
    args = parser.parse_args()
    if args.forge:
        with open(args.forge[0], "rb") as source:
            body = tamper({"action": "forge", "argument": args.forge[1]}, bytearray(source.read()))
        with open(args.forge[0], "wb") as out:
            out.write(body)
        return 0
    if not (args.rules and args.record and args.port_file):
        parser.error("--rules, --record and --port-file are needed to serve")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.record_file = args.record
    with open(args.rules) as rules:
        server.rules = json.load(rules)
    server.counts = {}
    open(args.record, "a").close()
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    sys.exit(main())
