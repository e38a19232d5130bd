"""pr status and pr wait through the built binary against the simulator."""

import time

from tests.e2e.forge_case import BranchPullCase, ForgeRepoCase, Together, forge_get

RUN_KEYS = ("id", "index_in_repo", "title", "status", "workflow_id", "event", "commit_sha", "html_url",
            "started", "stopped", "created", "updated", "duration")
STATUS_KEYS = ("context", "description", "target_url", "created_at", "updated_at")


def printed_run(run):
    """A run as vorn prints it: every key of its record, zero values included."""
    out = {key: run.get(key, 0 if key in ("id", "index_in_repo", "duration") else "") for key in RUN_KEYS}
    return out


def printed_status(entry):
    """A commit status as vorn prints it: its state under "state"."""
    out = {key: entry[key] for key in STATUS_KEYS}
    out["state"] = entry["status"]
    return {key: out[key] for key in ("context", "description", "state", "target_url", "created_at",
                                      "updated_at")}


class PullStatusTest(BranchPullCase):
    pull_title = "Fix <login>"

    def setUp(self):
        super().setUp()
        self.sha = self.pull["head"]["sha"]

    def test_status_of_the_branch_pull_request_is_printed_whole(self):
        self.sim.set_commit_statuses("demo", "widgets", self.sha, [
            {"context": "ci/build", "status": "success", "description": "Build passed",
             "target_url": "https://ci.example/1"},
            {"context": "ci/lint", "status": "failure", "description": "2 issues"},
        ])
        run = self.sim.add_pull_run("demo", "widgets", self.pull["number"], status="failure")
        combined = forge_get(self.sim, f"commits/{self.sha}/status")
        fetched_run = forge_get(self.sim, f"actions/runs/{run['id']}")
        self.sim.clear_requests()

        result = self.vorn("pr", "status")
        self.assertDoc(result, self.envelope(
            number=self.pull["number"], title="Fix <login>", state="open", url=self.pull["html_url"],
            head="feature/login", head_sha=self.sha, mergeable=True, ci_state="failure", ci_complete=True,
            ci_passed=False, status_count=2, statuses=[printed_status(s) for s in combined["statuses"]],
            ci_run=printed_run(fetched_run),
            ci_log="ForgeJo Actions run logs are not exposed by this API response. View logs at "
                   + fetched_run["html_url"]))
        self.assertIn("\\u003clogin\\u003e", result.stdout)
        n = self.pull["number"]
        self.assertRequests([
            ("GET", "/api/v1/repos/demo/widgets/pulls", "state=open", b""),
            ("GET", f"/api/v1/repos/demo/widgets/pulls/{n}", "", b""),
            Together(
                ("GET", f"/api/v1/repos/demo/widgets/commits/{self.sha}/status", "", b""),
                ("GET", "/api/v1/repos/demo/widgets/actions/runs",
                 f"head_sha={self.sha}&limit=1&ref=refs%2Fpull%2F{n}%2Fhead", b"")),
            ("GET", f"/api/v1/repos/demo/widgets/actions/runs/{run['id']}", "", b""),
        ])
        self.assertEqual(self.connection_count(), 1)

    def test_a_commit_without_ci_gives_no_verdicts(self):
        result = self.vorn("pr", "status", str(self.pull["number"]))
        doc = result.doc()
        self.assertEqual((doc["ci_state"], doc["ci_complete"], doc["ci_passed"], doc["status_count"],
                          doc["statuses"]), ("", False, False, 0, None))
        self.assertNotIn("ci_run", doc)
        self.assertEqual(doc["ci_log"], "No ForgeJo Actions run found for this pull request head SHA.")


class PullWaitTest(BranchPullCase):
    def test_waits_until_ci_completes_on_one_connection(self):
        pending = {"statuses": [{"context": "ci", "status": "pending"}], "run": {"status": "running"}}
        self.sim.script_ci("demo", "widgets", number=self.pull["number"], stages=[
            pending, pending, {"statuses": [{"context": "ci", "status": "failure"}], "run": {"status": "failure"}},
        ])
        start = time.monotonic()
        doc = self.vorn("pr", "wait", "--timeout", "20s", "--interval", "200ms").doc()
        self.assertLess(time.monotonic() - start, 5)
        self.assertEqual((doc["ok"], doc["ci_state"], doc["ci_complete"], doc["ci_passed"]),
                         (True, "failure", True, False))
        self.assertEqual((doc["timed_out"], doc["no_ci"], doc["wait_result"], doc["polls"]),
                         (False, False, "ci_complete", 3))
        self.assertEqual(doc["ci_run"]["status"], "failure")
        self.assertEqual(list(doc)[-4:], ["timed_out", "no_ci", "wait_result", "polls"])
        self.assertEqual(self.connection_count(), 1)
        # Through the proxy the simulator accepts nginx's connections, and
        # nginx logs only connections that carried a request: a connection
        # vorn opened and never used shows only here, on the direct run.
        if not self.proxied:
            self.assertEqual(self.sim.accepted_connections, 1)

    def test_no_ci_on_two_polls_ends_the_wait(self):
        doc = self.vorn("pr", "wait", self.number, "--interval", "100ms").doc()
        self.assertEqual((doc["timed_out"], doc["no_ci"], doc["wait_result"], doc["polls"]),
                         (False, True, "no_ci", 2))

    def test_a_closed_pull_request_ends_the_wait(self):
        self.sim.script_ci("demo", "widgets", number=self.pull["number"], stages=[
            {"statuses": [{"context": "ci", "status": "pending"}]},
            {"statuses": [{"context": "ci", "status": "pending"}], "pull": {"state": "closed"}},
        ])
        doc = self.vorn("pr", "wait", self.number, "--interval", "100ms").doc()
        self.assertEqual((doc["state"], doc["wait_result"], doc["polls"]), ("closed", "closed", 3))

    def test_the_deadline_ends_the_wait(self):
        self.sim.set_commit_statuses("demo", "widgets", self.pull["head"]["sha"],
                                     [{"context": "ci", "status": "pending"}])
        start = time.monotonic()
        doc = self.vorn("pr", "wait", self.number, "--timeout", "500ms", "--interval", "5s").doc()
        elapsed = time.monotonic() - start
        self.assertGreater(elapsed, 0.45)
        self.assertLess(elapsed, 4)
        self.assertEqual((doc["timed_out"], doc["no_ci"], doc["wait_result"], doc["polls"]),
                         (True, False, "timed_out", 1))

    def test_a_stalled_forge_ends_the_wait_at_the_deadline(self):
        sha = self.pull["head"]["sha"]
        path = f"/api/v1/repos/demo/widgets/commits/{sha}/status"
        for stall in ({"hang": True}, {"stall_after_headers": 30}):
            with self.subTest(**stall):
                route = self.sim.route("GET", path, **stall)
                start = time.monotonic()
                result = self.vorn("pr", "wait", self.number, "--timeout", "1s")
                elapsed = time.monotonic() - start
                self.assertLess(elapsed, 4)
                self.assertGreater(elapsed, 0.9)
                doc = result.doc()
                self.assertEqual(list(doc), ["ok", "error"])
                self.assertFalse(doc["ok"])
                self.assertIn("context deadline exceeded", doc["error"])
                self.assertRegex(doc["error"], r"^(call ForgeJo API: GET \"https://[^\"]+/status\": "
                                               r"|decode ForgeJo API response: )context deadline exceeded$")
                route.times = 0
