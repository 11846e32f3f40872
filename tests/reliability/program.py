"""The program in web mode as a process of its own, and a small JSON client for it."""
import http.client
import json
import os
import signal
import socket
import sqlite3
import subprocess
import time

ADMIN_PASSWORD = "Admin#2026"
DEFAULT_PASSWORD = "Passw0rd!"


class ServerGone(Exception):
    """The connection failed or closed before an answer: the process is down (or was killed)."""


class Refused(Exception):
    """An answer that is not the success envelope where one was required."""

    def __init__(self, method, path, status, envelope):
        super().__init__(f"{method} {path} -> {status} {json.dumps(envelope, ensure_ascii=False)[:300]}")
        self.status = status
        self.envelope = envelope


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """`trevanto -web` over its own configuration and home directories under `workdir`."""

    def __init__(self, binary, workdir):
        self.binary = binary
        self.workdir = workdir
        self.env = dict(os.environ)
        self.env.update(
            XDG_CONFIG_HOME=os.path.join(workdir, "cfg"),
            HOME=os.path.join(workdir, "home"),
            TREVANTO_ADMIN_PASSWORD=ADMIN_PASSWORD,
            TREVANTO_DEFAULT_PASSWORD=DEFAULT_PASSWORD,
        )
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.process = None
        self.port = None
        self.starts = 0

    @property
    def database(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "Trevanto", "data", "trevanto.db")

    @property
    def log_path(self):
        return os.path.join(self.workdir, "program.log")

    def start(self, timeout=30):
        # A fresh port each start: the killed listener's port may still be held.
        self.port = free_port()
        self.starts += 1
        log = open(self.log_path, "ab")
        log.write(f"---- start {self.starts} on port {self.port}\n".encode())
        log.flush()
        self.process = subprocess.Popen(
            [self.binary, "-web", "-port", str(self.port)],
            env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"the program ended with {self.process.returncode} at start-up\n{self.log_tail()}")
            try:
                if Client(self.port).call("GET", "/health")[0] == 200:
                    return
            except ServerGone:
                pass
            time.sleep(0.05)
        raise RuntimeError(f"the program did not answer within {timeout} s\n{self.log_tail()}")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        if self.process.wait(timeout=30) != 0:
            raise RuntimeError(f"SIGTERM ended the program with {self.process.returncode}")

    def ensure_down(self):
        if self.process is not None and self.process.poll() is None:
            self.kill()

    def log_tail(self, lines=30):
        try:
            with open(self.log_path, "rb") as f:
                return b"".join(f.readlines()[-lines:]).decode(errors="replace")
        except OSError:
            return ""

    def open_database(self):
        """The database file, read while the program is down (this also recovers its WAL)."""
        if self.process is not None and self.process.poll() is None:
            raise RuntimeError("the database is read only while the program is down")
        db = sqlite3.connect(self.database)
        db.row_factory = sqlite3.Row
        return db


class Client:
    """One connection per request; the envelope is decoded, transport failures raise ServerGone."""

    def __init__(self, port, token=None, timeout=30):
        self.port = port
        self.token = token
        self.timeout = timeout

    def connect(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
        try:
            conn.connect()
        except OSError as e:
            raise ServerGone(str(e)) from e
        return conn

    def send(self, conn, method, path, body=None):
        """Sends on an open connection and reads the answer: (HTTP status, envelope)."""
        headers = {"Host": f"127.0.0.1:{self.port}", "Connection": "close", "Accept": "application/json"}
        payload = None
        if body is not None:
            payload = json.dumps(body, ensure_ascii=False).encode()
            headers["Content-Type"] = "application/json"
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        try:
            conn.request(method, "/api" + path, body=payload, headers=headers)
            answer = conn.getresponse()
            raw = answer.read()
        except (OSError, http.client.HTTPException) as e:
            raise ServerGone(f"{method} {path}: {e}") from e
        finally:
            conn.close()
        try:
            envelope = json.loads(raw)
        except ValueError:
            raise Refused(method, path, answer.status, {"raw": raw[:200].decode(errors="replace")})
        if not isinstance(envelope, dict) or "code" not in envelope or "message" not in envelope:
            raise Refused(method, path, answer.status, {"not an envelope": envelope})
        return answer.status, envelope

    def call(self, method, path, body=None):
        return self.send(self.connect(), method, path, body)

    def ok(self, method, path, body=None):
        """The data of a success; anything else raises Refused."""
        status, envelope = self.call(method, path, body)
        if status != 200 or envelope["code"] != 0:
            raise Refused(method, path, status, envelope)
        return envelope.get("data")

    def signed_in(self, username="admin", password=ADMIN_PASSWORD):
        data = Client(self.port).ok("POST", "/auth/login", {"username": username, "password": password})
        return Client(self.port, data["token"], self.timeout)
