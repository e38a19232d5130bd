"""A local HTTPS forge for vorn's end-to-end tests and demo.

In a test:

    with ForgeSim(workdir, tokens={"s3cret"}) as sim:
        sim.add_issue("demo", "widgets", "First issue")
        sim.route("GET", "/api/v1/version", status=500)   # scripted override
        ... run vorn with SSL_CERT_FILE=sim.ca_path against sim.server ...
        assert sim.requests[0].header("Authorization") == "token s3cret"

Standalone (for the demo script):

    python3 tests/forge_sim/forge_sim.py --dir DIR [--seed-demo] [--token T] [--lax]

prints one JSON line {"port", "server", "ca", "pid", ...} and serves until
SIGTERM/SIGINT, until its parent process dies, or until --max-seconds pass.
"""

import argparse
import errno
import gzip as gzip_module
import inspect
import itertools
import json
import os
import re
import select
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time
import traceback
import unittest
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Iterable

try:
    from . import forge_certs, forge_contract, forge_logs
    from .forge_model import ForgeModel, json_reply
except ImportError:  # run as a script
    import forge_certs
    import forge_contract
    import forge_logs
    from forge_model import ForgeModel, json_reply

__all__ = ["ForgeSim", "Request", "Route", "Violation"]

WRITE_METHODS = {"POST", "PATCH", "PUT", "DELETE"}
IDLE_TIMEOUT = 30.0  # seconds a kept-alive connection may sit idle


@dataclass
class Request:
    """One request as the simulator received it."""
    method: str
    path: str                      # raw, percent-escapes intact, without the query
    query: str                     # raw text after "?", "" when none
    headers: list[tuple[str, str]]
    body: bytes
    conn: int                      # id of the TCP connection it came on

    def header(self, name: str, default: str | None = None) -> str | None:
        """Case-insensitive header lookup (first occurrence)."""
        name = name.lower()
        return next((v for k, v in self.headers if k.lower() == name), default)

    def json(self):
        return json.loads(self.body)

    def __getitem__(self, key: str):
        return getattr(self, key)


@dataclass
class Violation:
    """A request outside the API definition, or a model reply that differs
    from its response schema."""
    kind: str        # "request" or "reply"
    method: str
    path: str
    query: str
    message: str
    refused: bool    # the request was answered with 422 (requests only)


@dataclass
class Route:
    """A scripted reply that overrides the model for matching requests."""
    method: str
    path: str | re.Pattern
    status: int | None = None
    json: object = None
    body: bytes | str | None = None
    headers: dict | list | None = None
    query: str | None = None
    times: int | None = None
    delay: float = 0.0
    stall_after_headers: bool | float = False
    redirect_to: str | None = None
    handler: Callable[[Request], tuple] | None = None
    hang: bool | float = False
    stream: Callable[[Request], Iterable[tuple[bytes, float]]] | None = None
    hits: int = 0

    def matches(self, req: Request) -> bool:
        if self.times is not None and self.hits >= self.times:
            return False
        if self.method.upper() != req.method:
            return False
        if self.query is not None and self.query != req.query:
            return False
        if isinstance(self.path, re.Pattern):
            return self.path.fullmatch(req.path) is not None
        return self.path == req.path

    def reply(self, req: Request) -> tuple[int, list, bytes]:
        if self.handler is not None:
            status, headers, body = self.handler(req)
            return _reply_parts(status, headers, body)
        if self.redirect_to is not None:
            headers = [("Location", self.redirect_to), *_header_list(self.headers)]
            return self.status or 302, headers, _encode_body(self.body)[1]
        if self.body is None and self.json is not None:
            return _reply_parts(self.status or 200, self.headers, self.json)
        return _reply_parts(self.status or 200, self.headers, self.body)


def _header_list(headers) -> list[tuple[str, str]]:
    if not headers:
        return []
    return list(headers.items()) if isinstance(headers, dict) else [tuple(h) for h in headers]


def _encode_body(body) -> tuple[str | None, bytes]:
    """(default content type, bytes) for a reply body given as bytes, text or JSON value."""
    if body is None:
        return None, b""
    if isinstance(body, bytes):
        return "application/octet-stream", body
    if isinstance(body, str):
        return "text/plain; charset=utf-8", body.encode()
    return "application/json;charset=utf-8", json.dumps(body, separators=(",", ":")).encode()


def _reply_parts(status: int, headers, body) -> tuple[int, list, bytes]:
    content_type, data = _encode_body(body)
    headers = _header_list(headers)
    if data and content_type and not any(k.lower() == "content-type" for k, _ in headers):
        headers.append(("Content-Type", content_type))
    return status, headers, data


class ForgeSim:
    """A threaded HTTP(S) forge on 127.0.0.1, on an ephemeral port unless given one.

    workdir  directory for the throwaway CA and certificate (created if missing)
    tls      False serves plain HTTP (no certificates)
    ca_from  another ForgeSim whose CA signs this one's certificate
    tokens   accepted API tokens: a set, or a dict token -> user login.
             Empty means no authentication checks at all.
    gzip     compress replies when the request accepts gzip
    user     login that API writes are attributed to when no token names one
    strict   check every request below /api/v1 against the real server's API
             definition (forge_contract): one it would refuse gets a 422
             naming the violation, before any route or the model sees it
    cert_names  subjectAltName entries of the server certificate (default the
             loopback address and localhost)
    check_replies  check the model's replies against the response schemas
             (scripted routes are never checked); by default when the
             environment sets FORGE_SIM_CHECK_REPLIES=1
    port     a fixed port in place of an ephemeral one (443 for a forge
             that a remote without port names); while another simulator
             holds it, it is waited for

    Every finding is kept in `violations`; with FORGE_SIM_CONTRACT_LOG=FILE in
    the environment each one is also appended to FILE as a JSON line.
    """

    def __init__(self, workdir: str, *, tls: bool = True, ca_from: "ForgeSim | None" = None,
                 tokens=None, gzip: bool = False, user: str = "alice", strict: bool = True,
                 check_replies: bool | None = None, cert_names=forge_certs.DEFAULT_NAMES,
                 port: int = 0):
        os.makedirs(workdir, exist_ok=True)
        self.workdir = tempfile.mkdtemp(prefix="forge-sim-", dir=workdir)
        self.tls = tls
        self.gzip = gzip
        self.user = user
        self.strict = strict
        if check_replies is None:
            check_replies = os.environ.get("FORGE_SIM_CHECK_REPLIES") == "1"
        self.check_replies = check_replies
        self._contract = forge_contract.contract() if strict or check_replies else None
        self._violations: list[Violation] = []
        self._log_path = os.environ.get("FORGE_SIM_CONTRACT_LOG")
        self._test_id = _calling_test() if self._log_path else ""
        self._tokens = dict(tokens) if isinstance(tokens, dict) else {t: user for t in tokens or ()}
        self._routes: list[Route] = []
        self._requests: list[Request] = []
        self._lock = threading.Lock()
        self._conn_ids = itertools.count(1)
        self._accepted = 0
        self._open_conns: set = set()
        self._stopping = threading.Event()

        self._certs = None
        self._ssl_ctx = None
        if tls:
            self._certs = forge_certs.make_certs(self.workdir, ca_from._certs if ca_from else None, cert_names)
            self._ssl_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._ssl_ctx.minimum_version = ssl.TLSVersion.TLSv1_2
            self._ssl_ctx.load_cert_chain(self._certs.server_cert, self._certs.server_key)
            self._ssl_ctx.set_alpn_protocols(["http/1.1"])

        self._httpd = _Server.bind(self, port)
        self.port = self._httpd.server_address[1]
        self.model = ForgeModel(self.base_url, default_user=user)
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        name=f"forge-sim:{self.port}", daemon=True)
        self._thread.start()

    # --- lifecycle ---

    def __enter__(self) -> "ForgeSim":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def stop(self) -> None:
        """Stops serving and drops every open connection. Safe to call twice."""
        if self._stopping.is_set():
            return
        self._stopping.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        with self._lock:
            conns = list(self._open_conns)
        for sock in conns:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._thread.join(timeout=5)

    # --- addresses ---

    @property
    def ca_path(self) -> str | None:
        """PEM file of the CA (None for a plain-HTTP simulator)."""
        return self._certs.ca_cert if self._certs else None

    @property
    def server(self) -> str:
        return f"127.0.0.1:{self.port}"

    @property
    def base_url(self) -> str:
        return f"{'https' if self.tls else 'http'}://{self.server}"

    # --- recorded requests ---

    @property
    def requests(self) -> list[Request]:
        """A snapshot of every request received so far, oldest first."""
        with self._lock:
            return list(self._requests)

    def clear_requests(self) -> None:
        """Forgets the recorded requests and the count of accepted connections."""
        with self._lock:
            self._requests.clear()
            self._accepted = 0

    def connection_count(self, requests: list[Request] | None = None) -> int:
        """How many TCP connections carried these requests (default: every
        recorded one). A client that keeps its connection alive counts once."""
        return len({r.conn for r in (self.requests if requests is None else requests)})

    @property
    def accepted_connections(self) -> int:
        """TCP connections accepted since the start or clear_requests(), those
        that never sent a request (or failed the TLS handshake) included."""
        with self._lock:
            return self._accepted

    # --- the contract ---

    @property
    def violations(self) -> list[Violation]:
        """Every contract finding so far, oldest first (clear_requests keeps them)."""
        with self._lock:
            return list(self._violations)

    def clear_violations(self) -> None:
        with self._lock:
            self._violations.clear()

    def _note(self, kind: str, req: Request, message: str, refused: bool) -> None:
        v = Violation(kind, req.method, req.path, req.query, message, refused)
        with self._lock:
            self._violations.append(v)
            if self._log_path:
                with open(self._log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"test": self._test_id, **v.__dict__}) + "\n")

    def _contract_refusal(self, req: Request):
        """The 422 reply for a request outside the API definition, else None."""
        if not self.strict:
            return None
        findings = self._contract.check_request(req.method, req.path, req.query,
                                                req.headers, req.body)
        for f in findings:
            self._note("request", req, f.message, f.refused)
        refused = [f.message for f in findings if f.refused]
        if not refused:
            return None
        return self.model.error(422, "forge-sim contract: " + "; ".join(refused))

    def _check_reply(self, req: Request, reply) -> None:
        status, headers, body = reply
        for message in self._contract.check_reply(req.method, req.path, status,
                                                  _header_list(headers), body):
            self._note("reply", req, message, False)

    # --- scripted routes ---

    def route(self, method: str, path: str | re.Pattern, status: int | None = None, json=None,
              body: bytes | str | None = None, headers: dict | list | None = None,
              query: str | None = None, times: int | None = None, delay: float = 0.0,
              stall_after_headers: bool | float = False, redirect_to: str | None = None,
              handler: Callable[[Request], tuple] | None = None,
              hang: bool | float = False,
              stream: Callable[[Request], Iterable[tuple[bytes, float]]] | None = None) -> Route:
        """Scripts a reply for `method path` (raw path, exact; or a compiled
        regex). Routes are tried before the model, the latest added first.

        status               200 by default, 302 with redirect_to
        json / body          reply body (body wins; str, bytes or a JSON value)
        query                when given, the raw query must equal it
        times                how many requests it answers (None: all)
        delay                seconds to wait before answering
        stall_after_headers  send the headers and half the body, then close
                             (a number holds the connection that long first,
                             or until the client hangs up)
        redirect_to          full URL for the Location header
        handler              handler(request) -> (status, headers, body)
        hang                 accept the request and never answer: hold the
                             connection until the client hangs up or the
                             simulator stops (a number: at most that long,
                             then close without a reply)
        stream               stream(request) yields (bytes, pause): the raw
                             reply, status line and headers included, written
                             piece by piece with a pause after each, until
                             it ends, the client hangs up or the simulator
                             stops; then the connection closes
        """
        r = Route(method.upper(), path, status, json, body, headers, query, times, delay,
                  stall_after_headers, redirect_to, handler, hang, stream)
        with self._lock:
            self._routes.append(r)
        return r

    def clear_routes(self) -> None:
        with self._lock:
            self._routes.clear()

    # --- seeding (see ForgeModel for details) ---

    def add_repo(self, owner, repo, default_branch="main") -> dict:
        return self.model.add_repo(owner, repo, default_branch)

    def add_issue(self, owner, repo, title, body="", user="alice", comments=(), state="open") -> dict:
        return self.model.add_issue(owner, repo, title, body, user, comments, state)

    def add_comment(self, owner, repo, number, body, user="alice") -> dict:
        return self.model.add_comment(owner, repo, number, body, user)

    def add_pull(self, owner, repo, head, base="main", title=None, body="", user="alice",
                 mergeable=True, state="open", head_sha=None, files=None) -> dict:
        return self.model.add_pull(owner, repo, head, base, title, body, user,
                                   mergeable, state, head_sha, files)

    def set_pull_files(self, owner, repo, number, files) -> None:
        self.model.set_pull_files(owner, repo, number, files)

    def add_review(self, owner, repo, number, state="COMMENT", body="", user="bob",
                   comments=(), commit_id=None) -> dict:
        return self.model.add_review(owner, repo, number, state, body, user, comments, commit_id)

    def set_commit_statuses(self, owner, repo, sha, statuses) -> dict:
        return self.model.set_commit_statuses(owner, repo, sha, statuses)

    def add_commit_status(self, owner, repo, sha, context="default", status="pending",
                          description="", target_url="", creator=None) -> dict:
        return self.model.add_commit_status(owner, repo, sha, context, status, description,
                                            target_url, creator)

    def add_action_run(self, owner, repo, head_sha, ref="refs/heads/main", status="success",
                       **kwargs) -> dict:
        return self.model.add_action_run(owner, repo, head_sha, ref, status, **kwargs)

    def add_pull_run(self, owner, repo, number, status="success", **kwargs) -> dict:
        return self.model.add_pull_run(owner, repo, number, status, **kwargs)

    def update_action_run(self, owner, repo, run_id, status=None, duration=None, **fields) -> dict:
        return self.model.update_action_run(owner, repo, run_id, status, duration, **fields)

    def set_run_logs(self, owner, repo, run_id, logs) -> None:
        self.model.set_run_logs(owner, repo, run_id, logs)

    def add_scenario_run(self, owner, repo, scenario, number=None, head_sha=None,
                         ref="refs/heads/main", **kwargs) -> dict:
        return self.model.add_scenario_run(owner, repo, scenario, number, head_sha, ref, **kwargs)

    def update_pull(self, owner, repo, number, state=None, mergeable=None, head_sha=None,
                    title=None) -> dict:
        return self.model.update_pull(owner, repo, number, state, mergeable, head_sha, title)

    def script_ci(self, owner, repo, stages, number=None, sha=None, ref=None):
        return self.model.script_ci(owner, repo, stages, number, sha, ref)

    # --- request handling (called from connection threads) ---

    def _record(self, req: Request) -> None:
        with self._lock:
            self._requests.append(req)

    def _match_route(self, req: Request) -> Route | None:
        with self._lock:
            for r in reversed(self._routes):
                if r.matches(req):
                    r.hits += 1
                    return r
        return None

    def _auth_failure(self, req: Request):
        """The 401 reply for a request the token rules refuse, else None."""
        if not self._tokens:
            return None
        auth = req.header("Authorization")
        if auth is None:
            if req.method in WRITE_METHODS:
                return self.model.error(401, "token is required")
            return None
        scheme, _, token = auth.partition(" ")
        if scheme != "token" or token not in self._tokens:
            return self.model.error(401, "user does not exist or token is invalid")
        return None

    def _login(self, req: Request) -> str | None:
        auth = req.header("Authorization")
        if auth is None:
            return None
        return self._tokens.get(auth.partition(" ")[2], self.user)


def _calling_test() -> str:
    """The id of the unittest test that is starting a simulator, if any."""
    for frame in inspect.stack()[2:]:
        candidate = frame.frame.f_locals.get("self")
        if isinstance(candidate, unittest.TestCase):
            return candidate.id()
    return ""


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, sim: ForgeSim, port: int):
        self.sim = sim
        # A fixed port is taken again at once after an earlier simulator's
        # connections, still in TIME_WAIT; Linux never lets two listen on it.
        self.allow_reuse_address = port != 0
        super().__init__(("127.0.0.1", port), _Handler)

    @classmethod
    def bind(cls, sim: ForgeSim, port: int) -> "_Server":
        """A server on the port (0: an ephemeral one). A fixed port that another
        simulator holds, as a test running at the same time may, is waited for."""
        deadline = time.monotonic() + 60
        while True:
            try:
                return cls(sim, port)
            except OSError as e:
                if port == 0 or e.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    def handle_error(self, request, client_address) -> None:
        # Failed handshakes and clients that hang up are routine in tests.
        if os.environ.get("FORGE_SIM_DEBUG"):
            traceback.print_exc()


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "forge-sim"
    sys_version = ""
    timeout = IDLE_TIMEOUT
    server: _Server

    def setup(self) -> None:
        sim = self.server.sim
        self.conn_id = next(sim._conn_ids)
        with sim._lock:
            sim._accepted += 1
        # Headers and body leave in separate writes; without this, Nagle and
        # delayed ACKs add ~40 ms to every reply.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if sim._ssl_ctx is not None:
            self.request.settimeout(self.timeout)
            self.request = sim._ssl_ctx.wrap_socket(self.request, server_side=True)
        with sim._lock:
            sim._open_conns.add(self.request)
        super().setup()

    def finish(self) -> None:
        try:
            super().finish()
        finally:
            with self.server.sim._lock:
                self.server.sim._open_conns.discard(self.request)
            self.request.close()

    def log_message(self, format, *args) -> None:
        pass

    def do_GET(self):
        self._serve()

    do_HEAD = do_POST = do_PATCH = do_PUT = do_DELETE = do_OPTIONS = do_GET

    def _read_body(self) -> bytes:
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():  # trailers
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _serve(self) -> None:
        sim = self.server.sim
        path, _, query = self.path.partition("?")
        req = Request(self.command, path, query, list(self.headers.items()),
                      self._read_body(), self.conn_id)
        sim._record(req)

        route = None
        try:
            reply = sim._contract_refusal(req)
            if reply is None:
                reply = sim._auth_failure(req)
                if reply is not None and sim.check_replies:
                    sim._check_reply(req, reply)
            if reply is None:
                route = sim._match_route(req)
                if route is not None:
                    if route.hang:
                        self._hold(route.hang)
                        self.close_connection = True
                        return
                    if route.stream is not None:
                        self._stream(route.stream(req))
                        self.close_connection = True
                        return
                    if route.delay and sim._stopping.wait(route.delay):
                        self.close_connection = True
                        return
                    reply = route.reply(req)
                else:
                    reply = sim.model.handle(req.method, req.path, req.query, req.body,
                                             sim._login(req))
                    if sim.check_replies:
                        sim._check_reply(req, reply)
        except Exception as e:  # a fault in the simulator or a test handler
            if os.environ.get("FORGE_SIM_DEBUG"):
                traceback.print_exc()
            reply = json_reply(500, {"message": f"forge-sim: {e!r}", "url": ""})

        status, headers, body = reply
        headers = _header_list(headers)
        if route is not None and route.stall_after_headers:
            self._send_stalled(status, headers, body, route.stall_after_headers)
        else:
            self._send(status, headers, body)

    def _send(self, status: int, headers: list, body: bytes) -> None:
        accepts_gzip = "gzip" in (self.headers.get("Accept-Encoding") or "").lower()
        has_encoding = any(k.lower() == "content-encoding" for k, _ in headers)
        if self.server.sim.gzip and accepts_gzip and body and not has_encoding:
            body = gzip_module.compress(body)
            headers = headers + [("Content-Encoding", "gzip"), ("Vary", "Accept-Encoding")]
        self.send_response(status)
        for k, v in headers:
            if k.lower() != "content-length":
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _hold(self, seconds: bool | float) -> None:
        """Keeps the connection open without a word until the client hangs
        up, the simulator stops, or `seconds` pass (True: no limit)."""
        sim = self.server.sim
        deadline = None if seconds is True else time.monotonic() + float(seconds)
        while not sim._stopping.is_set():
            if deadline is not None and time.monotonic() >= deadline:
                return
            try:
                readable, _, _ = select.select([self.connection], [], [], 0.05)
                if readable and not self.connection.recv(4096):
                    return  # the client closed its side
            except (OSError, ValueError):
                return

    def _stream(self, pieces) -> None:
        """Writes a scripted raw reply piece by piece (see ForgeSim.route)."""
        sim = self.server.sim
        try:
            for data, pause in pieces:
                self.wfile.write(data)
                self.wfile.flush()
                if pause and sim._stopping.wait(pause):
                    return
        except OSError:
            return  # the client hung up

    def _send_stalled(self, status: int, headers: list, body: bytes, hold) -> None:
        """Promises the whole body, sends half of it, then drops the connection."""
        sent = body[: len(body) // 2]
        promised = max(len(body), len(sent) + 64)
        self.send_response(status)
        for k, v in headers:
            if k.lower() != "content-length":
                self.send_header(k, v)
        self.send_header("Content-Length", str(promised))
        self.end_headers()
        self.wfile.write(sent)
        self.wfile.flush()
        if hold is not True and hold:
            self._hold(hold)
        self.close_connection = True
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


# --- standalone mode ---------------------------------------------------------

SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios")


def seed(sim: ForgeSim, scenario) -> None:
    """Fills the forge from scenario data (a dict, or the path of a JSON
    file): repositories with their issues, comments and pull requests, and
    each pull request's changed files (forge_diff) and reviews, and its CI
    as scripted stages (see ForgeModel.script_ci)."""
    if isinstance(scenario, str):
        with open(scenario, encoding="utf-8") as f:
            scenario = json.load(f)
    for r in scenario["repositories"]:
        owner, name = r["owner"], r["name"]
        sim.add_repo(owner, name, r.get("default_branch", "main"))
        for issue in r.get("issues", []):
            sim.add_issue(owner, name, issue["title"], issue.get("body", ""), user=issue.get("user", "alice"),
                          comments=issue.get("comments", []), state=issue.get("state", "open"))
        for p in r.get("pulls", []):
            pull = sim.add_pull(owner, name, p["head"], p.get("base", "main"), title=p.get("title"),
                                body=p.get("body", ""), user=p.get("user", "alice"),
                                mergeable=p.get("mergeable", True), state=p.get("state", "open"),
                                head_sha=p.get("head_sha"), files=p.get("files"))
            for review in p.get("reviews", []):
                sim.add_review(owner, name, pull["number"], review.get("state", "COMMENT"), review.get("body", ""),
                               user=review.get("user", "bob"), comments=review.get("comments", []))
            if p.get("ci"):
                sim.script_ci(owner, name, p["ci"], number=pull["number"])


def seed_demo(sim: ForgeSim) -> None:
    """The demo's forge, from scenarios/demo.json."""
    seed(sim, os.path.join(SCENARIOS, "demo.json"))


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description="Local HTTPS forge simulator.")
    ap.add_argument("--dir", required=True, help="directory for certificates")
    ap.add_argument("--seed-demo", action="store_true", help="seed the demo's forge (scenarios/demo.json)")
    ap.add_argument("--seed", help="seed the forge from this scenario file")
    ap.add_argument("--token", action="append", default=[], help="accepted API token (repeatable)")
    ap.add_argument("--gzip", action="store_true", help="gzip replies when accepted")
    ap.add_argument("--lax", action="store_true",
                    help="do not check requests against the API definition")
    ap.add_argument("--max-seconds", type=float, default=600.0, help="stop after this long")
    args = ap.parse_args(argv)

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    parent = os.getppid()
    deadline = time.monotonic() + args.max_seconds

    with ForgeSim(args.dir, tokens=set(args.token), gzip=args.gzip, strict=not args.lax) as sim:
        if args.seed_demo:
            seed_demo(sim)
        if args.seed:
            seed(sim, args.seed)
        print(json.dumps({"port": sim.port, "server": sim.server, "ca": sim.ca_path,
                          "base_url": sim.base_url, "pid": os.getpid()}), flush=True)
        while not stop.wait(0.2):
            if os.getppid() != parent or time.monotonic() >= deadline:
                break
    return 0


if __name__ == "__main__":
    sys.exit(main())
