"""A hostile forge: broken, oversized, misleading and endless replies, bad
certificates, redirect games, compression and archive bombs, a dead proxy.
Each case ends in one failure document with the exact text (or its fixed
prefix where the wording is libcurl's or libzip's), and nothing else."""

import gzip
import io
import json
import os
import subprocess
import time
import zipfile
import zlib
from concurrent.futures import ThreadPoolExecutor

from tests.e2e.forge_case import TOKEN, BranchPullCase, ForgeRepoCase
from tests.e2e.support import VORN
from tests.forge_sim import forge_proxy, raw_h2

ISSUES = "/api/v1/repos/demo/widgets/issues"


class HostileForgeTest(ForgeRepoCase):
    def url(self, path=ISSUES, query="type=issues"):
        return f"https://{self.sim.server}{path}" + (f"?{query}" if query else "")

    def failure_doc(self, *args, env=None, timeout=60):
        """The failure document of one run, checked to be nothing but ok and error."""
        result = self.vorn(*args, env=env, timeout=timeout)
        doc = result.doc()
        self.assertEqual(result.status, 0, result.stdout)
        self.assertEqual(list(doc), ["ok", "error"], result.stdout[:2000])
        self.assertFalse(doc["ok"])
        self.assertTrue(result.stdout.endswith("}\n"))
        return doc["error"]

    def test_replies_that_do_not_decode(self):
        cases = [
            ("invalid JSON", '[{"number": 1,,}]', "decode ForgeJo API response: invalid JSON syntax at byte 14"),
            ("wrong type", '[{"number": "1"}]',
             'decode ForgeJo API response: cannot decode string into integer field "number"'),
            ("out of range", '[{"id": 9223372036854775808}]',
             'decode ForgeJo API response: cannot decode number into integer out of range field "id"'),
            ("fraction", '[{"id": 1.5}]', 'decode ForgeJo API response: cannot decode number into integer field "id"'),
            ("beyond a double", '[{"id": 1e400}]',
             'decode ForgeJo API response: cannot decode number into integer field "id"'),
            ("object for a list", '{"number": 1}', "decode ForgeJo API response: cannot decode object into array"),
            ("html", "<!DOCTYPE html><html><body>Sign in</body></html>",
             "decode ForgeJo API response: invalid JSON syntax at byte 0"),
            ("empty", "", "decode ForgeJo API response: EOF"),
        ]
        for name, body, error in cases:
            with self.subTest(name):
                route = self.sim.route("GET", ISSUES, body=body, headers={"Content-Type": "application/json"})
                self.assertEqual(self.failure_doc("issue", "ls"), error)
                route.times = 0

    def test_a_huge_number_under_a_key_not_read_is_no_error(self):
        self.sim.route("GET", ISSUES, body='[{"number": 3, "title": "t", "weight": 1e400, "rank": -9E+999}]',
                       headers={"Content-Type": "application/json"})
        doc = self.vorn("issue", "ls").doc()
        self.assertTrue(doc["ok"], doc)
        self.assertEqual([(i["number"], i["title"]) for i in doc["issues"]], [(3, "t")])

    def test_a_large_error_body_is_reported_whole(self):
        body = "<html>" + "x" * (20 * 1024 * 1024) + "</html>"
        self.sim.route("GET", ISSUES, status=502, body=body)
        error = self.failure_doc("issue", "ls")
        self.assertEqual(error, "ForgeJo API returned 502 Bad Gateway: " + body)

    def test_compression_bombs_are_refused(self):
        zeros = b" " * (300 * 1024 * 1024)
        bombs = {"gzip": gzip.compress(zeros, 9), "deflate": zlib.compress(zeros, 9)}
        for encoding, body in bombs.items():
            with self.subTest(encoding):
                route = self.sim.route("GET", ISSUES, body=body, headers={"Content-Encoding": encoding,
                                                                            "Content-Type": "application/json"})
                self.assertEqual(self.failure_doc("issue", "ls"),
                                 "decode ForgeJo API response: reply body larger than 256 MiB")
                route.times = 0
        self.sim.route("GET", ISSUES, status=500, body=bombs["gzip"], headers={"Content-Encoding": "gzip"})
        self.assertEqual(self.failure_doc("issue", "ls"),
                         "read ForgeJo API error response: reply body larger than 256 MiB")

    def test_a_reply_too_large_to_parse_ends_in_a_document(self):
        # 240 MiB of "0," parsed would take some sixty times that; the parse
        # stops at its bound, and the run ends in a document even where the
        # address space is limited to 1 GiB (not under a sanitizer, which
        # reserves far more than that for itself).
        body = b"[" + b"0," * (120 * 1024 * 1024) + b"0]"
        self.sim.route("GET", ISSUES, body=gzip.compress(body, 1),
                       headers={"Content-Encoding": "gzip", "Content-Type": "application/json"})
        with open(VORN, "rb") as f:
            sanitized = any(s in f.read() for s in (b"__asan_init", b"__tsan_init"))

        def limit():
            import resource
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        proc = subprocess.run([VORN, "issue", "ls"], cwd=self.work, env=self.env(), capture_output=True, timeout=120,
                              preexec_fn=None if sanitized else limit)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["error"],
                         f"decode ForgeJo API response: JSON of {len(body)} bytes would take more than 512 MiB parsed")

    def test_redirect_loops_end(self):
        self.sim.route("GET", ISSUES, status=302, headers={"Location": ISSUES + "?type=issues"})
        self.assertEqual(self.failure_doc("issue", "ls"),
                         f'call ForgeJo API: GET "{self.url()}": stopped after 10 redirects')

    def test_a_server_that_never_answers_is_left_when_the_connection_drops(self):
        self.sim.route("GET", ISSUES, hang=2)
        start = time.monotonic()
        error = self.failure_doc("issue", "ls")
        self.assertLess(time.monotonic() - start, 20)
        self.assertTrue(error.startswith(f'call ForgeJo API: GET "{self.url()}": '), error)

    def test_an_unasked_for_interim_reply_ends_the_request(self):
        cases = [
            (101, {"Upgrade": "websocket", "Connection": "Upgrade"}, "101 Switching Protocols"),
            (103, {"Link": "</a.css>; rel=preload"}, "103 Early Hints"),
        ]
        for status, headers, text in cases:
            with self.subTest(status):
                route = self.sim.route("GET", ISSUES, status=status, headers=headers)
                start = time.monotonic()
                self.assertEqual(self.failure_doc("issue", "ls", timeout=30),
                                 f'call ForgeJo API: GET "{self.url()}": unexpected {text} reply')
                self.assertLess(time.monotonic() - start, 20)
                route.times = 0

    def test_an_http2_reply_cut_short_by_a_frame_too_large_is_no_reply(self):
        """A DATA frame over the maximum frame size (16 KiB unless the client
        asks for more) ends the connection; the reply it was part of is
        broken off, not an empty or shorter one."""
        too_large = b"[" + b" " * 20000 + b"]"
        cases = [
            ("one frame too large", lambda st: [raw_h2.headers_frame(st, 200), raw_h2.data_frame(st, too_large)],
             False),
            ("a frame, then one too large",
             lambda st: [raw_h2.headers_frame(st, 200), raw_h2.data_frame(st, b"[" + b" " * 100, end=False),
                         raw_h2.data_frame(st, too_large)], False),
            ("frames of the allowed size", lambda st: [raw_h2.headers_frame(st, 200), raw_h2.data_frame(st, b"[ ", end=False),
                                                       raw_h2.data_frame(st, b" " * 16384, end=False),
                                                       raw_h2.data_frame(st, b"]")], True),
        ]
        for name, reply, fine in cases:
            with self.subTest(name), raw_h2.RawH2Server(self.sim, reply) as peer:
                work = self.checkout(f"https://{peer.server}/demo/widgets.git", name=name.replace(" ", "-"))
                doc = self.run_vorn("issue", "ls", cwd=work, timeout=30).doc()
                if fine:
                    self.assertTrue(doc["ok"], doc)
                else:
                    self.assertEqual(doc, {"ok": False, "error": "decode ForgeJo API response: the HTTP/2 connection "
                                                                 "closed before the reply ended"})

    def test_a_certificate_for_another_name_is_refused(self):
        other = self.start_sim(ca_from=self.sim, cert_names=("DNS:forge.example",))
        other.add_repo("demo", "widgets")
        work = self.forge_checkout(name="other", sim=other)
        result = self.run_vorn("issue", "ls", cwd=work)
        doc = result.doc()
        self.assertEqual(list(doc), ["ok", "error"])
        prefix = f'call ForgeJo API: GET "https://{other.server}{ISSUES}?type=issues": '
        self.assertTrue(doc["error"].startswith(prefix), doc)
        self.assertIn("127.0.0.1", doc["error"][len(prefix):])
        self.assertEqual(other.requests, [])

    def test_a_dead_proxy_fails_the_request(self):
        work = self.checkout("https://forge.invalid/demo/widgets.git", name="proxied")
        env = self.env(HTTPS_PROXY="http://127.0.0.1:1", NO_PROXY=None, no_proxy=None)
        result = self.run_vorn("issue", "ls", cwd=work, env=env)
        doc = result.doc()
        self.assertEqual(list(doc), ["ok", "error"])
        prefix = 'call ForgeJo API: GET "https://forge.invalid/api/v1/repos/demo/widgets/issues?type=issues": '
        self.assertTrue(doc["error"].startswith(prefix), doc)
        self.assertIn("127.0.0.1 port 1", doc["error"])


def dripping(head, first, then, pause):
    """A stream route's reply: `head` (status line and headers), `first`, and
    then `then` after every `pause` seconds, without end."""
    def stream(_request):
        yield head + first, pause
        while True:
            yield then, pause
    return stream


class ProxyPasswordTest(ForgeRepoCase):
    def test_no_proxy_password_in_an_error(self):
        """libcurl quotes a proxy setting it cannot use whole: the password
        in it is masked, in each form the setting may give it."""
        work = self.checkout("https://forge.invalid/demo/widgets.git", name="proxied")
        prefix = 'call ForgeJo API: GET "https://forge.invalid/api/v1/repos/demo/widgets/issues?type=issues": '
        cases = [
            ("http://user:pa55word@127.0.0.1:99999", "Unsupported proxy syntax in 'http://user:***@127.0.0.1:99999'"),
            ("ftp://user:pa55word@127.0.0.1:1", "Unsupported proxy scheme for 'ftp://user:***@127.0.0.1:1'"),
            ("http://user:pa55word@", "Unsupported proxy syntax in 'http://user:***@'"),
            ("http://user:pa55word@[::1", "Unsupported proxy syntax in 'http://user:***@[::1'"),
            ("http://user:pa 55word@127.0.0.1:1", "Unsupported proxy syntax in 'http://user:***@127.0.0.1:1'"),
            ("http://user:pa%35%35word@127.0.0.1:99999",
             "Unsupported proxy syntax in 'http://user:***@127.0.0.1:99999'"),
            ("user:pa55word@127.0.0.1:99999", "Unsupported proxy syntax in 'user:***@127.0.0.1:99999'"),
        ]
        self.secrets.update({"pa55word", "pa 55word", "pa%35%35word"})
        for proxy, error in cases:
            with self.subTest(proxy):
                env = self.env(HTTPS_PROXY=proxy, NO_PROXY=None, no_proxy=None)
                self.assertDoc(self.run_vorn("issue", "ls", cwd=work, env=env), {"ok": False, "error": prefix + error})


class SlowReplyTest(ForgeRepoCase):
    """A forge that keeps a reply coming, but slower than any real one: a
    byte every half second, with a length that promises 100 MB, in chunks, or
    as chunk framing that never ends. Each is given up by the rate rule."""

    OK_JSON = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
    TOO_SLOW = "decode ForgeJo API response: too slow: less than 1 KiB received in 30 seconds"

    def test_a_reply_that_drips_is_given_up(self):
        proxy = forge_proxy.for_sim(self.tmp, self.sim)
        self.addCleanup(proxy.stop)
        self.store_token(f"https://{proxy.server}", TOKEN)
        head = self.OK_JSON + b"Content-Length: 100000000\r\n\r\n"
        chunked = self.OK_JSON + b"Transfer-Encoding: chunked\r\n\r\n"
        cases = [
            ("content length", self.sim.server, dripping(head, b"[", b" ", 0.5)),
            ("chunked", self.sim.server, dripping(chunked, b"1\r\n[\r\n", b"1\r\n \r\n", 0.5)),
            ("endless chunk extension", self.sim.server, dripping(chunked, b"1;x=", b"y" * 512, 0.05)),
            ("HTTP/2 through nginx", proxy.server, dripping(head, b"[", b" ", 0.5)),
        ]
        works = {}
        for i, (name, server, stream) in enumerate(cases):
            self.sim.add_repo("demo", f"slow{i}")
            self.sim.route("GET", f"/api/v1/repos/demo/slow{i}/issues", stream=stream)
            works[name] = self.checkout(f"https://{server}/demo/slow{i}.git", name=f"slow{i}")

        def run(work):
            start = time.monotonic()
            result = self.run_vorn("issue", "ls", cwd=work, timeout=120)
            return result, time.monotonic() - start

        # Side by side: each takes the rule's half minute.
        with ThreadPoolExecutor(len(cases)) as pool:
            runs = {name: pool.submit(run, work) for name, work in works.items()}
        for name, future in runs.items():
            with self.subTest(name):
                result, took = future.result()
                self.assertDoc(result, {"ok": False, "error": self.TOO_SLOW})
                self.assertGreaterEqual(took, 30)
                self.assertLess(took, 45)
        self.assertEqual({r.protocol for r in proxy.records(at_least=1)}, {"HTTP/2.0"})


class HostileLocalFilesTest(ForgeRepoCase):
    """Local input that is not what it should be (files, streams, remotes):
    nothing blocks, nothing grows without end, no secret is shown."""

    def test_a_token_store_that_is_no_regular_file_fails_at_once(self):
        store = self.token_path()
        os.unlink(store)
        os.mkfifo(store)
        result = self.vorn("issue", "ls", timeout=20)
        self.assertDoc(result, {"ok": False,
                                "error": f"read auth config: {store} is not a regular file (a FIFO)"})


    def test_a_ca_file_that_is_no_regular_file_fails_at_once(self):
        fifo = os.path.join(self.tmp, "ca.pem")
        os.mkfifo(fifo)
        cases = [
            (fifo, f"call ForgeJo API: read SSL_CERT_FILE: {fifo} is not a regular file (a FIFO)"),
            (self.tmp, f"call ForgeJo API: read SSL_CERT_FILE: read {self.tmp}: Is a directory"),
        ]
        for path, error in cases:
            with self.subTest(path):
                start = time.monotonic()
                result = self.vorn("issue", "ls", env=self.env(SSL_CERT_FILE=path), timeout=20)
                self.assertDoc(result, {"ok": False, "error": error})
                self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(self.sim.requests, [])

    def test_a_body_file_that_is_the_token_store_or_no_file_is_refused(self):
        os.symlink(self.token_path(), os.path.join(self.work, "notes.md"))
        os.mkfifo(os.path.join(self.work, "pipe.md"))
        cases = [
            ("notes.md", "read body file: refusing to read the token store"),
            ("pipe.md", "read body file: pipe.md is not a regular file (a FIFO)"),
        ]
        for name, error in cases:
            with self.subTest(name):
                result = self.vorn("issue", "create", "--title", "T", "--body-file", name, timeout=20)
                self.assertDoc(result, {"ok": False, "error": error})
        self.assertEqual(self.sim.requests, [])

    def test_a_password_in_a_remote_is_masked(self):
        work = self.checkout("https://user:hunter2pw@forge.example/widgets", name="secret-remote")
        self.secrets.add("hunter2pw")
        result = self.run_vorn("issue", "ls", cwd=work)
        self.assertDoc(result, {"ok": False,
                                "error": 'unsupported git remote URL "https://user:***@forge.example/widgets"'})

    def test_closed_standard_streams_are_never_reused(self):
        # Closed in the child just before exec: the program starts without fd 1.
        proc = subprocess.run([VORN, "issue", "ls"], cwd=self.work, stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, env=self.env(), timeout=30,
                              preexec_fn=lambda: os.close(1))
        self.assertEqual((proc.returncode, proc.stderr), (1, b""))
        # The one request, whole: the document went nowhere, not into the connection.
        self.assertEqual([(r.method, r.path) for r in self.sim.requests], [("GET", ISSUES)])

        proc = subprocess.run([VORN, "auth", "token", "forge.example"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.env(), timeout=30, preexec_fn=lambda: os.close(0))
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(json.loads(proc.stdout), {"ok": False, "error": "token is required on stdin"})

    def test_a_git_that_writes_without_end_is_stopped(self):
        bin_dir = os.path.join(self.tmp, "endless-bin")
        os.makedirs(bin_dir)
        fake = os.path.join(bin_dir, "git")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nexec yes origin\n")
        os.chmod(fake, 0o755)
        env = self.env(PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
        result = self.vorn("issue", "ls", env=env, timeout=30)
        self.assertDoc(result, {"ok": False, "error": 'get git remote "origin": output larger than 8 MiB'})
        self.assertEqual(self.sim.requests, [])

    def test_a_token_from_an_endless_stream_is_refused(self):
        with open("/dev/zero", "rb") as zeros:
            proc = subprocess.run([VORN, "auth", "token", "forge.example"], stdin=zeros, capture_output=True,
                                  env=self.env(), timeout=20)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        self.assertEqual(json.loads(proc.stdout), {"ok": False, "error": "token is longer than 4096 bytes"})


class HostileArchiveTest(BranchPullCase):

    def serve_logs(self, archive):
        run = self.sim.add_pull_run("demo", "widgets", self.pull["number"], status="failure")
        self.sim.route("GET", f"/api/v1/repos/demo/widgets/actions/runs/{run['id']}/logs", body=archive,
                       headers={"Content-Type": "application/zip"})

    def logs_of(self, archive):
        self.serve_logs(archive)
        start = time.monotonic()
        result = self.vorn("pr", "logs")
        self.assertLess(time.monotonic() - start, 30)
        return result.doc()

    def peak_of(self, archive):
        """The document of `pr logs` on the archive, and the run's peak memory."""
        self.serve_logs(archive)
        result, peak = self.run_vorn_peak("pr", "logs", cwd=self.work)
        return result.doc(), peak

    def test_a_zip_bomb_is_cut_at_the_budget(self):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("bomb-1-attempt-1.log", "w", force_zip64=True) as entry:
                line = b"2024-05-01T10:00:00.0000000Z " + b"a" * 200 + b"\n"
                for _ in range(256 * 1024 * 1024 // len(line) // 64):
                    entry.write(line * 64)
        doc = self.logs_of(buf.getvalue())
        self.assertTrue(doc["ok"], str(doc)[:500])
        self.assertTrue(doc["truncated"])
        self.assertEqual([(log["name"], log["truncated"]) for log in doc["logs"]], [("bomb-1-attempt-1.log", True)])
        kept = sum(len(line["timestamp"]) + len(line["content"]) + 2 for line in doc["logs"][0]["lines"])
        self.assertLessEqual(kept, 1048576 + len(doc["logs"][0]["lines"]))

    def test_many_thousands_of_entries(self):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
            for i in range(20000):
                z.writestr(f"job-{i}-attempt-1.log", f"2024-05-01T10:00:00.0000000Z line {i}\n")
        doc = self.logs_of(buf.getvalue())
        self.assertTrue(doc["ok"])
        self.assertEqual(len(doc["logs"]), 20000)
        self.assertEqual(doc["summary"]["total_lines"], 20000)
        self.assertFalse(doc["truncated"])

    def test_long_entry_names_cost_no_more_than_short_ones(self):
        def archive(entries):
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
                for name, content in entries:
                    z.writestr(name, content)
            return buf.getvalue()

        long_name = lambda i: f"{i:05d}" + "\x01" * 15995
        mib = 1024 * 1024
        # 4,000 empty entries named with 16,000 bytes each: the central
        # directory is refused before libzip holds it (320 MiB once), and the
        # run costs what an archive of the same size with short names costs.
        filler = b"2024-05-01T10:00:00.0000000Z " + b"x" * 31970 + b"\n"
        doc, short_peak = self.peak_of(archive((f"job-{i}-attempt-1.log", filler) for i in range(4000)))
        self.assertEqual(len(doc["logs"]), 4000)
        doc, long_peak = self.peak_of(archive((long_name(i), b"") for i in range(4000)))
        self.assertEqual(doc, {"ok": False, "error": "read ForgeJo Actions log archive: "
                                                     "central directory larger than 4 MiB"})
        self.assertLess(long_peak, short_peak + 8 * mib)

        # One log of 5,000 messages of kind error: each carries the log's
        # name, cut to 4 KiB and held once (80 MB when each held a copy).
        errors = b"2024-05-01T10:00:00.0000000Z error: boom\n\n" * 5000
        doc, short_peak = self.peak_of(archive([("test-1-attempt-1.log", errors)]))
        self.assertEqual(len(doc["interesting_messages"]), 5000)
        doc, long_peak = self.peak_of(archive([("n" * 16000, errors)]))
        kept = "n" * 4096 + "... (11904 bytes cut)"
        self.assertEqual([log["name"] for log in doc["logs"]], [kept])
        self.assertEqual({m["log"] for m in doc["interesting_messages"]}, {kept})
        self.assertEqual(len(doc["interesting_messages"]), 5000)
        self.assertLess(long_peak, short_peak + 8 * mib)

    def test_broken_archives_are_refused(self):
        good = io.BytesIO()
        with zipfile.ZipFile(good, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("job-1-attempt-1.log", "2024-05-01T10:00:00.0000000Z hello\n" * 100)
        data = good.getvalue()
        bad_crc = bytearray(data)
        bad_crc[14] ^= 0xFF  # the local header's CRC
        cd = data.rfind(b"PK\x01\x02")
        bad_crc[cd + 16] ^= 0xFF  # and the central directory's
        cases = [
            ("truncated", data[:len(data) // 2], "read ForgeJo Actions log archive: "),
            ("bad crc", bytes(bad_crc), 'read ForgeJo Actions log "job-1-attempt-1.log": '),
            ("not a zip", b"<html>no logs here</html>", "read ForgeJo Actions log archive: "),
        ]
        for name, archive, prefix in cases:
            with self.subTest(name):
                doc = self.logs_of(archive)
                self.assertEqual(list(doc), ["ok", "error"])
                self.assertTrue(doc["error"].startswith(prefix), doc)
