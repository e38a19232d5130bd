"""issue comment, pr comment, pr review and pr diff through the built binary,
in a real checkout whose origin is the forge simulator, with a stored token."""

import json
import os

from tests.e2e.forge_case import COMMENT_KEYS, ForgeRepoCase, forge_get, printed
from tests.forge_sim.forge_diff import file_diff

REVIEW_KEYS = ("id", "user", "state", "body", "commit_id", "stale", "official", "dismissed", "submitted_at",
               "html_url")
LINE_COMMENT_KEYS = ("id", "path", "position", "original_position", "commit_id", "original_commit_id", "diff_hunk",
                     "body", "user", "resolver", "html_url", "created_at", "updated_at")
HEAD = "5f0c3e1d9a7b4c2e8f6a1b3d5c7e9f0a2b4c6d8e"
HANDLER_OLD = "package login\n\nfunc Handler() {\n\tcheck()\n\twrite()\n}\n"
HANDLER_NEW = "package login\n\nfunc Handler() {\n\tcheck()\n\tsleep()\n\twrite()\n}\n"
FILES = [
    {"path": "internal/login/handler.go", "old": HANDLER_OLD, "new": HANDLER_NEW},
    {"path": "docs/login notes.md", "new": "# Login\n"},
    {"path": "cmd/old.go", "old": "package main\n"},
    {"path": "pkg/b.go", "old_path": "pkg/a.go", "old": "package pkg\n", "new": "package pkg\n"},
    {"path": "logo.png", "binary": True, "old": "\x00\x01", "new": "\x00\x02"},
]


def printed_file(change):
    """A file of FILES as `pr diff` prints it, from what the simulator serves."""
    d = file_diff(change)
    at = d.text.find("\n@@ ")
    return {"path": d.path, "old_path": d.old_path, "status": d.status, "binary": d.binary,
            "additions": d.additions, "deletions": d.deletions, "patch": d.text[at + 1:] if at >= 0 else ""}


class CommentTest(ForgeRepoCase):
    def test_issue_comment_posts_the_body_and_prints_the_forges_comment(self):
        self.sim.add_issue("demo", "widgets", "Broken login")
        body_file = os.path.join(self.tmp, "comment.md")
        with open(body_file, "wb") as f:
            f.write(b"Fixed by #9 <see there>.\n")
        result = self.vorn("issue", "comment", "1", "--body-file", body_file)
        self.assertRequests([("POST", "/api/v1/repos/demo/widgets/issues/1/comments", "",
                              b'{"body":"Fixed by #9 \\u003csee there\\u003e.\\n"}')])
        (comment,) = forge_get(self.sim, "issues/1/comments")
        self.assertEqual(comment["body"], "Fixed by #9 <see there>.\n")
        self.assertDoc(result, self.envelope(comment=printed(comment, COMMENT_KEYS)))

    def test_pr_comment_answers_on_the_pull_requests_conversation(self):
        pull = self.sim.add_pull("demo", "widgets", "feature/login")
        self.sim.clear_requests()
        number = str(pull["number"])
        result = self.vorn("pr", "comment", number, "--body-stdin", stdin="Removed the sleep.")
        (comment,) = forge_get(self.sim, f"issues/{number}/comments")
        self.assertTrue(comment["html_url"].endswith(f"/pulls/{number}#issuecomment-{comment['id']}"))
        self.assertDoc(result, self.envelope(comment=printed(comment, COMMENT_KEYS)))

    def test_a_dry_run_and_bad_input_send_nothing(self):
        self.sim.add_issue("demo", "widgets", "Broken login")
        self.sim.clear_requests()
        self.assertDoc(self.vorn("issue", "comment", "1", "--body", "x", "--dry-run"),
                       self.envelope(dry_run=True, method="POST",
                                     url=f"https://{self.server}/api/v1/repos/demo/widgets/issues/1/comments",
                                     payload={"body": "x"}))
        for args, error in [
            (["issue", "comment", "1"], "one of --body, --body-file, or --body-stdin is required"),
            (["pr", "comment", "1", "--body", "x", "--body-stdin"],
             "use only one of --body, --body-file, or --body-stdin"),
            (["pr", "comment", "1", "--body", "\n"], "comment body is empty"),
        ]:
            with self.subTest(args=args):
                self.assertDoc(self.vorn(*args, stdin="unused"), {"ok": False, "error": error})
        self.assertEqual(self.sim.requests, [])


class ReviewTest(ForgeRepoCase):
    def setUp(self):
        super().setUp()
        # bob's pull request, reviewed with the token of alice.
        self.sim.add_pull("demo", "widgets", "feature/login", user="bob", head_sha=HEAD, files=FILES)
        self.sim.clear_requests()

    def test_a_review_with_line_comments_lands_on_the_head(self):
        comments = os.path.join(self.tmp, "comments.json")
        with open(comments, "w", encoding="utf-8") as f:
            json.dump([{"path": "internal/login/handler.go", "line": 5, "body": "Why sleep?"},
                       {"path": "internal/login/handler.go", "line": 5, "side": "old", "body": "Was fine."}], f)
        result = self.vorn("pr", "review", "1", "--event", "request-changes", "--body", "Two things.",
                           "--comments-file", comments)
        sent = ('{"event":"REQUEST_CHANGES","body":"Two things.","commit_id":"' + HEAD + '","comments":['
                '{"path":"internal/login/handler.go","new_position":5,"body":"Why sleep?"},'
                '{"path":"internal/login/handler.go","old_position":5,"body":"Was fine."}]}').encode()
        self.assertRequests([("GET", "/api/v1/repos/demo/widgets/pulls/1", "", b""),
                             ("POST", "/api/v1/repos/demo/widgets/pulls/1/reviews", "", sent)])
        (review,) = forge_get(self.sim, "pulls/1/reviews")
        self.assertDoc(result, self.envelope(review=printed(review, REVIEW_KEYS)))
        self.assertEqual((review["state"], review["commit_id"], review["stale"]), ("REQUEST_CHANGES", HEAD, False))
        lines = forge_get(self.sim, f"pulls/1/reviews/{review['id']}/comments")
        self.assertEqual([(c["path"], c["position"], c["original_position"], c["body"]) for c in lines],
                         [("internal/login/handler.go", 5, 0, "Why sleep?"),
                          ("internal/login/handler.go", 0, 5, "Was fine.")])
        self.assertEqual(lines[0]["diff_hunk"].splitlines()[-1], "+\tsleep()")

    def test_a_dry_run_makes_only_the_lookup_of_the_head(self):
        result = self.vorn("pr", "review", "1", "--event", "approve", "--dry-run")
        self.assertDoc(result, self.envelope(
            dry_run=True, method="POST", url=f"https://{self.server}/api/v1/repos/demo/widgets/pulls/1/reviews",
            payload={"event": "APPROVED", "body": "", "commit_id": HEAD, "comments": []}))
        self.assertRequests([("GET", "/api/v1/repos/demo/widgets/pulls/1", "", b"")])
        self.assertEqual(forge_get(self.sim, "pulls/1/reviews"), [])

    def test_bad_input_is_refused_before_any_request(self):
        cases = [  # flags, stdin, error
            (["--event", "request-changes"], "", "--event request-changes needs a body"),
            (["--event", "comment", "--body", "a", "--body-stdin"], "b",
             "use only one of --body, --body-file, or --body-stdin"),
            (["--event", "lgtm"], "", 'unsupported review event "lgtm"'),
            (["--event", "comment", "--comments-stdin"], '[{"line": 3, "body": "x"}]',
             'comments[0]: "path" is required'),
            (["--event", "comment", "--comments-stdin"],
             '[{"path": "a.go", "line": 1, "body": "x"}, {"path": "a.go", "line": 0, "body": "y"}]',
             'comments[1]: "line" must be a whole number of at least 1'),
        ]
        for flags, stdin, error in cases:
            with self.subTest(flags=flags):
                self.assertDoc(self.vorn("pr", "review", "1", *flags, stdin=stdin), {"ok": False, "error": error})
        self.assertEqual(self.sim.requests, [])

    def test_the_forges_refusal_is_reported(self):
        mine = self.sim.add_pull("demo", "widgets", "feature/mine", user="alice")
        self.sim.clear_requests()
        result = self.vorn("pr", "review", str(mine["number"]), "--event", "approve")
        self.assertDoc(result, self.failure("422 Unprocessable Entity", "approve your own pull is not allowed"))
        self.assertEqual([r.method for r in self.sim.requests], ["GET", "POST"])


class ReviewsTest(ForgeRepoCase):
    REVIEWS = "/api/v1/repos/demo/widgets/pulls/1/reviews"

    def setUp(self):
        super().setUp()
        self.sim.add_pull("demo", "widgets", "feature/login", user="alice", head_sha=HEAD, files=FILES)

    def printed_reviews(self):
        """The forge's reviews of pull request 1 as `pr reviews` prints them,
        each with its line comments, asked for directly."""
        out = []
        for review in forge_get(self.sim, "pulls/1/reviews?limit=50"):
            comments = forge_get(self.sim, f"pulls/1/reviews/{review['id']}/comments")
            out.append({**printed(review, REVIEW_KEYS), "comments": [printed(c, LINE_COMMENT_KEYS) for c in comments]})
        return out

    def test_each_review_with_its_line_comments(self):
        changes = self.sim.add_review("demo", "widgets", 1, "REQUEST_CHANGES", "Two things.", comments=[
            {"path": "internal/login/handler.go", "line": 5, "body": "Why sleep?"},
            {"path": "internal/login/handler.go", "line": 5, "side": "old", "body": "Was <fine>."}])
        self.sim.add_review("demo", "widgets", 1, "APPROVED", "", user="carol")
        self.sim.clear_requests()
        result = self.vorn("pr", "reviews", "1")
        # Only the review with line comments costs a lookup, on the run's one connection.
        self.assertRequests([("GET", self.REVIEWS, "limit=50", b""),
                             ("GET", f"{self.REVIEWS}/{changes['id']}/comments", "", b"")])
        self.assertEqual(self.connection_count(), 1)
        reviews = self.printed_reviews()
        self.assertDoc(result, self.envelope(reviews=reviews, truncated=False))
        self.assertEqual([(c["position"], c["original_position"], c["diff_hunk"].splitlines()[-1])
                          for c in reviews[0]["comments"]], [(5, 0, "+\tsleep()"), (0, 5, " \twrite()")])
        self.assertEqual([len(r["comments"]) for r in reviews], [2, 0])

    def test_a_list_longer_than_twenty_pages_is_truncated(self):
        for k in range(20 * 50 + 1):
            self.sim.add_review("demo", "widgets", 1, "COMMENT", f"note {k}")
        self.sim.clear_requests()
        doc = json.loads(self.vorn("pr", "reviews", "1").stdout)
        self.assertEqual((doc["ok"], len(doc["reviews"]), doc["truncated"]), (True, 1000, True))
        self.assertEqual([r["body"] for r in doc["reviews"][::999]], ["note 0", "note 999"])
        self.assertEqual([r.query for r in self.sim.requests],
                         ["limit=50"] + [f"limit=50&page={n}" for n in range(2, 21)])

    def test_a_failed_comments_lookup_is_the_one_failure(self):
        ids = [self.sim.add_review("demo", "widgets", 1, "COMMENT", comments=[
            {"path": "internal/login/handler.go", "line": 5, "body": f"note {k}"}])["id"] for k in range(3)]
        self.sim.route("GET", f"{self.REVIEWS}/{ids[1]}/comments", status=500, json={"message": "broken"})
        self.sim.clear_requests()
        self.assertDoc(self.vorn("pr", "reviews", "1"),
                       {"ok": False, "error": 'ForgeJo API returned 500 Internal Server Error: {"message":"broken"}'})
        paths = [r.path for r in self.sim.requests]
        looked_up = [f"{self.REVIEWS}/{i}/comments" for i in ids]
        # Over HTTP/1.1 a lookup goes out only once the one before it
        # succeeded; over HTTP/2 the lookups go out together, in any order,
        # and the third may already be on its way.
        if self.proxied:
            self.assertEqual(paths[0], self.REVIEWS)
            self.assertLessEqual(set(looked_up[:2]), set(paths[1:]))
            self.assertLessEqual(set(paths[1:]), set(looked_up))
        else:
            self.assertEqual(paths, [self.REVIEWS] + looked_up[:2])

    def test_a_missing_pull_request(self):
        self.assertDoc(self.vorn("pr", "reviews", "7"), self.not_found())


class DiffTest(ForgeRepoCase):
    def test_the_diff_as_files_with_their_hunks(self):
        self.sim.add_pull("demo", "widgets", "feature/login", files=FILES)
        self.sim.clear_requests()
        files = [printed_file(f) for f in FILES]
        self.assertDoc(self.vorn("pr", "diff", "1"), self.envelope(
            files=files, totals={"files": 5, "additions": 2, "deletions": 1}, truncated=False))
        self.assertEqual(files[0]["patch"].splitlines()[0], "@@ -2,5 +2,6 @@")
        self.assertEqual([f["status"] for f in files], ["modified", "added", "deleted", "renamed", "modified"])
        self.assertRequests([("GET", "/api/v1/repos/demo/widgets/pulls/1.diff", "", b"")])

    def test_a_diff_of_9_mib_keeps_the_files_read_whole(self):
        big = "".join(f"generated line {i:07d} " + "x" * 40 + "\n" for i in range(9 * 1024 * 1024 // 64))
        self.sim.add_pull("demo", "widgets", "feature/big", files=[
            FILES[0], {"path": "data/big.txt", "new": big}, FILES[1]])
        self.sim.clear_requests()
        self.assertDoc(self.vorn("pr", "diff", "1"), self.envelope(
            files=[printed_file(FILES[0])], totals={"files": 1, "additions": 1, "deletions": 0}, truncated=True))

    def test_a_missing_pull_request(self):
        self.assertDoc(self.vorn("pr", "diff", "7"), self.not_found())
