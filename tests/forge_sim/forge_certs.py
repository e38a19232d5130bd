"""Throwaway certificate authority and server certificate for the simulator.

Everything is made with the `openssl` command-line tool: EC P-256 keys,
a CA with basicConstraints CA:TRUE and a server certificate whose SAN holds
IP:127.0.0.1 and DNS:localhost, so OpenSSL 3 / libcurl accept it with full
verification when given the CA file.
"""

import os
import subprocess
from dataclasses import dataclass

_CONFIG = """\
[req]
distinguished_name = dn
prompt = no

[dn]
CN = forge-sim

[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = {san}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""

_DAYS = "2"


@dataclass(frozen=True)
class CertFiles:
    ca_cert: str
    ca_key: str
    server_cert: str
    server_key: str


def _openssl(*args: str) -> None:
    proc = subprocess.run(["openssl", *args], capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError(f"openssl {args[0]} failed: {proc.stderr.strip()}")


def _new_key_and_request(cfg: str, key: str, out: str, subject: str, x509_ext: str | None) -> None:
    args = ["req", "-new", "-config", cfg, "-newkey", "ec",
            "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", out, "-subj", subject]
    if x509_ext:
        args += ["-x509", "-days", _DAYS, "-extensions", x509_ext]
    _openssl(*args)


DEFAULT_NAMES = ("IP:127.0.0.1", "DNS:localhost")


def make_certs(directory: str, ca: CertFiles | None = None, names=DEFAULT_NAMES) -> CertFiles:
    """Creates a server key and certificate in `directory`, for the
    subjectAltName entries `names` (by default the loopback address and
    localhost; others make a certificate for another name).

    A fresh CA is made there too, unless `ca` is given, whose CA then signs
    the new server certificate (so several servers verify with one CA file).
    """
    os.makedirs(directory, exist_ok=True)
    cfg = os.path.join(directory, "openssl.cnf")
    with open(cfg, "w") as f:
        f.write(_CONFIG.replace("{san}", ", ".join(names)))

    if ca is None:
        ca_cert = os.path.join(directory, "ca.pem")
        ca_key = os.path.join(directory, "ca.key")
        _new_key_and_request(cfg, ca_key, ca_cert, "/CN=forge-sim throwaway CA", "ca_ext")
    else:
        ca_cert, ca_key = ca.ca_cert, ca.ca_key

    server_cert = os.path.join(directory, "server.pem")
    server_key = os.path.join(directory, "server.key")
    csr = os.path.join(directory, "server.csr")
    _new_key_and_request(cfg, server_key, csr, "/CN=localhost", None)
    serial = "0x" + os.urandom(12).hex()
    _openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
             "-set_serial", serial, "-days", _DAYS, "-sha256",
             "-extfile", cfg, "-extensions", "server_ext", "-out", server_cert)
    return CertFiles(ca_cert, ca_key, server_cert, server_key)
