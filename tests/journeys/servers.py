"""The servers a journey's launcher talks to: nginx as the update server and the publisher's web server at the
build's address (127.0.0.1:8741, held through the tests' "port8741" lock), squid as the player's proxy, the
report receiver, and a server that announces an archive and holds it back until told. Every port other than
8741 is reserved for its server while it lives (bound without listening, as the C++ fixtures do)."""

import os
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.request
import uuid

from lifetime import die_with_parent

BUILD_PORT = 8741
HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "support")


class PortBusy(RuntimeError):
    pass


def reserve_port(port=0):
    """A loopback port bound without listening: nobody else gets it, connections to it are refused, and a
    server of ours that sets SO_REUSEADDR (nginx, squid) can listen on it."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        holder.bind(("127.0.0.1", port))
    except OSError as error:
        holder.close()
        raise PortBusy(f"127.0.0.1:{port} is taken by another program ({error})")
    return holder


class Unreachable:
    """Holds a port and drops every connection to it at once (a reset): the address answers nothing, and no
    other program can listen there meanwhile."""

    def __init__(self, port):
        import threading
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.listener.bind(("127.0.0.1", port))
        except OSError as error:
            self.listener.close()
            raise PortBusy(f"127.0.0.1:{port} is taken by another program ({error})")
        self.listener.listen(16)
        self.listener.settimeout(0.2)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._refuse, daemon=True)
        self.thread.start()

    def _refuse(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self.listener.close()


def fetch(url, timeout=2.0, proxy=None):
    handlers = [urllib.request.ProxyHandler({"http": proxy} if proxy else {})]
    opener = urllib.request.build_opener(*handlers)
    with opener.open(url, timeout=timeout) as answer:
        return answer.read()


def wait_until(condition, what, process=None, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"{what}: the server ended")
        try:
            if condition():
                return
        except Exception:
            pass
        time.sleep(0.05)
    raise RuntimeError(f"{what}: not ready after {timeout} s")


class Server:
    def __init__(self):
        self.process = None

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class Nginx(Server):
    """Serves `root` on 127.0.0.1:`port`. `locations` adds location blocks (path -> directives); the access
    log holds "METHOD URI STATUS RANGE" per request."""

    def __init__(self, folder, root, port=BUILD_PORT, locations=None, limit_rate=None):
        super().__init__()
        self.folder = folder
        self.root = os.path.abspath(root)
        self.port = port
        os.makedirs(folder, exist_ok=True)
        for sub in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        temp = "".join(f"  {sub}_temp_path {folder}/{sub};\n" for sub in ("client_body", "proxy", "fastcgi",
                                                                           "uwsgi", "scgi"))
        blocks = "".join(f"    location {path} {{ {body} }}\n" for path, body in (locations or {}).items())
        rate = f"    limit_rate {limit_rate};\n" if limit_rate else ""
        config = (
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            f"pid {folder}/nginx.pid;\nerror_log {folder}/error.log warn;\n"
            "events { worker_connections 64; }\nhttp {\n"
            "  log_format journey '$request_method $uri $status $http_range';\n"
            f"  access_log {folder}/access.log journey;\n{temp}"
            "  types { text/xml xml; }\n  default_type application/octet-stream;\n"
            f"  server {{\n    listen 127.0.0.1:{port};\n    root {self.root};\n{rate}"
            "    location / { }\n"
            f"{blocks}  }}\n}}\n")
        with open(os.path.join(folder, "nginx.conf"), "w") as out:
            out.write(config)
        # Another program on the port would answer too: the server is ours once it serves our token.
        token = "token-" + uuid.uuid4().hex + ".txt"
        with open(os.path.join(self.root, token), "w") as out:
            out.write(token)
        self.process = subprocess.Popen(
            ["nginx", "-p", folder + "/", "-c", os.path.join(folder, "nginx.conf"), "-e",
             os.path.join(folder, "error.log")],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "nginx.out"), "ab"),
            stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        try:
            wait_until(lambda: fetch(f"http://127.0.0.1:{port}/{token}").decode() == token,
                       f"nginx on 127.0.0.1:{port}", self.process, timeout=15)
        except RuntimeError:
            self.stop()
            raise PortBusy(f"127.0.0.1:{port} does not answer with this journey's server (taken by another "
                           "program?)")
        finally:
            os.remove(os.path.join(self.root, token))

    def requests(self):
        path = os.path.join(self.folder, "access.log")
        if not os.path.exists(path):
            return []
        with open(path) as log:
            return [line.rstrip("\n") for line in log if "token-" not in line]


class FaultServer(Server):
    """The tests' python server (tests/support/fault_server.py) on a port of its own: serves `root` with byte
    ranges, misbehaves as `faults` says (drop=N&times=K: cut the first K answers after N bytes), and records
    every request with its body."""

    def __init__(self, folder, root, faults=""):
        super().__init__()
        os.makedirs(folder, exist_ok=True)
        self.record = os.path.join(folder, "requests.txt")
        port_file = os.path.join(folder, "port")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SUPPORT, "fault_server.py"), "--root", root, "--record", self.record,
             "--port-file", port_file, "--faults", faults],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "server.log"), "ab"),
            stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        wait_until(lambda: os.path.exists(port_file), "the python test server", self.process)
        with open(port_file) as text:
            self.port = int(text.read())

    def posts(self, path):
        """The bodies of the POSTs to `path`, decoded as form fields."""
        import urllib.parse
        found = []
        if not os.path.exists(self.record):
            return found
        with open(self.record) as record:
            for line in record:
                method, target, _range, _type, body = line.rstrip("\n").split("\t")
                if method == "POST" and target.split("?")[0] == path:
                    found.append(urllib.parse.parse_qsl(bytes.fromhex(body).decode("latin-1"),
                                                        keep_blank_values=True))
        return found


class ReportReceiver(FaultServer):
    """The publisher's form receiver: answers every POST and records it with its body."""

    def __init__(self, folder):
        super().__init__(folder, folder)


class Squid(Server):
    """squid as the player's HTTP proxy, asking for basic authentication of one user. Every request it
    accepts goes to `origin_port` on 127.0.0.1 (a parent it reaches where the player cannot)."""

    def __init__(self, folder, origin_port, user, password):
        super().__init__()
        os.makedirs(folder, exist_ok=True)
        # squid started by root works as its own user: it must reach its files and write its logs.
        os.chmod(folder, 0o777)
        digest = subprocess.run(["openssl", "passwd", "-apr1", password], capture_output=True, text=True,
                                check=True).stdout.strip()
        with open(os.path.join(folder, "passwd"), "w") as out:
            out.write(f"{user}:{digest}\n")
        self.holder = reserve_port()
        self.port = self.holder.getsockname()[1]
        token = uuid.uuid4().hex
        config = (
            f"http_port 127.0.0.1:{self.port}\n"
            f"pid_filename {folder}/squid.pid\n"
            f"access_log stdio:{folder}/access.log\n"
            f"cache_log {folder}/cache.log\n"
            "cache_store_log none\ncache deny all\ncache_mem 8 MB\n"
            f"coredump_dir {folder}\nshutdown_lifetime 0 seconds\npinger_enable off\n"
            "dns_nameservers 127.0.0.1\n"
            f"visible_hostname {token}\n"
            f"auth_param basic program /usr/lib/squid/basic_ncsa_auth {folder}/passwd\n"
            "auth_param basic children 1 startup=1 idle=1\nauth_param basic realm kelto\n"
            "acl authenticated proxy_auth REQUIRED\n"
            f"cache_peer 127.0.0.1 parent {origin_port} 0 no-query originserver name=origin\n"
            "cache_peer_access origin allow all\nnever_direct allow all\n"
            "http_access allow authenticated\nhttp_access deny all\n")
        with open(os.path.join(folder, "squid.conf"), "w") as out:
            out.write(config)
        for name in ("squid.conf", "passwd"):
            os.chmod(os.path.join(folder, name), 0o644)
        self.folder = folder
        self.process = subprocess.Popen(["squid", "-N", "-f", os.path.join(folder, "squid.conf")],
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(folder, "squid.out"), "ab"),
                                        stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)

        # squid names itself in every answer: its refusal of this request proves it is this journey's.
        def answers():
            with socket.create_connection(("127.0.0.1", self.port), timeout=2) as connection:
                connection.sendall(b"GET http://journey-probe.invalid/ HTTP/1.0\r\n\r\n")
                return token.encode() in connection.recv(65536)

        wait_until(answers, "squid", self.process, timeout=60)

    def requests(self):
        path = os.path.join(self.folder, "access.log")
        if not os.path.exists(path):
            return []
        with open(path) as log:
            return [line.rstrip("\n") for line in log if "journey-probe" not in line]

    def stop(self):
        super().stop()
        self.holder.close()


class GateServer(Server):
    """Answers for files of a folder at once with their length, then holds the body back until the gate
    file exists: the archive is announced long before its first byte arrives."""

    def __init__(self, folder, files, gate):
        super().__init__()
        os.makedirs(folder, exist_ok=True)
        port_file = os.path.join(folder, "port")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "gate_server.py"), files, gate, port_file],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "gate.log"), "ab"),
            stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        wait_until(lambda: os.path.exists(port_file), "the gate server", self.process)
        with open(port_file) as text:
            self.port = int(text.read())
