#!/usr/bin/env python3
"""A small SOCKS4 and SOCKS4A proxy for tests.

It listens on 127.0.0.1 on the port it is given (bound with SO_REUSEADDR, so a port the test holds
reserved works), then prints "ready TOKEN" so the test knows the server on that port is its own.

CONNECT requests only. A SOCKS4 request names the target by address; a SOCKS4A request (address
0.0.0.x, x not 0) sends the target's name after the user id, and the proxy resolves it: first through
its private host table (--host NAME=ADDRESS, repeatable), then through the system. A name only in the
table therefore resolves on the proxy side and nowhere else. With --no-4a the proxy refuses SOCKS4A
requests, as a plain SOCKS4 proxy does.

Each request adds one line to standard output:
  SOCKS4 ADDRESS:PORT user=USER granted|rejected
  SOCKS4A NAME:PORT user=USER granted|rejected
"""
import argparse
import ipaddress
import socket
import socketserver
import struct
import sys
import threading

GRANTED = 90
REJECTED = 91
print_lock = threading.Lock()


def say(line):
    with print_lock:
        print(line, flush=True)


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed during the request")
        data += chunk
    return data


def read_text(connection, limit=255):
    """A NUL-terminated field of at most limit bytes."""
    data = b""
    while True:
        byte = read_exactly(connection, 1)
        if byte == b"\0":
            return data.decode("latin-1")
        data += byte
        if len(data) > limit:
            raise ConnectionError("field too long")


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Handler(socketserver.BaseRequestHandler):
    def reply(self, code):
        self.request.sendall(struct.pack("!BBH4s", 0, code, 0, b"\0\0\0\0"))

    def resolve(self, name):
        if name in self.server.hosts:
            return self.server.hosts[name]
        try:
            return socket.gethostbyname(name)
        except OSError:
            return None

    def handle(self):
        connection = self.request
        try:
            version, command, port, address = struct.unpack("!BBH4s", read_exactly(connection, 8))
            if version != 4:
                return
            user = read_text(connection)
            is_4a = address[:3] == b"\0\0\0" and address[3] != 0
            if is_4a:
                name = read_text(connection)
                target = name
                host = self.resolve(name) if self.server.allow_4a else None
            else:
                target = host = str(ipaddress.IPv4Address(address))
        except (ConnectionError, OSError):
            return
        kind = "SOCKS4A" if is_4a else "SOCKS4"
        upstream = None
        if command == 1 and host is not None:
            try:
                upstream = socket.create_connection((host, port), timeout=5)
                upstream.settimeout(None)
            except OSError:
                upstream = None
        say("%s %s:%d user=%s %s" % (kind, target, port, user, "granted" if upstream else "rejected"))
        if upstream is None:
            self.reply(REJECTED)
            return
        with upstream:
            self.reply(GRANTED)
            back = threading.Thread(target=pump, args=(upstream, connection), daemon=True)
            back.start()
            pump(connection, upstream)
            back.join()


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--host", action="append", default=[], metavar="NAME=ADDRESS")
    parser.add_argument("--no-4a", action="store_true")
    args = parser.parse_args()

    hosts = {}
    for entry in args.host:
        name, separator, address = entry.partition("=")
        if not separator:
            parser.error("--host wants NAME=ADDRESS: " + entry)
        hosts[name] = str(ipaddress.IPv4Address(address))

    server = Server(("127.0.0.1", args.port), Handler)
    server.hosts = hosts
    server.allow_4a = not args.no_4a
    say("ready " + args.token)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    sys.exit(main())
