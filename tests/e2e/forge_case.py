"""What the issue and pull request end-to-end tests share: a checkout of a
simulated repository with a stored token, and the forge's JSON as vorn prints it."""

import http.client
import json
import ssl

from tests.e2e.support import VornCase

TOKEN = "s3cret"
ISSUE_KEYS = ("id", "number", "title", "body", "state", "url", "html_url", "user", "created_at", "updated_at")
COMMENT_KEYS = ("id", "body", "html_url", "user", "created_at", "updated_at")


def printed(forge_json, keys):
    """The forge's object as vorn prints it: only these keys, the author's login only."""
    out = {key: forge_json[key] for key in keys}
    out["user"] = {"login": forge_json["user"]["login"]}
    return out


class Together(tuple):
    """Requests one stage of a command sends together: in this order over
    HTTP/1.1, where they go in turn, and in any order over HTTP/2."""

    def __new__(cls, *requests):
        return super().__new__(cls, requests)


def forge_get(sim, path):
    """The simulator's own JSON for a GET below /api/v1/repos/demo/widgets/,
    asked for directly (the simulator logs this request too)."""
    context = ssl.create_default_context(cafile=sim.ca_path)
    conn = http.client.HTTPSConnection("127.0.0.1", sim.port, context=context, timeout=10)
    try:
        conn.request("GET", "/api/v1/repos/demo/widgets/" + path)
        data = json.loads(conn.getresponse().read())
    finally:
        conn.close()
    return data


class ForgeRepoCase(VornCase):
    """A checkout of demo/widgets on a simulator that wants TOKEN, which is stored.

    self.server is the host:port of the checkout's remote, the one vorn
    talks to: the simulator itself here, nginx in front of it in the
    variants of tests.e2e.proxied."""
    branch = "main"
    proxied = False

    def setUp(self):
        super().setUp()
        self.start_sim(tokens={TOKEN})
        self.sim.add_repo("demo", "widgets")
        self.server = self.front_server()
        self.work = self.checkout(f"https://{self.server}/demo/widgets.git", branch=self.branch)
        self.store_token(f"https://{self.server}", TOKEN)
        self.sim.clear_requests()

    def front_server(self):
        """The host:port vorn is to reach the simulator at."""
        return self.sim.server

    def connection_count(self):
        """How many connections of vorn's carried the recorded requests."""
        return self.sim.connection_count()

    def envelope(self, **rest):
        return {"ok": True, "server": self.server, "owner": "demo", "repository": "widgets",
                "source": "git_remote", "remote": "origin", **rest}

    def failure(self, status, message):
        return {"ok": False, "error": f'ForgeJo API returned {status}: {{"message":"{message}",'
                                      f'"url":"https://{self.sim.server}/api/swagger"}}'}

    def not_found(self):
        """The failure document of a request for a number the forge does not hold."""
        return {"ok": False, "error": 'ForgeJo API returned 404 Not Found: {"errors":null,'
                                      '"message":"The target couldn\'t be found.",'
                                      f'"url":"https://{self.sim.server}/api/swagger"}}'}

    def vorn(self, *args, **kwargs):
        return self.run_vorn(*args, cwd=self.work, **kwargs)

    def assertRequests(self, expected):
        """The simulator saw exactly these (method, path, query, body) requests,
        each with the JSON Accept header and the stored token; a Together
        group is one stage's requests sent side by side."""
        seen = self.sim.requests
        got = [(r.method, r.path, r.query, r.body) for r in seen]
        want = []
        for item in expected:
            if not isinstance(item, Together):
                want.append(item)
            elif self.proxied:
                # Over HTTP/2 the stage's requests arrive in any order.
                start = len(want)
                part = got[start:start + len(item)]
                want.extend(part if sorted(part) == sorted(item) else item)
            else:
                want.extend(item)
        self.assertEqual(got, want)
        for r in seen:
            self.assertEqual(r.header("Accept"), "application/json")
            self.assertEqual(r.header("Authorization"), f"token {TOKEN}")
            self.assertEqual(r.header("Content-Type"), "application/json" if r.body else None)


class BranchPullCase(ForgeRepoCase):
    """A checkout on branch feature/login, whose open pull request is
    self.pull (number self.number, as text)."""
    branch = "feature/login"
    pull_title = None

    def setUp(self):
        super().setUp()
        self.pull = self.sim.add_pull("demo", "widgets", self.branch, title=self.pull_title)
        self.number = str(self.pull["number"])
        self.sim.clear_requests()
