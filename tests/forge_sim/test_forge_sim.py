"""Checks of the forge simulator itself, through http.client and ssl.

Run from the repository root:  python3 -m unittest tests.forge_sim.test_forge_sim
"""

import gzip
import http.client
import io
import json
import os
import re
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from .forge_sim import ForgeSim

REPO = "/api/v1/repos/acme/rocket"


class SimTestCase(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.workdir = tmp.name

    def start(self, **kwargs) -> ForgeSim:
        sim = ForgeSim(self.workdir, **kwargs)
        self.addCleanup(sim.stop)
        return sim

    def connect(self, sim, host="127.0.0.1", cafile=None):
        if sim.tls:
            ctx = ssl.create_default_context(cafile=cafile or sim.ca_path)
            conn = http.client.HTTPSConnection(host, sim.port, context=ctx, timeout=5)
        else:
            conn = http.client.HTTPConnection(host, sim.port, timeout=5)
        self.addCleanup(conn.close)
        return conn

    def call(self, sim, method, path, body=None, headers=None, conn=None):
        """(status, reply headers, decoded JSON or raw bytes)."""
        conn = conn or self.connect(sim)
        if isinstance(body, dict):
            body = json.dumps(body)
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        data = resp.read()
        self.assertEqual(resp.getheader("Content-Length"), str(len(data)))
        if (resp.getheader("Content-Type") or "").startswith("application/json"):
            data = json.loads(data)
        return resp.status, resp, data


class TransportTest(SimTestCase):
    def test_tls_verifies_with_the_ca_only(self):
        first = self.start()
        second = self.start(ca_from=first)
        for sim in (first, second):
            for host in ("127.0.0.1", "localhost"):
                with self.subTest(port=sim.port, host=host):
                    status, _, _ = self.call(sim, "GET", "/api/v1/version",
                                             conn=self.connect(sim, host, cafile=first.ca_path))
                    self.assertEqual(status, 200)
        conn = http.client.HTTPSConnection("127.0.0.1", first.port, timeout=5,
                                           context=ssl.create_default_context())
        self.addCleanup(conn.close)
        with self.assertRaises(ssl.SSLCertVerificationError):
            conn.request("GET", "/api/v1/version")

    def test_keep_alive_records_raw_requests(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x")
        conn = self.connect(sim)
        status, _, combined = self.call(sim, "GET", REPO + "/commits/feature%2Fx/status?a=%20b",
                                        conn=conn)
        self.assertEqual((status, combined["state"], combined["statuses"]), (200, "", None))
        status, resp, _ = self.call(sim, "POST", REPO + "/issues/99/comments", {"body": "hi"},
                                    headers={"X-Probe": "1"}, conn=conn)
        self.assertEqual((status, resp.reason), (404, "Not Found"))
        self.call(sim, "GET", "/api/v1/version")  # a new connection

        first, second, third = sim.requests
        self.assertEqual((first.path, first.query), (REPO + "/commits/feature%2Fx/status", "a=%20b"))
        self.assertEqual((second.method, second.header("x-probe"), second.json()),
                         ("POST", "1", {"body": "hi"}))
        self.assertEqual(first.conn, second.conn)
        self.assertNotEqual(second.conn, third.conn)
        sim.clear_requests()
        self.assertEqual(sim.requests, [])

    def test_gzip_only_when_enabled_and_accepted(self):
        cases = [(True, "gzip, deflate", "gzip"), (True, None, None), (False, "gzip", None)]
        for enabled, accept, expected in cases:
            with self.subTest(enabled=enabled, accept=accept):
                sim = self.start(gzip=enabled)
                conn = self.connect(sim)
                conn.request("GET", "/api/v1/version",
                             headers={"Accept-Encoding": accept} if accept else {})
                resp = conn.getresponse()
                data = resp.read()
                self.assertEqual(resp.getheader("Content-Encoding"), expected)
                if expected:
                    data = gzip.decompress(data)
                self.assertIn("version", json.loads(data))


class RouteTest(SimTestCase):
    def test_routes_override_the_model(self):
        sim = self.start()
        sim.add_issue("acme", "rocket", "from the model")
        path = REPO + "/issues/1"
        sim.route("GET", path, json={"title": "older route"})
        sim.route("GET", path, status=500, json={"message": "boom"}, times=1)
        sim.route("GET", path, query="mode=echo",
                  handler=lambda req: (202, {"X-Echo": req.query}, req.path))
        plain = self.start(tls=False, ca_from=sim)
        moved = sim.route("GET", "/moved", redirect_to=plain.base_url + "/elsewhere")

        cases = [  # in order: the times=1 route is used up by the first request
            (path, 500, {"message": "boom"}),
            (path, 200, {"title": "older route"}),
            (path + "?mode=echo", 202, path.encode()),
            (REPO + "/issues/2", 404, None),
        ]
        for target, status, body in cases:
            with self.subTest(target=target):
                got_status, _, got = self.call(sim, "GET", target)
                self.assertEqual(got_status, status)
                if body is not None:
                    self.assertEqual(got, body)

        status, resp, _ = self.call(sim, "GET", "/moved")
        self.assertEqual((status, resp.getheader("Location")), (302, plain.base_url + "/elsewhere"))
        self.assertEqual(moved.hits, 1)
        self.assertEqual(self.call(plain, "GET", "/elsewhere")[0], 404)
        self.assertIsNone(plain.ca_path)

    def test_delay_and_stall_after_headers(self):
        sim = self.start()
        sim.route("GET", "/slow", json={"ok": True}, delay=0.3)
        sim.route("GET", "/broken", json={"items": list(range(100))}, stall_after_headers=True)
        started = time.monotonic()
        self.assertEqual(self.call(sim, "GET", "/slow")[2], {"ok": True})
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

        conn = self.connect(sim)
        conn.request("GET", "/broken")
        resp = conn.getresponse()
        self.assertEqual(resp.status, 200)
        with self.assertRaises(http.client.IncompleteRead):
            resp.read()


class AuthTest(SimTestCase):
    def test_token_rules(self):
        sim = self.start(tokens={"good"})
        open_sim = self.start()
        issue = {"title": "t"}
        cases = [
            (sim, "GET", None, 200),
            (sim, "GET", "token good", 200),
            (sim, "GET", "token bad", 401),
            (sim, "GET", "Bearer good", 401),
            (sim, "POST", None, 401),
            (sim, "POST", "token bad", 401),
            (sim, "POST", "token good", 201),
            (open_sim, "POST", None, 201),
            (open_sim, "POST", "token anything", 201),
        ]
        for target, method, auth, expected in cases:
            with self.subTest(method=method, auth=auth, tokens=bool(target is sim)):
                target.add_repo("acme", "rocket")
                status, _, body = self.call(target, method, REPO + "/issues",
                                            issue if method == "POST" else None,
                                            headers={"Authorization": auth} if auth else {})
                self.assertEqual(status, expected)
                if expected == 401:
                    self.assertTrue(body["message"])


class ModelTest(SimTestCase):
    def test_issues_round_trip_and_shared_numbering(self):
        sim = self.start()
        sim.add_issue("acme", "rocket", "seeded", comments=["first!"])
        sim.add_pull("acme", "rocket", "feature/y", title="a pull")
        status, _, created = self.call(sim, "POST", REPO + "/issues", {"title": "new", "body": "b"})
        self.assertEqual((status, created["number"], created["state"]), (201, 3, "open"))
        self.assertEqual(created["url"], sim.base_url + REPO + "/issues/3")
        self.assertEqual(self.call(sim, "POST", REPO + "/issues", {"body": "no title"})[0], 422)

        for query, numbers in [("", [3, 2, 1]), ("?type=issues", [3, 1]), ("?type=pulls", [2])]:
            with self.subTest(query=query):
                _, _, listed = self.call(sim, "GET", REPO + "/issues" + query)
                self.assertEqual([i["number"] for i in listed], numbers)
        _, _, shown = self.call(sim, "GET", REPO + "/issues/2")
        self.assertEqual((shown["title"], shown["pull_request"]["merged"]), ("a pull", False))

        _, _, comments = self.call(sim, "GET", REPO + "/issues/1/comments")
        self.assertEqual([(c["body"], c["user"]["login"]) for c in comments], [("first!", "alice")])
        self.assertEqual(self.call(sim, "GET", REPO + "/issues/3/comments")[2], [])
        for missing in (REPO + "/issues/9", "/api/v1/repos/acme/none/issues"):
            status, _, body = self.call(sim, "GET", missing)
            self.assertEqual((status, body["errors"]), (404, None))

    def test_pull_create_edit_merge(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "stuck", mergeable=False)
        sim.add_pull("acme", "rocket", "gone", state="closed")
        for body, expected in [({"head": "f", "base": "main", "title": "F"}, 201),
                               ({"head": "f", "base": "main", "title": "again"}, 409),
                               ({"head": "main", "base": "main", "title": "same"}, 422),
                               ({"head": "g", "base": "main"}, 422)]:
            with self.subTest(body=body):
                self.assertEqual(self.call(sim, "POST", REPO + "/pulls", body)[0], expected)

        merge_cases = [  # (pull number, Do, status); pull 3 is the open mergeable "f"
            (1, "merge", 405), (2, "merge", 409), (3, "manually-merged", 422),
            (3, "octopus", 422), (3, "squash", 200), (3, "merge", 405),
        ]
        for number, do, expected in merge_cases:
            with self.subTest(number=number, do=do):
                status, _, body = self.call(sim, "POST", f"{REPO}/pulls/{number}/merge", {"Do": do})
                self.assertEqual(status, expected)
                if expected == 200:
                    self.assertEqual(body, b"")
                else:
                    self.assertTrue(body["message"])
        _, _, merged = self.call(sim, "GET", REPO + "/pulls/3")
        self.assertEqual((merged["merged"], merged["state"], merged["head"]["ref"]),
                         (True, "closed", "f"))

        status, _, edited = self.call(sim, "PATCH", REPO + "/pulls/1",
                                      {"state": "closed", "title": "renamed"})
        self.assertEqual((status, edited["state"], edited["title"]), (201, "closed", "renamed"))
        for state, numbers in [("", []), ("?state=closed", [3, 2, 1]), ("?state=all", [3, 2, 1])]:
            with self.subTest(state=state):
                _, _, listed = self.call(sim, "GET", REPO + "/pulls" + state)
                self.assertEqual([p["number"] for p in listed], numbers)

    def test_statuses_runs_and_logs(self):
        sim = self.start()
        sha = "a" * 40
        sim.set_commit_statuses("acme", "rocket", sha, [
            {"context": "build", "status": "success"},
            {"context": "lint", "state": "failure", "description": "2 problems"}])
        _, _, combined = self.call(sim, "GET", f"{REPO}/commits/{sha}/status")
        self.assertEqual((combined["state"], combined["total_count"]), ("failure", 2))
        self.assertEqual([s["status"] for s in combined["statuses"]], ["success", "failure"])

        old = sim.add_action_run("acme", "rocket", sha, "main", status="failure")
        new = sim.add_action_run("acme", "rocket", "b" * 40, "refs/heads/dev", status="running")
        logs = b"PK\x05\x06" + bytes(18)
        sim.set_run_logs("acme", "rocket", old["id"], logs)
        for query, ids in [("", [new["id"], old["id"]]), ("?head_sha=" + sha, [old["id"]]),
                           ("?ref=dev", [new["id"]]), ("?limit=1", [new["id"]])]:
            with self.subTest(query=query):
                _, _, listed = self.call(sim, "GET", REPO + "/actions/runs" + query)
                self.assertEqual([r["id"] for r in listed["workflow_runs"]], ids)
                self.assertEqual(listed["total_count"], 2 if query in ("", "?limit=1") else 1)
        _, _, run = self.call(sim, "GET", f"{REPO}/actions/runs/{old['id']}")
        self.assertEqual((run["status"], run["commit_sha"], run["prettyref"]), ("failure", sha, "main"))

        status, resp, data = self.call(sim, "GET", f"{REPO}/actions/runs/{old['id']}/logs")
        self.assertEqual((status, resp.getheader("Content-Type"), data), (200, "application/zip", logs))
        self.assertEqual(self.call(sim, "GET", f"{REPO}/actions/runs/{new['id']}/logs")[0], 404)


class StandaloneTest(SimTestCase):
    def test_serves_the_demo_and_stops_on_sigterm(self):
        script = os.path.join(os.path.dirname(__file__), "forge_sim.py")
        proc = subprocess.Popen([sys.executable, script, "--dir", self.workdir, "--seed-demo",
                                 "--token", "t0k", "--max-seconds", "30"],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        info = json.loads(proc.stdout.readline())
        self.assertEqual((info["server"], info["pid"]), (f"127.0.0.1:{info['port']}", proc.pid))

        ctx = ssl.create_default_context(cafile=info["ca"])
        conn = http.client.HTTPSConnection("127.0.0.1", info["port"], context=ctx, timeout=5)
        conn.request("GET", "/api/v1/repos/demo/widgets/pulls")
        (pull,) = json.loads(conn.getresponse().read())
        self.assertEqual((pull["head"]["ref"], pull["base"]["ref"]), ("feature/login", "main"))
        conn.request("GET", f"/api/v1/repos/demo/widgets/actions/runs?head_sha={pull['head']['sha']}")
        (run,) = json.loads(conn.getresponse().read())["workflow_runs"]
        conn.request("GET", f"/api/v1/repos/demo/widgets/actions/runs/{run['id']}/logs")
        with zipfile.ZipFile(io.BytesIO(conn.getresponse().read())) as z:
            self.assertTrue(any(re.search(r"\.log$", n) for n in z.namelist()))
        conn.close()

        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=5), 0)
        proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
