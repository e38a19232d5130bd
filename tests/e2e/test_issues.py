"""issue ls, show and create through the built binary, in a real checkout
whose origin is the forge simulator, with a stored token."""

import os

from tests.e2e.forge_case import COMMENT_KEYS, ISSUE_KEYS, ForgeRepoCase, forge_get, printed


class IssueReadTest(ForgeRepoCase):
    def test_ls_lists_issues_without_pull_requests(self):
        first = self.sim.add_issue("demo", "widgets", "Broken <login>", body="steps\n")
        self.sim.add_pull("demo", "widgets", "feature")
        second = self.sim.add_issue("demo", "widgets", "Slow", user="bob")
        result = self.vorn("issue", "ls", "ignored")
        self.assertDoc(result, self.envelope(issues=[printed(second, ISSUE_KEYS), printed(first, ISSUE_KEYS)]))
        self.assertIn('"title": "Broken \\u003clogin\\u003e"', result.stdout)
        self.assertRequests([("GET", "/api/v1/repos/demo/widgets/issues", "type=issues", b"")])

    def test_ls_without_issues_has_no_list(self):
        self.assertDoc(self.vorn("issue", "ls"), self.envelope())

    def test_show_prints_the_issue_and_its_comments(self):
        self.sim.add_issue("demo", "widgets", "Broken", comments=["me too", {"body": "fixed?", "user": "bob"}])
        issue, comments = forge_get(self.sim, "issues/1"), forge_get(self.sim, "issues/1/comments")
        self.assertEqual(len(comments), 2)
        self.sim.clear_requests()
        self.assertDoc(self.vorn("issue", "show", "+01"),
                       self.envelope(issue=printed(issue, ISSUE_KEYS),
                                     comments=[printed(c, COMMENT_KEYS) for c in comments]))
        self.assertRequests([("GET", "/api/v1/repos/demo/widgets/issues/1", "", b""),
                             ("GET", "/api/v1/repos/demo/widgets/issues/1/comments", "", b"")])

    def test_show_without_comments_prints_an_empty_list(self):
        issue = self.sim.add_issue("demo", "widgets", "Quiet")
        self.assertDoc(self.vorn("issue", "show", "1"), self.envelope(issue=printed(issue, ISSUE_KEYS), comments=[]))

    def test_show_of_a_missing_issue_stops_after_the_first_request(self):
        # The simulator speaks HTTP/1.1: the comments are asked for only once
        # the issue's reply was wanted, which it is not. The client keeps its
        # probe of the handshake's protocol for this (forge/curl_api.cpp).
        result = self.vorn("issue", "show", "99")
        self.assertDoc(result, self.not_found())
        self.assertEqual(len(self.sim.requests), 1)

    def test_reads_go_out_without_a_token_when_none_is_stored(self):
        os.remove(self.token_path())
        self.sim.add_issue("demo", "widgets", "Open to all")
        self.assertEqual(self.vorn("issue", "ls").doc()["ok"], True)
        self.assertIsNone(self.sim.requests[0].header("Authorization"))


class IssueCreateTest(ForgeRepoCase):
    def test_create_sends_the_title_and_a_body_file_verbatim(self):
        body_file = os.path.join(self.tmp, "body.md")
        with open(body_file, "wb") as f:
            f.write(b"first line\n\xff <b>\n")
        result = self.vorn("issue", "create", "--title", "  New bug  ", "--body-file", body_file)
        sent = b'{"title":"New bug","body":"first line\\n\\ufffd \\u003cb\\u003e\\n"}'
        self.assertRequests([("POST", "/api/v1/repos/demo/widgets/issues", "", sent)])
        self.assertEqual(self.sim.requests[0].header("Content-Type"), "application/json")
        created = forge_get(self.sim, "issues/1")
        self.assertEqual(created["body"], "first line\n\ufffd <b>\n")
        self.assertDoc(result, self.envelope(issue=printed(created, ISSUE_KEYS)))

    def test_create_reads_the_body_from_stdin(self):
        result = self.vorn("issue", "create", "--title", "T", "--body-stdin", stdin="from stdin\n\n")
        self.assertEqual(result.doc()["issue"]["body"], "from stdin\n\n")
        self.assertEqual(self.sim.requests[0].json(), {"title": "T", "body": "from stdin\n\n"})

    def test_dry_run_sends_nothing(self):
        result = self.vorn("issue", "create", "--title", "T", "--body", "", "--dry-run")
        self.assertDoc(result, self.envelope(dry_run=True, method="POST",
                                             url=f"https://{self.sim.server}/api/v1/repos/demo/widgets/issues",
                                             payload={"title": "T", "body": ""}))
        self.assertEqual(self.sim.requests, [])

    def test_local_checks_come_before_the_request(self):
        cases = [
            (["--body", "x"], "--title is required"),
            (["--title", "T", "--body", "x", "--body-stdin"], "use only one of --body, --body-file, or --body-stdin"),
            (["--title", "T", "--body-file", "missing.md"],
             "read body file: open missing.md: No such file or directory"),
            (["--title", "T", "extra"], "issue create does not accept positional arguments"),
        ]
        for flags, error in cases:
            with self.subTest(flags=flags):
                self.assertDoc(self.vorn("issue", "create", *flags), {"ok": False, "error": error})
        self.assertEqual(self.sim.requests, [])

    def test_without_a_token_the_forges_refusal_is_reported(self):
        os.remove(self.token_path())
        result = self.vorn("issue", "create", "--title", "T")
        self.assertDoc(result, {"ok": False, "error": 'ForgeJo API returned 401 Unauthorized: '
                                                      '{"message":"token is required",'
                                                      f'"url":"https://{self.sim.server}/api/swagger"}}'})
        self.assertIsNone(self.sim.requests[0].header("Authorization"))
