"""Runs the built vorn binary in real temporary git checkouts.

Every run gets HOME and XDG_CONFIG_HOME inside the test's own temporary
directory, so the token store of the machine is never touched, and, when a
simulator is given, SSL_CERT_FILE naming the simulator's CA.
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from tests.forge_sim.forge_sim import ForgeSim

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VORN = os.environ.get("VORN_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "release", "vorn")


# Runs argv[2:] and writes its peak resident memory in KiB to the file argv[1].
_PEAK = """import os, sys
pid = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ)
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
"""


def updating_golden_files():
    """Whether this run writes the golden files anew instead of comparing
    with them: VORN_UPDATE_GOLDEN=1, which scripts/golden sets."""
    return os.environ.get("VORN_UPDATE_GOLDEN") == "1"


class Result:
    def __init__(self, proc: subprocess.CompletedProcess):
        self.status = proc.returncode
        self.stdout = proc.stdout.decode("utf-8", "surrogateescape")
        self.stderr = proc.stderr.decode("utf-8", "replace")

    def doc(self):
        return json.loads(self.stdout)


class VornCase(unittest.TestCase):
    """A test with a temporary home and a helper to make git checkouts."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorn-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.sim = None
        # Tokens handed to vorn in this test: no output may ever contain one.
        self.secrets = set()

    def start_sim(self, **options):
        """Starts a forge simulator for this test; its CA becomes SSL_CERT_FILE."""
        sim = ForgeSim(self.tmp, **options)
        self.addCleanup(sim.stop)
        # Every end-to-end test is a contract test too: a request the real
        # server's API definition would refuse fails the test, whatever the
        # test itself expected.
        self.addCleanup(lambda: self.assertEqual(
            [f"{v.method} {v.path}?{v.query}: {v.message}" for v in sim.violations if v.refused], []))
        if self.sim is None:
            self.sim = sim
        return sim

    def forge_checkout(self, owner="demo", repo="widgets", branch="main", name="work", sim=None):
        """A checkout whose origin is the simulator's repository owner/repo."""
        sim = sim or self.sim
        return self.checkout(f"https://{sim.server}/{owner}/{repo}.git", branch=branch, name=name)

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if self.sim is not None and self.sim.ca_path:
            env["SSL_CERT_FILE"] = self.sim.ca_path
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def checkout(self, origin=None, branch="main", name="work"):
        """A git working copy with one commit, and `origin` set when given."""
        path = os.path.join(self.tmp, name)
        os.makedirs(path)
        self.git(path, "init", "-q", "-b", branch)
        self.git(path, "-c", "user.name=t", "-c", "user.email=t@example.com",
                 "commit", "-q", "--allow-empty", "-m", "start")
        if origin is not None:
            self.git(path, "remote", "add", "origin", origin)
        return path

    def git(self, cwd, *args):
        subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True)

    def run_vorn(self, *args, cwd=None, stdin=b"", env=None, timeout=60):
        if isinstance(stdin, str):
            stdin = stdin.encode()
        proc = subprocess.run([VORN, *args], cwd=cwd or self.tmp, input=stdin,
                              capture_output=True, env=env or self.env(), timeout=timeout)
        return self.checked(Result(proc), args)

    def run_vorn_peak(self, *args, cwd=None):
        """A run with standard input closed, and its peak resident memory in
        bytes. A small process of its own starts vorn: a child forked from
        this one would count this process's memory as its own peak. Under
        AddressSanitizer, freed memory is given back at once rather than held
        in quarantine: the program no longer uses it."""
        usage = os.path.join(self.tmp, "peak")
        env = self.env()
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
        proc = subprocess.run([sys.executable, "-c", _PEAK, usage, VORN, *args], cwd=cwd or self.tmp,
                              stdin=subprocess.DEVNULL, capture_output=True, env=env)
        with open(usage) as f:
            peak = int(f.read()) * 1024
        return self.checked(Result(proc), args), peak

    def checked(self, result, args):
        # The program writes nothing to standard error, whatever happens.
        # Sanitizer reports are the one exception, and they fail the test.
        self.assertEqual(result.stderr, "", f"stderr of vorn {' '.join(args)}")
        for secret in self.secrets:
            self.assertNotIn(secret, result.stdout, f"vorn {' '.join(args)} printed a token")
        return result

    def assertDoc(self, result, expected, status=0):
        self.assertEqual(result.status, status, result.stdout)
        self.assertEqual(result.doc(), expected)
        self.assertTrue(result.stdout.endswith("}\n") and not result.stdout.endswith("\n\n"))

    def token_path(self):
        return os.path.join(self.home, ".config", "vorn", "auth.json")

    def store_token(self, server, token):
        """Stores a token with `vorn auth token` for the server ("host:port" or a URL)."""
        self.secrets.add(token.strip())
        result = self.run_vorn("auth", "token", server, stdin=token)
        self.assertEqual(result.doc()["ok"], True, result.stdout)

    def mode(self, path):
        return stat.S_IMODE(os.stat(path).st_mode)
