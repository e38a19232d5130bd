"""The token store under stress: many saves at once, saves killed at random
points, modes and symbolic links kept."""

import json
import os
import random
import signal
import subprocess
import time

from tests.e2e.support import VORN, VornCase


class TokenStoreStressTest(VornCase):
    def setUp(self):
        super().setUp()
        self.store = self.token_path()
        self.dir = os.path.dirname(self.store)

    def start_save(self, server, token):
        self.secrets.add(token)
        # The token comes from a file, so the process never waits on a pipe.
        path = os.path.join(self.tmp, f"token-{len(self.secrets)}")
        with open(path, "w") as f:
            f.write(token)
        with open(path, "rb") as stdin:
            return subprocess.Popen([VORN, "auth", "token", server], cwd=self.tmp, env=self.env(),
                                    stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def entries(self):
        with open(self.store, encoding="utf-8") as f:
            return {server: entry["token"] for server, entry in json.load(f)["tokens"].items()}

    def strays(self):
        return [name for name in os.listdir(self.dir) if ".tmp-" in name]

    def test_fifty_concurrent_saves_keep_every_entry(self):
        procs = [self.start_save(f"https://host-{i}.example", f"token-{i}") for i in range(50)]
        for p in procs:
            out, err = p.communicate(timeout=60)
            self.assertEqual((p.returncode, err), (0, b""))
            self.assertTrue(json.loads(out)["ok"], out)
        self.assertEqual(self.entries(), {f"host-{i}.example": f"token-{i}" for i in range(50)})
        self.assertEqual(self.mode(self.store), 0o600)
        self.assertEqual(self.mode(self.dir), 0o700)
        self.assertEqual(self.strays(), [])

    def test_a_killed_save_leaves_the_old_or_the_new_store(self):
        self.store_token("https://base.example", "base-token")
        # Kills are spread over the time a whole save takes in this build
        # (a sanitizer build is many times slower than a release build).
        spans = []
        for i in range(3):
            start = time.monotonic()
            self.start_save(f"https://timed-{i}.example", f"timed-{i}").communicate(timeout=30)
            spans.append(time.monotonic() - start)
        span = sorted(spans)[1] * 1.2
        expected = self.entries()
        rng = random.Random(7)
        outcomes = {"old": 0, "new": 0}
        for i in range(300):
            server, token = f"host-{i}.example", f"killed-{i}"
            proc = self.start_save(f"https://{server}", token)
            time.sleep(rng.uniform(0, span))
            proc.send_signal(signal.SIGKILL)
            proc.communicate(timeout=30)
            got = self.entries()  # always parses
            if got == expected:
                outcomes["old"] += 1
            else:
                self.assertEqual(got, {**expected, server: token}, f"after kill {i}")
                outcomes["new"] += 1
                expected = got
            self.assertEqual(self.mode(self.store), 0o600)
        # Kills landed both before and after the rename.
        self.assertGreater(outcomes["old"], 0, outcomes)
        self.assertGreater(outcomes["new"], 0, outcomes)
        # The next save that runs to its end removes what killed saves left
        # (one is planted, in case no kill landed between write and rename),
        # and nothing else.
        with open(os.path.join(self.dir, "auth.json.tmp-Ab3xYz"), "w") as f:
            f.write('{"tokens": {"half": {"tok')
        with open(os.path.join(self.dir, "auth.json.tmp-notes.txt"), "w") as f:
            f.write("not ours")
        self.store_token("https://last.example", "last-token")
        self.assertEqual(self.entries(), {**expected, "last.example": "last-token"})
        self.assertEqual(self.strays(), ["auth.json.tmp-notes.txt"])

    def test_a_linked_store_stays_linked_under_concurrent_saves(self):
        real = os.path.join(self.tmp, "elsewhere", "tokens.json")
        os.makedirs(os.path.dirname(real))
        with open(real, "w") as f:
            f.write('{"tokens": {}}\n')
        os.makedirs(self.dir, mode=0o700)
        os.symlink(real, self.store)
        procs = [self.start_save(f"https://h{i}.example", f"t{i}") for i in range(20)]
        for p in procs:
            p.communicate(timeout=60)
            self.assertEqual(p.returncode, 0)
        self.assertTrue(os.path.islink(self.store))
        self.assertEqual(os.readlink(self.store), real)
        self.assertEqual(self.entries(), {f"h{i}.example": f"t{i}" for i in range(20)})
        self.assertEqual(self.mode(real), 0o600)
        self.assertEqual([n for n in os.listdir(os.path.dirname(real)) if ".tmp-" in n], [])
