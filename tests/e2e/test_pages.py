"""Lists longer than the forge's pages, through the built binary against the
simulator: issue ls and pr ls with and without their paging flags, and
pr status finding the branch's pull request past the first page, on the
scenario of 75 issues and 40 open pull requests (scenarios/paged.json)."""

import os

from tests.e2e.forge_case import ISSUE_KEYS, ForgeRepoCase, Together, forge_get, printed
from tests.e2e.test_ci import printed_run, printed_status
from tests.forge_sim.forge_sim import SCENARIOS, seed

BASE = "/api/v1/repos/demo/widgets"


def gets(resource, *queries):
    """The requests of a list read page by page, one per query."""
    return [("GET", f"{BASE}/{resource}", query, b"") for query in queries]


class PagedRepoCase(ForgeRepoCase):
    """The checkout of demo/widgets as scenarios/paged.json fills it."""

    def setUp(self):
        super().setUp()
        seed(self.sim, os.path.join(SCENARIOS, "paged.json"))
        # The forge's own records, newest first, as vorn prints them.
        self.issues = self.every("issues?type=issues")
        self.pulls = self.every("pulls?state=open")
        self.sim.clear_requests()

    def every(self, query):
        listed = []
        for page in (1, 2):
            listed += forge_get(self.sim, f"{query}&limit=50&page={page}")
        return [printed(item, ISSUE_KEYS) for item in listed]

    def assertDocInOrder(self, result, expected):
        """The whole document, its keys in this order."""
        self.assertDoc(result, expected)
        self.assertEqual(list(result.doc()), list(expected))


class IssueListPagesTest(PagedRepoCase):
    def test_without_flags_the_list_is_the_forges_first_page(self):
        self.assertDocInOrder(self.vorn("issue", "ls"), self.envelope(issues=self.issues[:30]))
        self.assertRequests(gets("issues", "type=issues"))

    def test_all_reads_every_page(self):
        result = self.vorn("issue", "ls", "--all")
        self.assertDocInOrder(result, self.envelope(issues=self.issues, total_count=75, page=2, has_more=False,
                                                    truncated=False))
        self.assertEqual([i["number"] for i in result.doc()["issues"]], list(range(75, 0, -1)))
        self.assertRequests(gets("issues", "limit=50&type=issues", "limit=50&page=2&type=issues"))
        self.assertEqual(self.connection_count(), 1)

    def test_a_page_says_whether_more_follow(self):
        cases = [
            (["--page", "3"], "page=3&type=issues", self.issues[60:], dict(total_count=75, page=3, has_more=False)),
            (["--page", "2", "--limit", "10"], "limit=10&page=2&type=issues", self.issues[10:20],
             dict(total_count=75, page=2, has_more=True)),
            (["--limit", "75"], "limit=75&type=issues", self.issues[:50], dict(total_count=75, page=1, has_more=True)),
            (["--page", "9"], "page=9&type=issues", None, dict(total_count=75, page=9, has_more=False)),
            (["--state", "closed"], "state=closed&type=issues", None, dict(total_count=0, page=1, has_more=False)),
            (["--state", "all", "--limit", "50", "--page", "2"], "limit=50&page=2&state=all&type=issues",
             self.issues[50:], dict(total_count=75, page=2, has_more=False)),
        ]
        for flags, query, issues, paging in cases:
            with self.subTest(flags=flags):
                self.sim.clear_requests()
                listed = {"issues": issues} if issues else {}
                self.assertDocInOrder(self.vorn("issue", "ls", *flags), self.envelope(**listed, **paging))
                self.assertRequests(gets("issues", query))

    def test_all_stops_at_a_thousand_issues(self):
        # 1,125 more make 1,200 issues; they number on from the pull requests' #115.
        for n in range(116, 1241):
            self.sim.add_issue("demo", "widgets", f"Issue {n}")
        self.sim.clear_requests()
        doc = self.vorn("issue", "ls", "--all").doc()
        self.assertEqual([i["number"] for i in doc["issues"]], list(range(1240, 240, -1)))
        self.assertEqual(list(doc)[-5:], ["issues", "total_count", "page", "has_more", "truncated"])
        self.assertEqual((doc["total_count"], doc["page"], doc["has_more"], doc["truncated"]), (1200, 20, True, True))
        self.assertRequests(gets("issues", "limit=50&type=issues",
                                      *[f"limit=50&page={p}&type=issues" for p in range(2, 21)]))

    def test_bad_paging_flags_send_nothing(self):
        cases = [
            (["--page", "0"], "--page must be greater than zero"),
            (["--limit", "-1"], "--limit must be greater than zero"),
            (["--limit", "ten"], 'invalid --limit number "ten"'),
            (["--all", "--page", "2"], "use only one of --page or --all"),
            (["--state", "merged"], 'unsupported issue state "merged"'),
        ]
        for flags, error in cases:
            with self.subTest(flags=flags):
                self.assertDoc(self.vorn("issue", "ls", *flags), {"ok": False, "error": error})
        self.assertEqual(self.sim.requests, [])


class PullListPagesTest(PagedRepoCase):
    def test_pages_of_pull_requests(self):
        cases = [
            ([], "", self.pulls[:30], {}),
            (["--page", "2"], "page=2", self.pulls[30:], dict(total_count=40, page=2, has_more=False)),
            (["--status", "open", "--all", "--limit", "15"], None, self.pulls,
             dict(total_count=40, page=3, has_more=False, truncated=False)),
        ]
        for flags, query, pulls, paging in cases:
            with self.subTest(flags=flags):
                self.sim.clear_requests()
                self.assertDocInOrder(self.vorn("pr", "ls", *flags), self.envelope(pull_requests=pulls, **paging))
                queries = [query] if query is not None else [
                    "limit=15&state=open", "limit=15&page=2&state=open", "limit=15&page=3&state=open"]
                self.assertRequests(gets("pulls", *queries))

    def test_a_forge_without_links_or_totals(self):
        one = forge_get(self.sim, "pulls?state=open&limit=1")
        self.sim.route("GET", BASE + "/pulls", json=one)
        self.sim.clear_requests()
        self.assertDocInOrder(self.vorn("pr", "ls", "--limit", "1"),
                              self.envelope(pull_requests=[printed(one[0], ISSUE_KEYS)], page=1, has_more=True))
        self.assertDocInOrder(self.vorn("pr", "ls", "--limit", "2"),
                              self.envelope(pull_requests=[printed(one[0], ISSUE_KEYS)], page=1, has_more=False))
        self.assertRequests(gets("pulls", "limit=1", "limit=2"))


class BranchOnAPageCase(PagedRepoCase):
    """A checkout on the branch of one of the scenario's pull requests."""

    def status_doc(self, number):
        pull = forge_get(self.sim, f"pulls/{number}")
        sha = pull["head"]["sha"]
        combined = forge_get(self.sim, f"commits/{sha}/status")
        run = forge_get(self.sim, f"actions/runs?head_sha={sha}")["workflow_runs"][0]
        self.sim.clear_requests()
        expected = self.envelope(
            number=number, title=pull["title"], state="open", url=pull["html_url"], head=self.branch, head_sha=sha,
            mergeable=True, ci_state="success", ci_complete=True, ci_passed=True, status_count=1,
            statuses=[printed_status(s) for s in combined["statuses"]], ci_run=printed_run(run),
            ci_log="ForgeJo Actions run logs are not exposed by this API response. View logs at " + run["html_url"])
        return expected, sha, run["id"]

    def ci_requests(self, number, sha, run_id):
        return [("GET", f"{BASE}/pulls/{number}", "", b""),
                Together(("GET", f"{BASE}/commits/{sha}/status", "", b""),
                         ("GET", f"{BASE}/actions/runs", f"head_sha={sha}&limit=1&ref=refs%2Fpull%2F{number}%2Fhead",
                          b"")),
                ("GET", f"{BASE}/actions/runs/{run_id}", "", b"")]


class BranchOnTheFirstPageTest(BranchOnAPageCase):
    branch = "feat/40"

    def test_status_takes_the_one_list_request_of_old(self):
        expected, sha, run_id = self.status_doc(115)
        self.assertDocInOrder(self.vorn("pr", "status"), expected)
        self.assertRequests(gets("pulls", "state=open") + self.ci_requests(115, sha, run_id))
        self.assertEqual(self.connection_count(), 1)


class BranchOnTheSecondPageTest(BranchOnAPageCase):
    branch = "feat/1"

    def test_status_reads_the_next_page(self):
        expected, sha, run_id = self.status_doc(76)
        self.assertDocInOrder(self.vorn("pr", "status"), expected)
        self.assertRequests(gets("pulls", "state=open", "page=2&state=open") + self.ci_requests(76, sha, run_id))
        self.assertEqual(self.connection_count(), 1)

    def test_wait_and_logs_find_it_too(self):
        doc = self.vorn("pr", "wait", "--timeout", "5s").doc()
        self.assertEqual((doc["ok"], doc["number"], doc["wait_result"]), (True, 76, "ci_complete"))
        self.assertEqual([r.query for r in self.sim.requests[:3]], ["state=open", "page=2&state=open", ""])
        self.assertEqual(self.sim.requests[2].path, f"{BASE}/pulls/76")
        self.sim.clear_requests()
        # The scenario's run keeps no logs: the forge's 404 for them ends pr logs.
        self.assertFalse(self.vorn("pr", "logs").doc()["ok"])
        self.assertEqual([r.path for r in self.sim.requests[:3]], [f"{BASE}/pulls", f"{BASE}/pulls", f"{BASE}/pulls/76"])


class FiftyPagesTest(ForgeRepoCase):
    """A branch whose pull request is the oldest of 1,501 open ones: on page 51."""
    branch = "feature/login"

    def test_selection_reads_fifty_pages_at_most(self):
        self.sim.add_pull("demo", "widgets", self.branch)
        for n in range(1500):
            self.sim.add_pull("demo", "widgets", f"topic/{n}")
        self.sim.clear_requests()
        self.assertDoc(self.vorn("pr", "status"),
                       {"ok": False, "error": 'no open pull request found for branch "feature/login"'})
        self.assertRequests(gets("pulls", "state=open", *[f"page={p}&state=open" for p in range(2, 51)]))
