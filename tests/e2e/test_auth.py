"""auth token through the built binary: the token file on disk, its modes,
concurrent saves, and a save killed before its rename."""

import concurrent.futures
import json
import os

from tests.e2e.support import VornCase


class AuthTokenTest(VornCase):
    def test_stores_tokens_with_modes_and_layout(self):
        work = self.checkout("git@forge.example:owner/repo.git")
        result = self.run_vorn("auth", "token", cwd=work, stdin="  first-token\n")
        self.assertDoc(result, {"ok": True, "server": "forge.example", "source": "git_remote",
                                "remote": "origin", "path": self.token_path()})
        self.assertNotIn("first-token", result.stdout)
        self.assertEqual(self.mode(self.token_path()), 0o600)
        self.assertEqual(self.mode(os.path.dirname(self.token_path())), 0o700)

        os.chmod(self.token_path(), 0o644)
        os.chmod(os.path.dirname(self.token_path()), 0o755)
        result = self.run_vorn("auth", "token", "https://a-host:3000/", stdin="second")
        self.assertDoc(result, {"ok": True, "server": "a-host:3000", "source": "argument",
                                "path": self.token_path()})
        self.assertEqual(self.mode(self.token_path()), 0o600)
        self.assertEqual(self.mode(os.path.dirname(self.token_path())), 0o700)
        with open(self.token_path()) as f:
            self.assertEqual(f.read(), '{\n  "tokens": {\n    "a-host:3000": {\n      "token": "second"\n    },\n'
                                       '    "forge.example": {\n      "token": "first-token"\n    }\n  }\n}\n')

    def test_a_token_stored_for_a_port_goes_to_that_port_only(self):
        sim = self.start_sim(tokens={"tok"})
        other = self.start_sim(ca_from=sim)
        # Where a remote without port sends: https's own port.
        default = self.start_sim(ca_from=sim, port=443)
        for forge in (sim, other, default):
            forge.add_repo("demo", "widgets")
        self.secrets.add("tok")
        result = self.run_vorn("auth", "token", sim.server, stdin="tok")
        self.assertDoc(result, {"ok": True, "server": sim.server, "source": "argument", "path": self.token_path()})
        with open(self.token_path()) as f:
            self.assertEqual(json.load(f), {"tokens": {sim.server: {"token": "tok"}}})

        for name, forge, origin, sent in (
                ("same-port", sim, f"https://{sim.server}/demo/widgets.git", "token tok"),
                ("other-port", other, f"https://{other.server}/demo/widgets.git", None),
                ("no-port", default, "https://127.0.0.1/demo/widgets.git", None),
                ("scp-like", default, "git@127.0.0.1:demo/widgets.git", None)):
            forge.clear_requests()
            result = self.run_vorn("issue", "ls", cwd=self.checkout(origin, name=name))
            self.assertEqual(result.doc()["ok"], True, result.stdout)
            self.assertEqual([r.header("authorization") for r in forge.requests], [sent], name)

    def test_a_corrupt_store_is_left_alone_and_not_quoted(self):
        os.makedirs(os.path.dirname(self.token_path()))
        corrupt = b'{"tokens": {"h": {"token": "SECRET-VALUE"'
        with open(self.token_path(), "wb") as f:
            f.write(corrupt)
        result = self.run_vorn("auth", "token", "h", stdin="new")
        self.assertDoc(result, {"ok": False, "error": "parse auth config: unexpected end of JSON input"})
        with open(self.token_path(), "rb") as f:
            self.assertEqual(f.read(), corrupt)

    def test_a_token_that_is_not_utf8_is_refused_and_the_store_kept(self):
        self.store_token("old-host", "old-token")
        with open(self.token_path(), "rb") as f:
            before = f.read()
        work = self.checkout("git@forge.example:owner/repo.git")
        for args in ((), ("forge.example",)):
            result = self.run_vorn("auth", "token", *args, cwd=work, stdin=b"a\xffb\n")
            self.assertDoc(result, {"ok": False, "error": "token is not valid UTF-8"})
        with open(self.token_path(), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_outside_a_checkout_the_store_is_not_touched(self):
        result = self.run_vorn("auth", "token", stdin="tok",
                               env=self.env(GIT_CEILING_DIRECTORIES=self.tmp))
        self.assertEqual(result.doc()["ok"], False)
        self.assertTrue(result.doc()["error"].startswith('get git remote "origin": fatal: not a git repository'))
        self.assertFalse(os.path.exists(self.token_path()))

    def test_concurrent_saves_lose_no_entry(self):
        def save(i):
            return self.run_vorn("auth", "token", f"host-{i:02d}", stdin=f"token-{i}")

        with concurrent.futures.ThreadPoolExecutor(max_workers=20) as pool:
            results = list(pool.map(save, range(20)))
        for result in results:
            self.assertEqual(result.doc()["ok"], True, result.stdout)
        with open(self.token_path()) as f:
            tokens = json.load(f)["tokens"]
        self.assertEqual(tokens, {f"host-{i:02d}": {"token": f"token-{i}"} for i in range(20)})
        self.assertEqual(self.mode(self.token_path()), 0o600)

    def test_a_save_killed_before_its_rename_leaves_the_old_store_whole(self):
        self.store_token("old-host", "old-token")
        with open(self.token_path(), "rb") as f:
            before = f.read()
        env = self.env(LD_PRELOAD=os.environ["VORN_CRASH_LIB"],
                       ASAN_OPTIONS="verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""))
        result = self.run_vorn("auth", "token", "new-host", stdin="new-token", env=env)
        self.assertEqual(result.status, -9)
        self.assertEqual(result.stdout, "")
        with open(self.token_path(), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(self.mode(self.token_path()), 0o600)
        # The next save works and keeps the old entry.
        self.store_token("new-host", "new-token")
        with open(self.token_path()) as f:
            self.assertEqual(sorted(json.load(f)["tokens"]), ["new-host", "old-host"])
