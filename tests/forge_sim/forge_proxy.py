"""nginx as a TLS reverse proxy in front of a simulator, run from a
temporary directory by whoever needs it (the end-to-end tests, the latency
benchmark).

    proxy = NginxProxy(workdir, upstream_port=sim.port, cert=..., key=...)
    ... vorn talks to https://{proxy.server}/ with the simulator's CA ...
    proxy.records()   # what nginx's access log says about each request
    proxy.stop()

nginx runs in the foreground as one process (no master, no daemon) with
its configuration, logs, pid file and temporary files all in its own
directory. It offers HTTP/2 and HTTP/1.1 through ALPN, and forwards to the
simulator over HTTPS on kept-alive connections, with:

- the Host header the client sent, so the simulator sees the host the
  client used;
- the header CONNECTION_HEADER, the serial number of the client's
  connection to nginx: the simulator's own connection ids are nginx's
  upstream connections, this one tells which client connection a request
  came on;
- no buffering of replies, so a log download streams through.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time
from dataclasses import dataclass

NGINX = os.environ.get("VORN_NGINX", "/usr/sbin/nginx")
CONNECTION_HEADER = "X-Proxy-Client-Connection"

_FIELDS = ("connection", "connection_requests", "protocol", "alpn", "method", "uri", "status", "bytes", "host")

_CONFIG = """\
daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;

events {{
    worker_connections 512;
}}

http {{
    log_format rig '$connection\\t$connection_requests\\t$server_protocol\\t$ssl_alpn_protocol\\t'
                   '$request_method\\t$request_uri\\t$status\\t$body_bytes_sent\\t$http_host';
    access_log {dir}/access.log rig;

    client_body_temp_path {dir}/client_body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;

    upstream forge {{
        server {upstream};
        keepalive 16;
    }}

    server {{
        listen {listen} ssl http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        client_max_body_size 512m;
        keepalive_timeout 75s;
        keepalive_requests 10000;

        location / {{
            proxy_pass {scheme}://forge;
            proxy_ssl_verify off;
            proxy_ssl_server_name off;
            proxy_http_version 1.1;
            proxy_set_header Host $http_host;
            proxy_set_header Connection "";
            proxy_set_header {conn_header} $connection;
            proxy_buffering off;
            proxy_read_timeout 300s;
            proxy_send_timeout 300s;
        }}
    }}
}}
"""


@dataclass(frozen=True)
class Record:
    """One line of the proxy's access log."""
    connection: int          # nginx's serial number of the client connection
    connection_requests: int  # this request's place on that connection, from 1
    protocol: str            # "HTTP/2.0" or "HTTP/1.1"
    alpn: str                # the protocol ALPN chose, "" when none
    method: str
    uri: str
    status: int
    bytes: int
    host: str


def free_port(host="127.0.0.1") -> int:
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class NginxProxy:
    """nginx on `host`:<a free port> in front of upstream_host:upstream_port.

    cert, key      the PEM certificate and key nginx serves (the simulator's
                   own, or one its CA issued for this address)
    upstream_tls   whether the upstream speaks HTTPS
    netns          run nginx inside this network namespace (`ip netns exec`)

    A missing nginx raises FileNotFoundError: the tests that need it fail.
    """

    def __init__(self, workdir: str, upstream_port: int, cert: str, key: str, *, host: str = "127.0.0.1",
                 upstream_host: str = "127.0.0.1", upstream_tls: bool = True, port: int | None = None,
                 netns: str | None = None):
        if not os.access(NGINX, os.X_OK):
            raise FileNotFoundError(f"{NGINX} is missing (scripts/install-deps installs nginx)")
        os.makedirs(workdir, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="nginx-", dir=workdir)
        os.chmod(self.dir, 0o755)
        self.host = host
        self._proc = None
        self._log_offset = 0
        # Another process may take the free port before nginx binds it: then
        # nginx exits at once, and another port is tried.
        for attempt in range(5):
            self.port = port or free_port(host)
            conf = os.path.join(self.dir, "nginx.conf")
            with open(conf, "w") as f:
                f.write(_CONFIG.format(dir=self.dir, listen=f"{host}:{self.port}", cert=cert, key=key,
                                       upstream=f"{upstream_host}:{upstream_port}",
                                       scheme="https" if upstream_tls else "http",
                                       conn_header=CONNECTION_HEADER))
            cmd = [NGINX, "-p", self.dir, "-e", os.path.join(self.dir, "error.log"), "-c", conf]
            if netns:
                cmd = ["ip", "netns", "exec", netns, *cmd]
            self._proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=open(os.path.join(self.dir, "stderr.log"), "wb"))
            if self._wait_ready():
                return
            self.stop()
            if port:
                break
        raise RuntimeError(f"nginx did not start: {self.errors()}")

    def _wait_ready(self) -> bool:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self._proc.poll() is not None:
                return False
            try:
                socket.create_connection((self.host, self.port), timeout=1).close()
                return True
            except OSError:
                pass
            time.sleep(0.02)
        return False

    @property
    def server(self) -> str:
        return f"{self.host}:{self.port}"

    def errors(self) -> str:
        text = []
        for name in ("stderr.log", "error.log"):
            try:
                with open(os.path.join(self.dir, name), encoding="utf-8", errors="replace") as f:
                    text.append(f.read().strip())
            except OSError:
                pass
        return "\n".join(t for t in text if t)

    def records(self, at_least: int = 0, timeout: float = 3.0) -> list[Record]:
        """Every request in the access log since the start or clear_records().
        nginx logs a request just after its reply has left, so a client may
        be done before its last line is written: this waits (up to `timeout`)
        for `at_least` lines."""
        deadline = time.monotonic() + timeout
        while True:
            out = self._read_records()
            if len(out) >= at_least or time.monotonic() >= deadline:
                return out
            time.sleep(0.01)

    def _read_records(self) -> list[Record]:
        try:
            with open(os.path.join(self.dir, "access.log"), "rb") as f:
                f.seek(self._log_offset)
                data = f.read()
        except FileNotFoundError:
            return []
        out = []
        for line in data.decode("utf-8", "replace").splitlines():
            values = dict(zip(_FIELDS, line.split("\t")))
            values["alpn"] = "" if values["alpn"] == "-" else values["alpn"]
            for key in ("connection", "connection_requests", "status", "bytes"):
                values[key] = int(values[key])
            out.append(Record(**values))
        return out

    def clear_records(self) -> None:
        path = os.path.join(self.dir, "access.log")
        self._log_offset = os.path.getsize(path) if os.path.exists(path) else 0

    def stop(self) -> None:
        """Stops nginx (fast shutdown). Safe to call twice."""
        proc, self._proc = self._proc, None
        if proc is None or proc.poll() is not None:
            return
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def remove(self) -> None:
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def for_sim(workdir: str, sim) -> NginxProxy:
    """A proxy in front of a ForgeSim, serving the simulator's own certificate
    (issued by its CA for 127.0.0.1), so the same SSL_CERT_FILE verifies both."""
    certs = sim._certs
    return NginxProxy(workdir, sim.port, certs.server_cert, certs.server_key, upstream_tls=sim.tls)
