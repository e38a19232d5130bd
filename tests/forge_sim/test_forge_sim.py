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
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock
import zipfile

from . import forge_contract
from .forge_diff import file_diff
from .forge_logs import MIB, build_log_archive, large_log_text, write_large_log_archive
from .forge_sim import SCENARIOS, ForgeSim, seed

REPO = "/api/v1/repos/acme/rocket"


class SimTestCase(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.workdir = tmp.name

    def start(self, **kwargs) -> ForgeSim:
        """A simulator whose model replies are checked against the response
        schemas of the API definition: any difference fails the test."""
        sim = ForgeSim(self.workdir, check_replies=True, **kwargs)
        self.addCleanup(self.assertReplyContract, sim)
        self.addCleanup(sim.stop)
        return sim

    def assertReplyContract(self, sim):
        self.assertEqual([v.message for v in sim.violations if v.kind == "reply"], [])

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
        headers = dict(headers or {})
        if isinstance(body, dict):
            body = json.dumps(body)
            headers.setdefault("Content-Type", "application/json")
        conn.request(method, path, body=body, headers=headers)
        resp = conn.getresponse()
        data = resp.read()
        if method == "HEAD":
            return resp.status, resp, data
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

    def test_connections_are_kept_alive_and_counted(self):
        sim = self.start(tokens={"good"})
        sim.add_issue("acme", "rocket", "t")
        conn = self.connect(sim)
        good = {"Authorization": "token good"}
        sequence = [  # one connection whatever the status or method
            ("GET", REPO + "/issues/1", None, {}, 200),
            ("GET", REPO + "/issues/9", None, {}, 404),
            ("POST", REPO + "/issues", {"title": "x"}, {"Authorization": "token bad"}, 401),
            ("POST", REPO + "/issues", {"title": "x"}, good, 201),
            ("PATCH", REPO + "/pulls/1", {"state": "closed"}, good, 404),
        ]
        for method, path, body, headers, expected in sequence:
            with self.subTest(method=method, path=path):
                self.assertEqual(self.call(sim, method, path, body, headers, conn=conn)[0], expected)
        self.call(sim, "GET", "/api/v1/version")
        raw = socket.create_connection(("127.0.0.1", sim.port))  # no handshake, no request
        raw.close()
        deadline = time.monotonic() + 5
        while sim.accepted_connections < 3 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual((sim.connection_count(), sim.accepted_connections), (2, 3))
        self.assertEqual(sim.connection_count(sim.requests[:5]), 1)
        sim.clear_requests()
        self.assertEqual((sim.connection_count(), sim.accepted_connections), (0, 0))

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

    def test_delay_stall_and_hang(self):
        sim = self.start()
        sim.route("GET", "/slow", json={"ok": True}, delay=0.3)
        sim.route("GET", "/broken", json={"items": list(range(100))}, stall_after_headers=True)
        sim.route("GET", "/held", json={"items": list(range(100))}, stall_after_headers=0.3)
        sim.route("GET", "/silent", hang=True)
        sim.route("GET", "/silent-a-while", hang=0.3)
        started = time.monotonic()
        self.assertEqual(self.call(sim, "GET", "/slow")[2], {"ok": True})
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

        cases = [  # path, what reading the reply raises, seconds it holds at least
            ("/broken", http.client.IncompleteRead, 0),
            ("/held", http.client.IncompleteRead, 0.3),
            ("/silent-a-while", http.client.RemoteDisconnected, 0.3),
            ("/silent", TimeoutError, 1.0),  # the client's own time-out
        ]
        for path, error, held in cases:
            with self.subTest(path=path):
                conn = self.connect(sim)
                conn.timeout = 1.0
                started = time.monotonic()
                with self.assertRaises(error):
                    conn.request("GET", path)
                    resp = conn.getresponse()
                    self.assertEqual(resp.status, 200)
                    resp.read()
                self.assertGreaterEqual(time.monotonic() - started, held)
        self.assertEqual([r.path for r in sim.requests][-4:], [c[0] for c in cases])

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

    def test_lists_are_paged_as_the_server_pages_them(self):
        sim = self.start()
        seed(sim, os.path.join(SCENARIOS, "paged.json"))
        path = "/api/v1/repos/demo/widgets"
        base = sim.base_url + path

        def link(resource, query, rel):
            return f'<{base}/{resource}?{query}>; rel="{rel}"'

        cases = [  # query -> numbers listed, X-Total-Count, Link values
            ("issues?type=issues", (75, 46), 75,
             [link("issues", "page=2&type=issues", "next"), link("issues", "page=3&type=issues", "last")]),
            ("issues?page=2&type=issues", (45, 16), 75,
             [link("issues", "page=3&type=issues", "next"), link("issues", "page=3&type=issues", "last"),
              link("issues", "page=1&type=issues", "first"), link("issues", "page=1&type=issues", "prev")]),
            ("issues?page=3&type=issues", (15, 1), 75,
             [link("issues", "page=1&type=issues", "first"), link("issues", "page=2&type=issues", "prev")]),
            # Past the last page: nothing listed, the links of the last page.
            ("issues?page=9&type=issues", (), 75,
             [link("issues", "page=1&type=issues", "first"), link("issues", "page=2&type=issues", "prev")]),
            # The limit above the maximum stays in the links as asked.
            ("issues?limit=80&type=issues", (75, 26), 75,
             [link("issues", "limit=80&page=2&type=issues", "next"),
              link("issues", "limit=80&page=2&type=issues", "last")]),
            ("issues?limit=100&page=2&state=all&type=issues", (25, 1), 75,
             [link("issues", "limit=100&page=1&state=all&type=issues", "first"),
              link("issues", "limit=100&page=1&state=all&type=issues", "prev")]),
            # A list that fits on one page has no Link header at all.
            ("issues?state=closed&type=issues", (), 0, None),
            ("pulls?limit=40&state=open", (115, 76), 40, None),
            ("pulls?state=open", (115, 86), 40,
             [link("pulls", "page=2&state=open", "next"), link("pulls", "page=2&state=open", "last")]),
            ("pulls?page=2&state=open", (85, 76), 40,
             [link("pulls", "page=1&state=open", "first"), link("pulls", "page=1&state=open", "prev")]),
        ]
        for query, numbers, total, links in cases:
            with self.subTest(query=query):
                status, resp, listed = self.call(sim, "GET", f"{path}/{query}")
                self.assertEqual(status, 200)
                got = [i["number"] for i in listed]
                self.assertEqual((got[0], got[-1]) if got else (), numbers)
                self.assertEqual(len(got), numbers[0] - numbers[1] + 1 if numbers else 0)
                self.assertEqual(resp.getheader("X-Total-Count"), str(total))
                self.assertEqual(resp.getheader("Link"), ",".join(links) if links else None)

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



class CommitStatusTest(SimTestCase):
    def test_combined_status_is_the_worst_latest_state_per_context(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x", head_sha="c" * 40)
        cases = [  # statuses posted in order -> combined state, (context, status) listed
            ([("build", "success")], "success", [("build", "success")]),
            ([("build", "success"), ("lint", "pending")], "pending",
             [("build", "success"), ("lint", "pending")]),
            ([("build", "failure"), ("lint", "warning"), ("build", "success")], "warning",
             [("lint", "warning"), ("build", "success")]),
            ([("a", "failure"), ("b", "error"), ("c", "pending")], "error",
             [("a", "failure"), ("b", "error"), ("c", "pending")]),
        ]
        for posted, state, listed in cases:
            with self.subTest(posted=posted):
                sha = "d" * 40
                sim.set_commit_statuses("acme", "rocket", sha, [])
                for context, status in posted:
                    sim.add_commit_status("acme", "rocket", sha, context, status,
                                          target_url="https://ci.example/1")
                _, resp, combined = self.call(sim, "GET", f"{REPO}/commits/{sha}/status")
                self.assertEqual((combined["state"], combined["sha"], combined["total_count"]),
                                 (state, sha, len(listed)))
                self.assertEqual([(s["context"], s["status"]) for s in combined["statuses"]], listed)
                self.assertNotIn("state", combined["statuses"][0])
                self.assertEqual(resp.getheader("X-Total-Count"), str(len(listed)))
        # Each status's id counts per commit; a branch name finds its head commit.
        _, _, latest = self.call(sim, "GET", f"{REPO}/commits/{'d' * 40}/status?limit=2&page=2")
        self.assertEqual([(s["id"], s["context"]) for s in latest["statuses"]], [(3, "c")])
        sim.add_commit_status("acme", "rocket", "c" * 40, "ci", "success")
        _, _, by_branch = self.call(sim, "GET", f"{REPO}/commits/feature%2Fx/status")
        self.assertEqual((by_branch["sha"], by_branch["state"]), ("c" * 40, "success"))

    def test_a_commit_without_statuses_answers_the_zero_value(self):
        sim = self.start()
        sim.add_repo("acme", "rocket")
        status, resp, combined = self.call(sim, "GET", f"{REPO}/commits/{'e' * 40}/status")
        self.assertEqual((status, combined), (200, {
            "state": "", "sha": "", "total_count": 0, "statuses": None, "repository": None,
            "commit_url": "", "url": ""}))
        self.assertIsNone(resp.getheader("X-Total-Count"))
        self.assertEqual(self.call(sim, "GET", "/api/v1/repos/acme/none/commits/main/status")[0], 404)


class ActionRunTest(SimTestCase):
    def test_run_list_filters_newest_first(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x", head_sha="a" * 40)
        old = sim.add_pull_run("acme", "rocket", 1, status="failure")
        push = sim.add_action_run("acme", "rocket", "a" * 40, "refs/heads/feature/x",
                                  status="success", workflow_id="build.yml")
        new = sim.add_pull_run("acme", "rocket", 1, status="running")
        other = sim.add_action_run("acme", "rocket", "b" * 40, "main", status="cancelled")
        ids = {"old": old["id"], "push": push["id"], "new": new["id"], "other": other["id"]}
        cases = [
            ("", ["other", "new", "push", "old"], 4),
            ("head_sha=" + "a" * 40 + "&limit=1&ref=refs%2Fpull%2F1%2Fhead", ["new"], 2),
            ("ref=refs/pull/1/head", ["new", "old"], 2),
            ("ref=feature/x", [], 0),  # refs match whole, not by their short name
            ("ref=refs%2Fheads%2Ffeature%2Fx", ["push"], 1),
            ("status=failure&status=cancelled", ["other", "old"], 2),
            ("status=success,running", ["new", "push"], 2),
            ("event=push", ["other", "push"], 2),
            ("workflow_id=build.yml", ["push"], 1),
            ("run_number=2", ["push"], 1),
            ("limit=2&page=2", ["push", "old"], 4),
            ("limit=0", ["other", "new", "push", "old"], 4),  # 0 is the default size
            ("head_sha=" + "f" * 40, [], 0),
        ]
        for query, expected, total in cases:
            with self.subTest(query=query):
                _, _, listed = self.call(sim, "GET", f"{REPO}/actions/runs?{query}")
                self.assertEqual(set(listed), {"workflow_runs", "total_count"})
                self.assertEqual([r["id"] for r in listed["workflow_runs"]],
                                 [ids[name] for name in expected])
                self.assertEqual(listed["total_count"], total)

    def test_run_fields_duration_and_lookup(self):
        sim = self.start()
        pull = sim.add_pull("acme", "rocket", "feature/x", head_sha="a" * 40, title="Fix it")
        done = sim.add_pull_run("acme", "rocket", 1, status="failure", duration=95)
        waiting = sim.add_pull_run("acme", "rocket", 1, status="waiting")
        running = sim.add_pull_run("acme", "rocket", 1, status="running", duration=3)
        self.assertEqual((done["title"], done["event"], done["commit_sha"], done["prettyref"]),
                         ("Fix it", "pull_request", pull["head"]["sha"], "1"))
        self.assertEqual(done["html_url"], f"{sim.base_url}/acme/rocket/actions/runs/1")
        self.assertEqual(done["duration"], 95 * 10**9)
        self.assertNotIn("duration", waiting)
        self.assertEqual(waiting["started"], "1970-01-01T00:00:00Z")
        self.assertGreaterEqual(running["duration"], 3 * 10**9)
        self.assertEqual(running["stopped"], "1970-01-01T00:00:00Z")

        _, _, fetched = self.call(sim, "GET", f"{REPO}/actions/runs/{done['id']}")
        self.assertEqual(fetched, done)
        moved = sim.update_action_run("acme", "rocket", waiting["id"], status="success", duration=7)
        self.assertEqual((moved["status"], moved["duration"]), ("success", 7 * 10**9))
        sim.add_repo("acme", "other")
        for path in (f"{REPO}/actions/runs/99", f"/api/v1/repos/acme/other/actions/runs/{done['id']}",
                     f"{REPO}/actions/runs/{done['id']}/logs"):
            with self.subTest(path=path):
                self.assertEqual(self.call(sim, "GET", path)[0], 404)

    def test_scenario_run_serves_its_log_archive(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x")
        run = sim.add_scenario_run("acme", "rocket", "failed_go_run", number=1)
        self.assertEqual((run["status"], run["title"], run["duration"]),
                         ("failure", "Raise the login time-out", 95 * 10**9))
        status, resp, data = self.call(sim, "GET", f"{REPO}/actions/runs/{run['id']}/logs")
        self.assertEqual((status, resp.getheader("Content-Type")), (200, "application/zip"))
        self.assertEqual(data, build_log_archive("failed_go_run"))


class ScriptedCITest(SimTestCase):
    def poll(self, sim, conn, number=1):
        """What one poll of `pr wait` reads: the pull, its status, its latest run."""
        _, _, pull = self.call(sim, "GET", f"{REPO}/pulls/{number}", conn=conn)
        sha = pull["head"]["sha"]
        _, _, combined = self.call(sim, "GET", f"{REPO}/commits/{sha}/status", conn=conn)
        query = f"head_sha={sha}&limit=1&ref=refs%2Fpull%2F{number}%2Fhead"
        _, _, runs = self.call(sim, "GET", f"{REPO}/actions/runs?{query}", conn=conn)
        run = runs["workflow_runs"][0] if runs["workflow_runs"] else None
        return (pull["state"], combined["state"], run and run["status"])

    def test_stages_advance_on_each_status_read_and_the_last_stays(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x")
        pending = {"context": "ci/test", "status": "pending"}
        script = sim.script_ci("acme", "rocket", number=1, stages=[
            {},  # nothing yet: no status, no run
            {"statuses": [pending], "run": {"status": "waiting"}},
            {"run": {"status": "running"}},
            {"statuses": [{"context": "ci/test", "status": "failure"}],
             "run": {"status": "failure", "logs": "failed_go_run"}},
        ])
        conn = self.connect(sim)
        polls = [self.poll(sim, conn) for _ in range(5)]
        self.assertEqual(polls, [("open", "", None), ("open", "pending", "waiting"),
                                 ("open", "pending", "running"), ("open", "failure", "failure"),
                                 ("open", "failure", "failure")])
        self.assertEqual((script.hits, script.stage), (5, 3))
        (run_id,) = script.run_ids
        status, _, _ = self.call(sim, "GET", f"{REPO}/actions/runs/{run_id}/logs", conn=conn)
        self.assertEqual(status, 200)

    def test_a_stage_can_close_the_pull_and_drop_the_run(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x")
        pending = [{"context": "ci", "status": "pending"}]
        sim.script_ci("acme", "rocket", number=1, stages=[
            {"statuses": pending, "run": {"status": "running"}},
            {"run": None, "pull": {"state": "closed"}},
        ])
        conn = self.connect(sim)
        polls = [self.poll(sim, conn) for _ in range(3)]
        # The second stage is reached on the second status read, after that
        # poll read the pull: the third poll sees it closed.
        self.assertEqual(polls, [("open", "pending", "running"), ("open", "pending", None),
                                 ("closed", "pending", None)])

    def test_a_commit_script_without_a_pull(self):
        sim = self.start()
        sim.add_repo("acme", "rocket")
        sim.script_ci("acme", "rocket", sha="b" * 40, stages=[
            {"statuses": [{"context": "ci", "status": "success"}], "run": {"status": "success"}}])
        _, _, combined = self.call(sim, "GET", f"{REPO}/commits/{'b' * 40}/status")
        _, _, runs = self.call(sim, "GET", f"{REPO}/actions/runs?ref=refs%2Fheads%2Fmain")
        self.assertEqual(combined["state"], "success")
        self.assertEqual([(r["commit_sha"], r["event"]) for r in runs["workflow_runs"]],
                         [("b" * 40, "push")])
        with self.assertRaises(ValueError):
            sim.script_ci("acme", "rocket", stages=[])


class LogArchiveTest(unittest.TestCase):
    LINE = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z (.*)")

    def test_failed_run_scenario_archive(self):
        data = build_log_archive("failed_go_run")
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], [
                "lint-41-attempt-1.log", "test-42-attempt-1.log", "build-43-attempt-1.log",
                "deploy-44-attempt-1.log.MISSING"])
            for info in infos:
                # Streamed entries: data descriptors, no Unix mode, deflated.
                self.assertEqual((info.flag_bits & 0x08, info.create_system, info.external_attr,
                                  info.compress_type), (0x08, 0, 0x20, zipfile.ZIP_DEFLATED))
            logs = {i.filename.split("-")[0]: z.read(i).decode() for i in infos}
        self.assertEqual(logs["deploy"].count("\n"), 1)
        contents = {}
        for job in ("lint", "test", "build"):
            lines = logs[job].split("\n")
            self.assertEqual(lines[-1], "")
            matches = [self.LINE.fullmatch(line) for line in lines[:-1]]
            self.assertTrue(all(matches), job)
            contents[job] = [m.group(1) for m in matches]
        self.assertEqual(logs["lint"][:28], "2024-05-01T10:00:00.0000000Z")
        self.assertEqual(logs["test"][:28], "2024-05-01T10:00:00.5000000Z")
        self.assertEqual(logs["lint"].split("\n")[1][:28], "2024-05-01T10:00:00.0123456Z")
        expected = {
            "lint": ["⭐ Run Main golangci-lint run ./...", "2 issues:",
                     "Error: Process completed with exit code 1.", "🏁  Job failed"],
            "test": ["ok  \texample.com/rocket/internal/auth\t0.012s", "--- FAIL: TestLoginTimeout (0.00s)",
                     "FAIL\texample.com/rocket/internal/login\t0.015s", "FAIL", "🏁  Job failed"],
            "build": ["0 issues.", "🏁  Job succeeded", "[command]/usr/bin/git version",
                      "::group::Getting Git version info", "##[group]Environment details"],
        }
        for job, wanted in expected.items():
            for content in wanted:
                with self.subTest(job=job, content=content):
                    self.assertIn(content, contents[job])
        self.assertTrue(any(re.fullmatch(r"internal/\S+\.go:\d+:\d+: .*", c) for c in contents["lint"]))

    def test_job_forms(self):
        scenario = {"started": "2024-05-01T23:59:59.9999999Z", "line_interval": 0.0000001, "jobs": [
            {"name": "a", "id": 1, "attempt": 2, "lines": ["x", "y"], "partial": "cut short"},
            {"name": "b", "id": 2, "text": "raw\r\nbytes", "entry": "b/raw.txt"},
            {"name": "c", "id": 3, "lines": []},
        ]}
        with zipfile.ZipFile(io.BytesIO(build_log_archive(scenario))) as z:
            entries = [(i.filename, z.read(i).decode()) for i in z.infolist()]
        self.assertEqual(entries, [
            ("a-1-attempt-2.log", "2024-05-01T23:59:59.9999999Z x\n2024-05-02T00:00:00.0000000Z y\n"),
            ("a-1-attempt-2.log.PARTIAL", "cut short\n"),
            ("b/raw.txt", "raw\r\nbytes"),
            ("c-3-attempt-1.log", ""),
        ])

    def test_large_logs_and_archives(self):
        text = large_log_text(MIB)
        self.assertGreaterEqual(len(text.encode()), MIB)
        self.assertLess(len(text.encode()), MIB + 4096)
        self.assertEqual(text, large_log_text(MIB))
        lines = text.split("\n")
        self.assertEqual(lines[-1], "")
        self.assertTrue(lines[-2].endswith(" 🏁  Job failed"))
        self.assertTrue(all(LogArchiveTest.LINE.fullmatch(line) for line in lines[:-1]))
        for content in ("⭐ Run Main go test", "[command]/usr/bin/git", "::group::", "ok  \t",
                        "--- FAIL: ", "Error: Process completed with exit code 1."):
            self.assertIn(content, text)

        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "big.zip")
            size = write_large_log_archive(path, archive_bytes=3 * MIB, entry_bytes=MIB + MIB // 2)
            self.assertEqual(size, os.path.getsize(path))
            self.assertGreaterEqual(size, 3 * MIB)
            with zipfile.ZipFile(path) as z:
                infos = z.infolist()
                self.assertEqual(len(infos), 2)
                self.assertTrue(all(i.file_size > MIB for i in infos))
                self.assertEqual(z.read(infos[0]).decode(), large_log_text(MIB + MIB // 2))


class ContractTest(SimTestCase):
    def test_every_model_operation_keeps_to_the_response_schemas(self):
        sim = self.start(tokens={"good"})
        sim.add_issue("acme", "rocket", "an issue", comments=["c"])
        sim.add_pull("acme", "rocket", "feature/x", head_sha="a" * 40)
        sim.add_pull("acme", "rocket", "old", state="merged")
        sim.add_pull("acme", "rocket", "stuck", mergeable=False)
        sim.set_commit_statuses("acme", "rocket", "a" * 40, [{"context": "ci", "status": "failure"}])
        run = sim.add_scenario_run("acme", "rocket", "failed_go_run", number=2)
        sim.add_pull_run("acme", "rocket", 2, status="waiting")
        sim.set_pull_files("acme", "rocket", 2, [{"path": "a.go", "old": "package a\n", "new": "package b\n"}])
        review = sim.add_review("acme", "rocket", 2, "REQUEST_CHANGES", "no", user="bob",
                                comments=[{"path": "a.go", "line": 1, "body": "why b?"}])
        auth = {"Authorization": "token good"}
        cases = [  # method, path, body, expected status
            ("GET", "/api/v1/version", None, 200),
            ("GET", "/api/v1/user", None, 200),
            ("GET", "/api/v1/user", "no token", 401),
            ("GET", REPO, None, 200),
            ("GET", REPO + "/issues?state=all&type=issues&limit=5&page=1", None, 200),
            ("POST", REPO + "/issues", {"title": "new", "body": "b", "closed": True}, 201),
            ("POST", REPO + "/issues", {"title": " "}, 422),
            ("GET", REPO + "/issues/1", None, 200),
            ("HEAD", REPO + "/issues/1", None, 200),
            ("GET", REPO + "/issues/2", None, 200),
            ("GET", REPO + "/issues/99", None, 404),
            ("GET", REPO + "/issues/1/comments", None, 200),
            ("POST", REPO + "/issues/1/comments", {"body": "hi"}, 201),
            ("GET", REPO + "/pulls?state=all", None, 200),
            ("POST", REPO + "/pulls", {"head": "f", "base": "main", "title": "F"}, 201),
            ("POST", REPO + "/pulls", {"head": "f", "base": "main", "title": "F"}, 409),
            ("GET", REPO + "/pulls/3", None, 200),
            ("PATCH", REPO + "/pulls/3", {"state": "open"}, 412),
            ("PATCH", REPO + "/pulls/2", {"title": "renamed", "state": "closed"}, 201),
            ("POST", REPO + "/pulls/4/merge", {"Do": "merge"}, 405),
            ("POST", REPO + "/pulls/6/merge", {"Do": "merge", "head_commit_id": "0" * 40}, 409),
            ("POST", REPO + "/pulls/6/merge", {"Do": "squash"}, 200),
            ("GET", REPO + "/pulls/2.diff", None, 200),
            ("GET", REPO + "/pulls/1.diff", None, 404),
            ("GET", REPO + "/pulls/2/reviews?limit=1&page=1", None, 200),
            ("GET", f"{REPO}/pulls/2/reviews/{review['id']}", None, 200),
            ("GET", f"{REPO}/pulls/2/reviews/{review['id'] + 9}", None, 404),
            ("GET", f"{REPO}/pulls/2/reviews/{review['id']}/comments", None, 200),
            ("POST", REPO + "/pulls/2/reviews", {"event": "COMMENT", "body": "", "commit_id": "a" * 40,
                                                 "comments": [{"path": "a.go", "old_position": 1, "body": "x"}]}, 200),
            ("POST", REPO + "/pulls/2/reviews", {"event": "APPROVED"}, 422),
            ("GET", f"{REPO}/commits/{'a' * 40}/status", None, 200),
            ("GET", f"{REPO}/commits/{'b' * 40}/status", None, 200),
            ("GET", REPO + "/actions/runs?ref=refs%2Fpull%2F2%2Fhead&limit=1", None, 200),
            ("GET", f"{REPO}/actions/runs/{run['id']}", None, 200),
            ("GET", f"{REPO}/actions/runs/{run['id'] + 1}", None, 200),
            ("GET", f"{REPO}/actions/runs/{run['id']}/logs", None, 200),
            ("GET", f"{REPO}/actions/runs/{run['id'] + 1}/logs", None, 404),
            ("GET", "/api/v1/repos/acme/missing", None, 404),
        ]
        for method, path, body, expected in cases:
            with self.subTest(method=method, path=path):
                headers = {} if body == "no token" else auth
                body = None if body == "no token" else body
                self.assertEqual(self.call(sim, method, path, body, headers)[0], expected)
        self.assertEqual([v for v in sim.violations if v.kind == "request"], [])
        # Every operation of the model was asked at least once.
        seen = {(r.method if r.method != "HEAD" else "GET", r.path) for r in sim.requests}
        for method, pattern, _ in sim.model._routes:
            with self.subTest(route=pattern.pattern):
                self.assertTrue(any(m == method and pattern.fullmatch(p) for m, p in seen))

    def test_requests_outside_the_definition_get_422_naming_the_violation(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x")
        runs = f"{REPO}/actions/runs"
        json_type = {"Content-Type": "application/json"}
        cases = [  # method, target, headers, body, message
            ("GET", "/api/v1/repos/acme/rocket/nothing", {}, None,
             "GET /api/v1/repos/acme/rocket/nothing: no such path in the API definition"),
            ("PUT", REPO + "/pulls/1", json_type, b"{}",
             "PUT /api/v1/repos/{owner}/{repo}/pulls/{index}: not an operation of the API definition"
             " (it has GET, PATCH)"),
            ("GET", runs + "/first", {}, None, 'path parameter "run_id": \'first\' is not an integer'),
            ("GET", runs + "/9223372036854775808", {}, None,
             'path parameter "run_id": \'9223372036854775808\' is out of range for int64'),
            ("GET", runs + "?limit=1.5", {}, None, 'query parameter "limit": \'1.5\' is not an integer'),
            ("GET", runs + "?limit=1&limit=2", {}, None, 'query parameter "limit" given 2 times'),
            ("GET", runs + "?status=done", {}, None, 'query parameter "status": \'done\' is not one of'),
            ("GET", runs + "?ref=%zz", {}, None, "malformed query 'ref=%zz'"),
            ("GET", REPO + "/pulls?state=merged", {}, None, 'query parameter "state": \'merged\' is not one of'),
            ("POST", REPO + "/issues", {}, b'{"title": "t"}', "a JSON body sent as 'no content type'"),
            ("POST", REPO + "/issues", json_type, b'{"title": "t"', "the request body is not JSON"),
            ("POST", REPO + "/issues", json_type, b'{"body": "b"}', "request body $: 'title' is a required property"),
            ("POST", REPO + "/issues", json_type, b'{"title": "t", "labels": ["bug"]}',
             "request body $.labels[0]: 'bug' is not of type 'integer'"),
            ("POST", REPO + "/issues", json_type, b'{"title": "t", "Title": "u"}',
             "request body $: Additional properties are not allowed ('Title' was unexpected)"),
            ("PATCH", REPO + "/pulls/1", json_type, b'{"state": 1}',
             "request body $.state: 1 is not of type 'string', 'null'"),
            ("POST", REPO + "/pulls/1/merge", json_type, b'{"Do": "octopus"}', "request body $.Do: 'octopus'"),
            ("GET", REPO + "/pulls/1", json_type, b'{"x": 1}', "takes no request body, got 8 bytes"),
            ("GET", REPO + "/pulls/1.txt", {}, None, 'path parameter "diffType": \'txt\' is not one of'),
            ("POST", REPO + "/pulls/1/reviews", json_type, b'{"event": "APPROVED", "comments": [{"line": 3}]}',
             "request body $.comments[0]: Additional properties are not allowed ('line' was unexpected)"),
        ]
        for method, target, headers, body, message in cases:
            with self.subTest(method=method, target=target, body=body):
                path = target.partition("?")[0]
                route = sim.route(method, path, json={"reached": True})
                sim.clear_violations()
                status, _, reply = self.call(sim, method, target, body, headers)
                self.assertEqual(status, 422)
                self.assertTrue(reply["message"].startswith("forge-sim contract: "), reply)
                self.assertIn(message, reply["message"])
                self.assertEqual(route.hits, 0)
                (violation,) = sim.violations
                self.assertEqual((violation.kind, violation.method, violation.path, violation.refused),
                                 ("request", method, path, True))
                self.assertIn(message, violation.message)

        # An unknown query parameter is ignored by the server: noted, not refused.
        sim.clear_violations()
        status, _, _ = self.call(sim, "GET", runs + "?limit=1&moved=1&sudo=bob")
        self.assertEqual(status, 200)
        self.assertEqual([(v.message, v.refused) for v in sim.violations], [(
            'GET /api/v1/repos/{owner}/{repo}/actions/runs: unknown query parameter "moved" '
            "(the server ignores it)", False)])
        # What lies outside /api/v1 is no API request.
        sim.clear_violations()
        self.assertEqual(self.call(sim, "GET", "/elsewhere?x=1")[0], 404)
        self.assertEqual(sim.violations, [])

    def test_strict_off_scripted_replies_and_the_log_file(self):
        log = os.path.join(self.workdir, "contract.jsonl")
        with unittest.mock.patch.dict(os.environ, {"FORGE_SIM_CONTRACT_LOG": log}):
            lax = self.start(strict=False)
            strict = self.start()
        for sim in (lax, strict):
            sim.add_pull("acme", "rocket", "feature/x")
            sim.route("GET", REPO + "/pulls/1", json={"number": "one", "merged_at": "soon"})
        self.assertEqual(self.call(lax, "GET", REPO + "/pulls?limit=many")[0], 200)
        self.assertEqual(lax.violations, [])
        self.assertEqual(self.call(strict, "GET", REPO + "/pulls?limit=many")[0], 422)
        # A scripted route may answer what no real server would; it is not checked.
        self.assertEqual(self.call(strict, "GET", REPO + "/pulls/1")[2]["number"], "one")
        with open(log, encoding="utf-8") as f:
            (line,) = [json.loads(text) for text in f]
        self.assertEqual((line["test"], line["kind"], line["path"], line["query"], line["refused"]),
                         (self.id(), "request", REPO + "/pulls", "limit=many", True))

    def test_reply_checks_find_what_differs(self):
        contract = forge_contract.contract()
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x")
        pull = self.call(sim, "GET", REPO + "/pulls/1")[2]
        json_type = [("Content-Type", "application/json;charset=utf-8")]
        broken = json.loads(json.dumps(pull))
        broken.update(number="1", merged_at="yesterday", base=None)
        broken["user"]["id"] = 2**63
        runs = REPO + "/actions/runs"
        cases = [  # path, status, headers, body, problems
            (REPO + "/pulls/1", 200, json_type, json.dumps(pull), []),
            (REPO + "/pulls/1", 200, json_type, json.dumps(broken), [
                "$.merged_at: 'yesterday' is not a 'date-time'",
                "$.number: '1' is not of type 'integer'",
                "$.user.id: 9223372036854775808 is not a 'int64'"]),
            (REPO + "/pulls/1", 201, json_type, "{}", ["not a documented status (200, 404)"]),
            (REPO + "/pulls/1", 404, [("Content-Type", "text/html")], "<p>gone</p>",
             ["content type 'text/html', not application/json"]),
            (REPO + "/pulls/1", 500, json_type, '{"message": 7}', ["$.message: 7 is not of type 'string'"]),
            (REPO + "/pulls/1/merge", 405, [], "", []),  # documented without a body
            (runs, 200, json_type, '{"workflow_runs": null, "total_count": 1.0}',
             ["$.total_count: 1.0 is not of type 'integer'"]),
            (runs + "/1/logs", 200, [("Content-Type", "application/zip")], "PK", ["the body is not a ZIP archive"]),
            (runs + "/1/logs", 200, [("Content-Type", "application/json")], build_log_archive("failed_go_run"),
             ["content type 'application/json', not one of ['application/zip']"]),
            (REPO + "/pulls/1.diff", 200, [("Content-Type", "text/plain; charset=utf-8")], "diff --git a/x b/x\n", []),
            (REPO + "/pulls/1.diff", 200, json_type, '"diff"', ["content type 'application/json', not one of "
                                                                 "['text/plain']"]),
        ]
        for path, status, headers, body, problems in cases:
            with self.subTest(path=path, status=status):
                body = body if isinstance(body, bytes) else body.encode()
                method = "POST" if path.endswith("/merge") else "GET"
                found = contract.check_reply(method, path, status, headers, body)
                self.assertEqual([f.split(": ", 1)[1] for f in found], problems)


class DiffTest(SimTestCase):
    FILES = [
        {"path": "src/main.go", "old": "package main\n\nfunc main() {\n\tprintln(1)\n}\n",
         "new": "package main\n\nfunc main() {\n\tprintln(2)\n}"},
        {"path": "docs/new guide.md", "new": "# Guide\n\nStep one.\n"},
        {"path": "old.txt", "old": "bye\n"},
        {"path": "lib/b.go", "old_path": "lib/a.go", "old": "package lib\n", "new": "package lib\n"},
        {"path": "caf\u00e9.txt", "old": "x\n", "new": "y\n"},
        {"path": "empty", "new": ""},
        {"path": "logo.png", "binary": True, "old": "\x00\x01", "new": "\x00\x02"},
    ]

    def test_the_diff_is_what_git_writes_and_applies(self):
        sim = self.start()
        sim.add_pull("acme", "rocket", "feature/x", files=self.FILES)
        status, reply, diff = self.call(sim, "GET", REPO + "/pulls/1.diff")
        self.assertEqual((status, reply.getheader("Content-Type")), (200, "text/plain; charset=utf-8"))
        text = diff.decode()
        self.assertIn("diff --git a/src/main.go b/src/main.go\nindex 10b6280..d0b7d6c 100644\n"
                      "--- a/src/main.go\n+++ b/src/main.go\n@@ -1,5 +1,5 @@\n package main\n \n func main() {\n"
                      "-\tprintln(1)\n-}\n+\tprintln(2)\n+}\n\\ No newline at end of file\n", text)
        self.assertIn("+++ b/docs/new guide.md\t\n@@ -0,0 +1,3 @@\n", text)
        self.assertIn("deleted file mode 100644\nindex b023018..0000000\n--- a/old.txt\n+++ /dev/null\n", text)
        self.assertIn("diff --git a/lib/a.go b/lib/b.go\nsimilarity index 100%\nrename from lib/a.go\n"
                      "rename to lib/b.go\ndiff --git", text)
        self.assertIn('diff --git "a/caf\\303\\251.txt" "b/caf\\303\\251.txt"\n', text)
        self.assertIn("diff --git a/empty b/empty\nnew file mode 100644\nindex 0000000..e69de29\ndiff --git", text)
        self.assertIn("Binary files a/logo.png and b/logo.png differ\n", text)

        # git itself takes the text: applied to the old files, it makes the new ones.
        tree = os.path.join(self.workdir, "tree")
        os.makedirs(os.path.join(tree, "src"))
        os.makedirs(os.path.join(tree, "lib"))
        texts = [f for f in self.FILES if not f.get("binary")]
        for f in texts:
            if f.get("old") is not None:
                with open(os.path.join(tree, f.get("old_path") or f["path"]), "w", encoding="utf-8") as out:
                    out.write(f["old"])
        patch = "".join(file_diff(f).text for f in texts)
        subprocess.run(["git", "apply", "--unsafe-paths", "-"], cwd=tree, input=patch.encode(), check=True,
                       capture_output=True)
        for f in texts:
            path = os.path.join(tree, f["path"])
            if f.get("new") is None:
                self.assertFalse(os.path.exists(path))
            else:
                with open(path, encoding="utf-8") as got:
                    self.assertEqual(got.read(), f["new"], f["path"])

        _, _, pull = self.call(sim, "GET", REPO + "/pulls/1")
        self.assertEqual((pull["changed_files"], pull["additions"], pull["deletions"]), (7, 6, 4))
        # A pull request without files has an empty diff.
        sim.add_pull("acme", "rocket", "feature/y")
        self.assertEqual(self.call(sim, "GET", REPO + "/pulls/2.diff")[2], b"")


class ReviewTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.sim = self.start(tokens={"t-alice": "alice", "t-bob": "bob"})
        self.sim.add_pull("acme", "rocket", "feature/x", user="alice", head_sha="1" * 40, files=[
            {"path": "a.go", "old": "one\ntwo\nthree\n", "new": "one\n2\nthree\nfour\n"}])

    def post(self, token, body):
        return self.call(self.sim, "POST", REPO + "/pulls/1/reviews", body, {"Authorization": "token " + token})

    def test_the_server_rules_for_a_new_review(self):
        cases = [  # token, body, status, state or message
            ("t-alice", {"event": "APPROVED"}, 422, "approve your own pull is not allowed"),
            ("t-alice", {"event": "REQUEST_CHANGES", "body": "x"}, 422, "reject your own pull is not allowed"),
            ("t-bob", {"event": "REQUEST_CHANGES", "body": " ",
                       "comments": [{"path": "a.go", "new_position": 2, "body": "x"}]},
             422, "review event REQUEST_CHANGES requires a body"),
            ("t-bob", {"event": "COMMENT", "body": ""}, 422, "review event COMMENT requires a body or a comment"),
            ("t-bob", {"event": "COMMENT", "comments": [{"path": "a.go", "new_position": 2, "body": "x"}]},
             200, "COMMENT"),
            ("t-bob", {"event": "APPROVED"}, 200, "APPROVED"),
            ("t-alice", {"event": "COMMENT", "body": "self"}, 200, "COMMENT"),
            ("t-bob", {"event": ""}, 200, "PENDING"),
        ]
        for token, body, status, expected in cases:
            with self.subTest(token=token, body=body):
                got, _, reply = self.post(token, body)
                self.assertEqual(got, status)
                self.assertEqual(reply["state"] if status == 200 else reply["message"], expected)
        _, _, pull = self.call(self.sim, "GET", REPO + "/pulls/1")
        self.assertEqual(pull["review_comments"], 1)

    def test_reviews_page_and_their_line_comments_keep_their_side(self):
        _, _, made = self.post("t-bob", {"event": "REQUEST_CHANGES", "body": "fix", "commit_id": "1" * 40,
                                         "comments": [{"path": "a.go", "new_position": 2, "body": "new side"},
                                                      {"path": "a.go", "old_position": 2, "body": "old side"}]})
        self.assertEqual((made["state"], made["official"], made["stale"], made["comments_count"]),
                         ("REQUEST_CHANGES", True, False, 2))
        for i in range(2):
            self.sim.add_review("acme", "rocket", 1, "COMMENT", f"note {i}")
        status, reply, page = self.call(self.sim, "GET", REPO + "/pulls/1/reviews?limit=2&page=2")
        self.assertEqual((status, reply.getheader("X-Total-Count")), (200, "3"))
        self.assertEqual([r["body"] for r in page], ["note 1"])

        _, _, comments = self.call(self.sim, "GET", f"{REPO}/pulls/1/reviews/{made['id']}/comments")
        self.assertEqual([(c["body"], c["position"], c["original_position"], c["pull_request_review_id"])
                          for c in comments], [("new side", 2, 0, made["id"]), ("old side", 0, 2, made["id"])])
        self.assertEqual(comments[0]["diff_hunk"], "@@ -1,3 +1,4 @@\n one\n-two\n+2")
        self.assertEqual(comments[1]["diff_hunk"], "@@ -1,3 +1,4 @@\n one\n-two")

        # A push makes the review stale.
        self.sim.update_pull("acme", "rocket", 1, head_sha="2" * 40)
        _, _, again = self.call(self.sim, "GET", f"{REPO}/pulls/1/reviews/{made['id']}")
        self.assertEqual((again["commit_id"], again["stale"]), ("1" * 40, True))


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
        def get(path):
            conn.request("GET", "/api/v1/repos/demo/widgets/" + path)
            return conn.getresponse().read()

        pulls = json.loads(get("pulls"))
        self.assertEqual([(p["number"], p["head"]["ref"], p["base"]["ref"]) for p in pulls],
                         [(4, "docs/login-timeout", "main"), (3, "feature/login", "main")])
        self.assertEqual([i["number"] for i in json.loads(get("issues?type=issues"))], [2, 1])
        sha = pulls[1]["head"]["sha"]
        # The scenario's CI goes pending, pending, then failing, one stage a poll.
        states = [json.loads(get(f"commits/{sha}/status"))["state"] for _ in range(4)]
        self.assertEqual(states, ["pending", "pending", "failure", "failure"])
        (run,) = json.loads(get(f"actions/runs?head_sha={sha}&ref=refs%2Fpull%2F3%2Fhead"))["workflow_runs"]
        self.assertEqual(run["status"], "failure")
        (review,) = json.loads(get("pulls/3/reviews"))
        self.assertEqual((review["user"]["login"], review["state"], review["comments_count"]),
                         ("bob", "REQUEST_CHANGES", 2))
        comments = json.loads(get(f"pulls/3/reviews/{review['id']}/comments"))
        self.assertEqual([(c["path"], c["position"]) for c in comments],
                         [("internal/login/handler.go", 19), ("internal/login/handler.go", 20)])
        self.assertEqual(re.findall(r"^diff --git a/(\S+)", get("pulls/3.diff").decode(), re.M),
                         ["internal/login/handler.go", "internal/login/handler_test.go"])
        with zipfile.ZipFile(io.BytesIO(get(f"actions/runs/{run['id']}/logs"))) as z:
            self.assertTrue(any(re.search(r"\.log$", n) for n in z.namelist()))
        conn.close()

        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=5), 0)
        proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
