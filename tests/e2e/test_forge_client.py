"""The HTTPS client of the built binary against the forge simulator: verified
TLS, one connection per run, redirects, proxies, compression, and replies
that break off."""

import json

from tests.e2e.support import VornCase

TOKEN = "s3cret-token"


class ForgeClientTest(VornCase):
    def setUp(self):
        super().setUp()
        self.start_sim(tokens={TOKEN})
        self.sim.add_issue("demo", "widgets", "First", body="b", comments=["c1", "c2"])
        self.work = self.forge_checkout()
        self.store_token(self.sim.server, TOKEN)

    def issue_path(self, sim=None):
        return "/api/v1/repos/demo/widgets/issues"

    def test_tls_is_verified_against_the_given_ca(self):
        result = self.run_vorn("issue", "ls", cwd=self.work)
        self.assertEqual(result.doc()["ok"], True, result.stdout)

        refused = self.run_vorn("issue", "ls", cwd=self.work, env=self.env(SSL_CERT_FILE=None))
        doc = refused.doc()
        self.assertEqual(doc["ok"], False)
        self.assertTrue(doc["error"].startswith(
            f'call ForgeJo API: GET "https://{self.sim.server}{self.issue_path()}?type=issues": '), doc)
        self.assertIn("certificate", doc["error"])

        other_ca = self.start_sim()
        refused = self.run_vorn("issue", "ls", cwd=self.work, env=self.env(SSL_CERT_FILE=other_ca.ca_path))
        self.assertEqual(refused.doc()["ok"], False)
        self.assertIn("certificate", refused.doc()["error"])

    def test_one_connection_carries_every_request_of_a_run(self):
        self.sim.clear_requests()
        result = self.run_vorn("issue", "show", "1", cwd=self.work)
        self.assertEqual(result.doc()["ok"], True, result.stdout)
        requests = self.sim.requests
        self.assertEqual([r.path for r in requests], [f"{self.issue_path()}/1", f"{self.issue_path()}/1/comments"])
        self.assertEqual(len({r.conn for r in requests}), 1)
        for r in requests:
            self.assertEqual(r.header("authorization"), f"token {TOKEN}")
            self.assertEqual(r.header("user-agent"), "vorn/1.0.5")
            self.assertEqual(r.header("accept"), "application/json")

    def test_a_redirect_to_another_port_loses_the_authorization(self):
        other = self.start_sim(ca_from=self.sim)
        other.add_issue("demo", "widgets", "Moved")
        self.sim.route("GET", self.issue_path(), redirect_to=f"{other.base_url}{self.issue_path()}?type=issues")
        result = self.run_vorn("issue", "ls", cwd=self.work)
        doc = result.doc()
        self.assertEqual(doc["ok"], True, result.stdout)
        self.assertEqual([i["title"] for i in doc["issues"]], ["Moved"])
        self.assertEqual(self.sim.requests[-1].header("authorization"), f"token {TOKEN}")
        self.assertEqual(other.requests[-1].header("authorization"), None)

    def test_a_redirect_on_the_same_server_keeps_the_authorization(self):
        self.sim.route("GET", self.issue_path(), query="type=issues", status=301,
                       headers={"Location": f"{self.issue_path()}?type=issues&moved=1"})
        result = self.run_vorn("issue", "ls", cwd=self.work)
        self.assertEqual([i["number"] for i in result.doc()["issues"]], [1], result.stdout)
        self.assertEqual([(r.query, r.header("authorization")) for r in self.sim.requests[-2:]],
                         [("type=issues", f"token {TOKEN}"), ("type=issues&moved=1", f"token {TOKEN}")])

    def test_a_redirect_to_plain_http_is_refused(self):
        plain = self.start_sim(tls=False)
        target = f"http://{plain.server}{self.issue_path()}?type=issues"
        self.sim.route("GET", self.issue_path(), redirect_to=target)
        doc = self.run_vorn("issue", "ls", cwd=self.work).doc()
        self.assertEqual(doc, {"ok": False, "error": (
            f'call ForgeJo API: GET "https://{self.sim.server}{self.issue_path()}?type=issues": '
            f'refused redirect to non-https URL "{target}"')})
        self.assertEqual(plain.requests, [])

    def test_a_write_does_not_follow_a_redirect_that_would_turn_it_into_a_get(self):
        self.sim.route("POST", self.issue_path(), status=302, headers={"Location": f"{self.issue_path()}/1"},
                       body="")
        doc = self.run_vorn("issue", "create", "--title", "T", cwd=self.work).doc()
        self.assertEqual(doc, {"ok": False, "error": "ForgeJo API returned 302 Found: "})
        self.assertEqual([r.method for r in self.sim.requests[-1:]], ["POST"])

        self.sim.clear_routes()
        self.sim.route("POST", self.issue_path(), status=307,
                       headers={"Location": f"{self.issue_path()}?moved=1"}, times=1)
        doc = self.run_vorn("issue", "create", "--title", "Kept", "--body", "B", cwd=self.work).doc()
        self.assertEqual(doc["issue"]["title"], "Kept", doc)
        last = self.sim.requests[-1]
        self.assertEqual((last.method, last.query, last.json()), ("POST", "moved=1", {"title": "Kept", "body": "B"}))

    def test_dot_segments_go_out_as_the_dry_run_shows_them(self):
        # Owner ".." (escaped in the remote), and "." on a redirect hop: each
        # request reaches the path that the dry run prints, not the one that
        # removing the dot segments would make of it.
        self.sim.add_repo("..", "widgets")
        self.sim.add_issue(".", "widgets", "Moved")
        work = self.checkout(f"https://{self.sim.server}/%2E%2E/widgets.git", name="dots")
        dotted = "/api/v1/repos/../widgets/issues"
        dry = self.run_vorn("issue", "create", "--title", "T", "--dry-run", cwd=work).doc()
        self.assertEqual(dry["url"], f"https://{self.sim.server}{dotted}")

        self.sim.clear_requests()
        created = self.run_vorn("issue", "create", "--title", "T", cwd=work).doc()
        self.assertEqual(created["issue"]["title"], "T", created)
        self.sim.route("GET", dotted, query="type=issues", status=301,
                       headers={"Location": "/api/v1/repos/./widgets/issues?type=issues"})
        listed = self.run_vorn("issue", "ls", cwd=work).doc()
        self.assertEqual([i["title"] for i in listed["issues"]], ["Moved"], listed)
        self.assertEqual([(r.method, r.path, r.header("authorization")) for r in self.sim.requests], [
            ("POST", dotted, f"token {TOKEN}"),
            ("GET", dotted, f"token {TOKEN}"),
            ("GET", "/api/v1/repos/./widgets/issues", f"token {TOKEN}"),
        ])

    def test_forge_refusals_and_broken_replies(self):
        self.sim.route("GET", f"{self.issue_path()}/5", status=404, body='{"message": "not found"}\n')
        doc = self.run_vorn("issue", "show", "5", cwd=self.work).doc()
        self.assertEqual(doc, {"ok": False, "error": 'ForgeJo API returned 404 Not Found: {"message": "not found"}\n'})

        self.sim.route("GET", f"{self.issue_path()}/6", status=500, body="x" * 64, stall_after_headers=True)
        doc = self.run_vorn("issue", "show", "6", cwd=self.work).doc()
        self.assertEqual(doc["ok"], False)
        self.assertTrue(doc["error"].startswith("read ForgeJo API error response: "), doc)

        self.sim.route("GET", f"{self.issue_path()}/7", status=200, body='{"number": 7, "title": "' + "y" * 64,
                       stall_after_headers=True)
        doc = self.run_vorn("issue", "show", "7", cwd=self.work).doc()
        self.assertEqual(doc["ok"], False)
        self.assertTrue(doc["error"].startswith("decode ForgeJo API response: "), doc)

    def test_compressed_replies_and_proxies(self):
        zipped = self.start_sim(ca_from=self.sim, gzip=True)
        zipped.add_issue("demo", "widgets", "Zipped")
        work = self.forge_checkout(name="zipped", sim=zipped)
        env = self.env(HTTPS_PROXY="http://127.0.0.1:1", https_proxy="http://127.0.0.1:1", NO_PROXY="example.org")
        result = self.run_vorn("issue", "ls", cwd=work, env=env)
        self.assertEqual([i["title"] for i in result.doc()["issues"]], ["Zipped"], result.stdout)
        self.assertIn("gzip", zipped.requests[-1].header("accept-encoding"))

    def test_a_token_with_a_line_break_is_never_sent(self):
        # auth token refuses such a token; a store written by other means can still hold one.
        self.secrets.add("tok\r\nX-Injected: yes")
        with open(self.token_path(), "w") as store:
            json.dump({"tokens": {self.sim.server: {"token": "tok\r\nX-Injected: yes"}}}, store)
        self.sim.clear_requests()
        doc = self.run_vorn("issue", "ls", cwd=self.work).doc()
        self.assertEqual(doc, {"ok": False,
                               "error": 'call ForgeJo API: invalid header field value for "Authorization"'})
        self.assertEqual(self.sim.requests, [])
