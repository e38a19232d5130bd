"""pr ls, create, merge and close through the built binary, in a real
checkout whose origin is the forge simulator, with a stored token."""

from tests.e2e.forge_case import ISSUE_KEYS, ForgeRepoCase, forge_get, printed

BASE = "/api/v1/repos/demo/widgets"


class PullListTest(ForgeRepoCase):
    def test_ls_filters_by_state_and_prints_issue_records(self):
        merged = self.sim.add_pull("demo", "widgets", "old", state="merged")
        open_pull = self.sim.add_pull("demo", "widgets", "feature", title="Add <login>")
        self.sim.add_issue("demo", "widgets", "Not a pull request")
        cases = [
            ([], "", [open_pull]),
            (["--status", " all "], "state=all", [open_pull, merged]),
            (["--status", "closed"], "state=closed", [merged]),
        ]
        for flags, query, pulls in cases:
            with self.subTest(flags=flags):
                self.sim.clear_requests()
                result = self.vorn("pr", "ls", *flags)
                self.assertDoc(result, self.envelope(pull_requests=[printed(p, ISSUE_KEYS) for p in pulls]))
                self.assertNotIn('"head"', result.stdout)
                self.assertRequests([("GET", BASE + "/pulls", query, b"")])

    def test_ls_refuses_an_unknown_status_without_a_request(self):
        self.assertDoc(self.vorn("pr", "ls", "--status", "merged"),
                       {"ok": False, "error": 'unsupported pull request status "merged"'})
        self.assertEqual(self.sim.requests, [])


class PullCreateTest(ForgeRepoCase):
    branch = "feature"

    def test_create_from_the_current_branch_into_the_default_base(self):
        result = self.vorn("pr", "create", "--title", " Add login ", "--body", "why\n")
        sent = b'{"title":"Add login","body":"why\\n","head":"feature","base":"main"}'
        self.assertRequests([("POST", BASE + "/pulls", "", sent)])
        created = forge_get(self.sim, "pulls/1")
        self.assertEqual((created["head"]["ref"], created["base"]["ref"]), ("feature", "main"))
        self.assertDoc(result, self.envelope(pull_request=printed(created, ISSUE_KEYS)))

    def test_create_uses_the_remote_head_as_base(self):
        self.git(self.work, "symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop")
        result = self.vorn("pr", "create", "--title", "T", "--dry-run")
        self.assertDoc(result, self.envelope(dry_run=True, method="POST",
                                             url=f"https://{self.server}{BASE}/pulls",
                                             payload={"title": "T", "body": "", "head": "feature",
                                                      "base": "develop"}))
        self.assertEqual(self.sim.requests, [])

    def test_create_on_a_detached_head_needs_head(self):
        self.git(self.work, "checkout", "-q", "--detach")
        self.assertDoc(self.vorn("pr", "create", "--title", "T", "--dry-run"),
                       {"ok": False, "error": "current git branch is empty; use --head"})
        result = self.vorn("pr", "create", "--title", "T", "--head", "topic", "--base", "main")
        self.assertEqual(result.doc()["pull_request"]["number"], 1)
        self.assertEqual(self.sim.requests[0].json()["head"], "topic")

    def test_the_forges_refusal_is_reported(self):
        self.assertDoc(self.vorn("pr", "create", "--title", "T", "--head", "x", "--base", "x"),
                       self.failure("422 Unprocessable Entity",
                                    "Invalid PullRequest: There are no changes between the head and the base"))


class PullMergeCloseTest(ForgeRepoCase):
    def test_merge_posts_the_method_and_the_forge_merges(self):
        self.sim.add_pull("demo", "widgets", "feature")
        result = self.vorn("pr", "merge", "1", "--method", " squash ")
        self.assertDoc(result, self.envelope(merged=True, number=1, method="squash"))
        self.assertRequests([("POST", BASE + "/pulls/1/merge", "", b'{"Do":"squash"}')])
        pull = forge_get(self.sim, "pulls/1")
        self.assertEqual((pull["merged"], pull["state"]), (True, "closed"))

    def test_merge_refusals_are_failures(self):
        self.sim.add_pull("demo", "widgets", "stuck", mergeable=False)
        self.sim.add_pull("demo", "widgets", "feature")
        cases = [
            (["1"], self.failure("405 Method Not Allowed",
                                 "Please try again later: the pull request is not mergeable")),
            # No commit id is ever sent, so the forge refuses this method.
            (["2", "--method", "manually-merged"],
             self.failure("422 Unprocessable Entity",
                          "MergeCommitID is required to mark a pull request as manually merged")),
            (["3"], self.not_found()),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertDoc(self.vorn("pr", "merge", *args), expected)
        self.assertFalse(forge_get(self.sim, "pulls/2")["merged"])

    def test_close_patches_the_state(self):
        self.sim.add_pull("demo", "widgets", "feature")
        self.assertDoc(self.vorn("pr", "close", "1"), self.envelope(closed=True, number=1))
        self.assertRequests([("PATCH", BASE + "/pulls/1", "", b'{"state":"closed"}')])
        self.assertEqual(forge_get(self.sim, "pulls/1")["state"], "closed")

    def test_dry_runs_send_nothing(self):
        url = f"https://{self.server}{BASE}/pulls/9"
        self.assertDoc(self.vorn("pr", "merge", "9", "--method", "rebase-merge", "--dry-run"),
                       self.envelope(dry_run=True, method="POST", url=url + "/merge", payload={"Do": "rebase-merge"}))
        self.assertDoc(self.vorn("pr", "close", "9", "--dry-run"),
                       self.envelope(dry_run=True, method="PATCH", url=url, payload={"state": "closed"}))
        self.assertDoc(self.vorn("pr", "merge", "9", "--method", "ff", "--dry-run"),
                       {"ok": False, "error": 'unsupported merge method "ff"'})
        self.assertEqual(self.sim.requests, [])
