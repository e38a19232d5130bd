"""pr logs through the built binary against the simulator."""

import json
import os

from tests.e2e.forge_case import BranchPullCase, ForgeRepoCase, forge_get
from tests.e2e.support import updating_golden_files
from tests.e2e.test_ci import printed_run
from tests.forge_sim import forge_logs

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")


class PullLogsTest(BranchPullCase):
    def test_digest_of_a_failed_run_is_printed_whole(self):
        run = self.sim.add_scenario_run("demo", "widgets", "failed_go_run", number=self.pull["number"])
        fetched = forge_get(self.sim, f"actions/runs/{run['id']}")
        self.sim.clear_requests()
        result = self.vorn("pr", "logs")
        fixture = os.path.join(FIXTURES, "failed_go_run.digest.json")
        if updating_golden_files():
            digest = {k: v for k, v in result.doc().items() if k in ("summary", "interesting_messages", "logs",
                                                                    "truncated")}
            with open(fixture, "w", encoding="utf-8") as f:
                f.write(json.dumps(digest, indent=2, ensure_ascii=False) + "\n")
        with open(fixture, encoding="utf-8") as f:
            digest = json.load(f)
        self.assertDoc(result, self.envelope(number=self.pull["number"], head_sha=self.pull["head"]["sha"],
                                             ci_run=printed_run(fetched), **digest))
        self.assertEqual(self.connection_count(), 1)
        self.assertEqual(self.sim.requests[-1].path, f"/api/v1/repos/demo/widgets/actions/runs/{run['id']}/logs")

    def test_a_failed_go_test_among_600_passing_packages_is_the_failure(self):
        self.sim.add_scenario_run("demo", "widgets", "go_600_packages_one_failure", number=self.pull["number"])
        doc = self.vorn("pr", "logs").doc()
        failed = ("--- FAIL: TestLedgerBalance (0.02s)\n    ledger_test.go:42: expected 3, got 4\n"
                  "    ledger_test.go:57: balance = 12.50, want 12.00")
        where = {"log": "test-71-attempt-1.log", "line_start": 345, "line_end": 347}
        self.assertIn({**where, "kind": "error", "content": failed},
                      [{k: m[k] for k in (*where, "kind", "content")} for m in doc["interesting_messages"]])
        self.assertIn({**where, "name": "ci issue", "status": "failure", "content": failed},
                      [{k: c[k] for k in (*where, "name", "status", "content")} for c in doc["summary"]["checks"]])
        # Every package that passed is a success of one line.
        passed = [c for c in doc["summary"]["checks"] if c["name"] == "go test"]
        self.assertEqual(len(passed), 600)
        self.assertTrue(all(c["status"] == "success" and c["line_start"] == c["line_end"] for c in passed))

    def test_a_large_archive_is_cut_at_the_budget(self):
        run = self.sim.add_pull_run("demo", "widgets", self.pull["number"], status="failure")
        archive = os.path.join(self.tmp, "big.zip")
        forge_logs.write_large_log_archive(archive, 3 * 1024 * 1024, 700 * 1024, deflate=True)
        with open(archive, "rb") as f:
            self.sim.set_run_logs("demo", "widgets", run["id"], f.read())
        doc = self.vorn("pr", "logs", self.number).doc()
        self.assertTrue(doc["truncated"])
        self.assertTrue(doc["summary"]["truncated"])
        kept = [log for log in doc["logs"] if log["lines"] is not None]
        skipped = [log for log in doc["logs"] if log["lines"] is None]
        self.assertEqual([log["truncated"] for log in kept], [False, True])
        self.assertTrue(skipped and all(log["truncated"] and log["messages"] is None and log["sections"] is None
                                        for log in skipped))
        self.assertEqual(doc["summary"]["total_logs"], len(doc["logs"]))

    def test_failures_print_only_the_error(self):
        cases = [
            ("no run", None, f"no ForgeJo Actions run found for pull request {self.number}"),
            ("not a zip", b"this is not an archive", "read ForgeJo Actions log archive: "),
        ]
        for name, body, error in cases:
            with self.subTest(name):
                if body is not None:
                    run = self.sim.add_pull_run("demo", "widgets", self.pull["number"], status="failure")
                    self.sim.set_run_logs("demo", "widgets", run["id"], body)
                doc = self.vorn("pr", "logs", self.number).doc()
                self.assertEqual(list(doc), ["ok", "error"])
                self.assertTrue(doc["error"].startswith(error), doc["error"])
        doc = self.vorn("pr", "logs", "1", "2").doc()
        self.assertEqual(doc, {"ok": False, "error": "pr logs accepts at most one pull request number"})
