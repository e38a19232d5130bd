"""The command frame through the built binary: version, usage errors, schema,
context in real checkouts, and a closed standard output."""

import json
import os
import subprocess

from tests.e2e.support import ROOT, VORN, VornCase


def failure(message):
    return {"ok": False, "error": message}


class FrameTest(VornCase):
    def test_version_and_usage(self):
        cases = [
            (["--version"], 0, "vorn version 1.0.5\n"),
            (["-v", "pr", "ls"], 0, "vorn version 1.0.5\n"),
            ([], 0, '{\n  "ok": false,\n  "error": "command required"\n}\n'),
            (["help"], 0, '{\n  "ok": false,\n  "error": "unknown command \\"help\\""\n}\n'),
            (["--help"], 0, '{\n  "ok": false,\n  "error": "flag provided but not defined: -help"\n}\n'),
            (["pr", "-v"], 1, '{\n  "ok": false,\n  "error": "flag provided but not defined: -v"\n}\n'),
            (["pr", "merge", "12", "--method"], 1,
             '{\n  "ok": false,\n  "error": "flag needs an argument: --method"\n}\n'),
        ]
        for args, status, stdout in cases:
            with self.subTest(args=args):
                result = self.run_vorn(*args)
                self.assertEqual(result.status, status)
                self.assertEqual(result.stdout, stdout)

    def test_schema(self):
        result = self.run_vorn("schema")
        doc = result.doc()
        self.assertEqual(result.status, 0)
        # The commands of the schema fixture, which scripts/golden writes anew.
        with open(os.path.join(ROOT, "tests", "unit", "fixtures", "schema.json"), encoding="utf-8") as f:
            fixture = json.load(f)
        self.assertEqual([c["path"] for c in doc["commands"]], [c["path"] for c in fixture["commands"]])
        self.assertDoc(self.run_vorn("schema", "p"), failure('unknown schema path "p"'))

    def test_context_from_real_checkouts(self):
        cases = [
            ("https://forge.example:3000/owner/repo.git", {"server": "forge.example:3000"}),
            ("ssh://git@forge.example:2222/owner/repo.git", {"server": "forge.example:2222"}),
            ("git@forge.example:owner/repo.git", {"server": "forge.example"}),
        ]
        for i, (origin, expected) in enumerate(cases):
            with self.subTest(origin=origin):
                work = self.checkout(origin, name=f"w{i}")
                doc = {"ok": True, "server": expected["server"], "owner": "owner", "repository": "repo",
                       "source": "git_remote", "remote": "origin"}
                self.assertDoc(self.run_vorn("context", cwd=work), doc)

        local = self.checkout("/srv/git/repo.git", name="local")
        self.assertDoc(self.run_vorn("context", cwd=local), failure('unsupported git remote URL "/srv/git/repo.git"'))

        none = self.checkout(None, name="none")
        self.assertDoc(self.run_vorn("context", cwd=none),
                       failure("get git remote \"origin\": error: No such remote 'origin'"))

        outside = os.path.join(self.tmp, "plain")
        os.makedirs(outside)
        doc = self.run_vorn("context", cwd=outside, env=self.env(GIT_CEILING_DIRECTORIES=self.tmp)).doc()
        self.assertEqual(doc["ok"], False)
        self.assertTrue(doc["error"].startswith('get git remote "origin": fatal: not a git repository'), doc)

    def test_git_missing_from_path(self):
        work = self.checkout("git@h:o/r.git")
        os.symlink("/usr/bin/git", os.path.join(work, "git"))
        result = self.run_vorn("context", cwd=work, env=self.env(PATH=".:bin:"))
        self.assertDoc(result, failure('get git remote "origin": exec: "git": executable file not found in $PATH'))

    def test_a_git_killed_after_printing_the_url_is_reported_by_its_signal(self):
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "git"), "w") as f:
            f.write("#!/bin/sh\necho https://forge.example/o/r.git\nkill -TERM $$\n")
        os.chmod(os.path.join(bin_dir, "git"), 0o755)
        result = self.run_vorn("context", cwd=self.checkout(), env=self.env(PATH=bin_dir))
        self.assertDoc(result, failure('get git remote "origin": signal: terminated'))

    def test_closed_stdout_is_exit_status_one(self):
        for args in (["schema"], ["--version"]):
            with self.subTest(args=args):
                # The reading end is closed before the program starts, so its write must fail.
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    status = subprocess.run([VORN, *args], stdout=write_end, stderr=subprocess.PIPE,
                                            env=self.env(), timeout=30).returncode
                finally:
                    os.close(write_end)
                self.assertEqual(status, 1)

        with open("/dev/full", "w") as full:
            status = subprocess.run([VORN, "schema"], stdout=full, stderr=subprocess.PIPE, env=self.env()).returncode
        self.assertEqual(status, 1)
