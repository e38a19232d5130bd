"""Whole-process timing of vorn-mcp against the local forge simulator: twenty
`issue_show` calls through one vorn-mcp session (start, initialize, the calls,
end of input, exit) beside twenty `vorn issue show` processes, and the same
twenty calls issued four at a time beside one after another. Rounds are
interleaved, so both sides see the same machine. Then the memory of one
session over 1,000 calls, one in ten a `pr_logs` of a run with nearly 1 MiB
of logs: its resident size after 100 calls and after 1,000 (flat, not
growing).

    python3 bench/mcpbench.py [--vorn build/release/vorn] [--mcp build/release/vorn-mcp] [--rounds 7] [--calls 20]

Prints the median wall time of each side, their ratio (the target: the
session takes at most half the processes' time) and the TLS connections each
side opened, read from the simulator's request log (the target: one per
session). Exits 1 when a target is missed.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from tests.forge_sim.forge_logs import large_log_text  # noqa: E402
from tests.forge_sim.forge_sim import ForgeSim, seed_demo  # noqa: E402


def processes(vorn, calls, cwd, env):
    start = time.perf_counter()
    for _ in range(calls):
        proc = subprocess.run([vorn, "issue", "show", "1"], cwd=cwd, env=env, capture_output=True)
        if proc.returncode != 0 or not json.loads(proc.stdout)["ok"]:
            raise SystemExit(f"vorn issue show failed: {proc.stdout!r}")
    return time.perf_counter() - start


class Session:
    """A vorn-mcp process, initialized."""

    def __init__(self, mcp, cwd, env):
        self.proc = subprocess.Popen([mcp], cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1
        self.send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                   "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                              "clientInfo": {"name": "bench", "version": "0"}}})
        self.read()
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.proc.stdin.write((json.dumps(message) + "\n").encode())
        self.proc.stdin.flush()

    def read(self):
        return json.loads(self.proc.stdout.readline())

    def calls(self, name, arguments, width):
        """`width` calls sent at once; returns when all are answered."""
        for _ in range(width):
            self.send({"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                       "params": {"name": name, "arguments": arguments}})
            self.next_id += 1
        for _ in range(width):
            answer = self.read()
            if answer["result"].get("isError") or not answer["result"]["structuredContent"]["ok"]:
                raise SystemExit(f"{name} failed: {answer}")

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.proc.stdin.close()
        if self.proc.wait() != 0:
            raise SystemExit(f"vorn-mcp exited with {self.proc.returncode}")


def session(mcp, calls, cwd, env, width=1):
    start = time.perf_counter()
    s = Session(mcp, cwd, env)
    for _ in range(calls // width):
        s.calls("issue_show", {"number": 1}, width)
    s.close()
    return time.perf_counter() - start


def memory(mcp, cwd, env, big):
    """Resident size of one session after 100 and after 1,000 calls."""
    s = Session(mcp, cwd, env)
    sizes = {}
    for i in range(1, 1006):
        if i % 10 == 0:
            s.calls("pr_logs", {"number": big}, 1)
        else:
            s.calls("issue_show", {"number": 1}, 1)
        # Read a few calls after a pr_logs: its worker gives the memory back
        # once its answer is sent, while the client already reads it.
        if i in (105, 1005):
            sizes[i - 5] = s.rss_kib()
    s.close()
    return sizes


def connections(sim, since):
    return len({r.conn for r in sim.requests[since:]})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorn", default=os.path.join(ROOT, "build", "release", "vorn"))
    ap.add_argument("--mcp", default=os.path.join(ROOT, "build", "release", "vorn-mcp"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--calls", type=int, default=20)
    ap.add_argument("--json", help="also write the measurement to this file")
    args = ap.parse_args()
    args.vorn, args.mcp = os.path.abspath(args.vorn), os.path.abspath(args.mcp)
    tmp = tempfile.mkdtemp(prefix="vorn-mcpbench-")
    try:
        with ForgeSim(tmp, tokens={"bench-token"}) as sim:
            seed_demo(sim)
            big_sha = "b190000000000000000000000000000000000005"
            big = sim.add_pull("demo", "widgets", "feature/big", "main", title="Big logs", head_sha=big_sha)
            sim.set_commit_statuses("demo", "widgets", big_sha,
                                    [{"context": "ci / build (pull_request)", "status": "failure"}])
            run = sim.add_pull_run("demo", "widgets", big["number"], status="failure")
            sim.set_run_logs("demo", "widgets", run["id"],
                             {"jobs": [{"name": "test", "id": 61, "attempt": 1, "text": large_log_text(1_000_000)}]})
            config = os.path.join(tmp, "config")
            os.makedirs(os.path.join(config, "vorn"), mode=0o700)
            store = os.path.join(config, "vorn", "auth.json")
            with open(store, "w") as f:
                json.dump({"tokens": {sim.server: {"token": "bench-token"}}}, f)
            os.chmod(store, 0o600)
            work = os.path.join(tmp, "work")
            os.makedirs(work)
            subprocess.run(["git", "init", "-q", "-b", "main"], cwd=work, check=True)
            subprocess.run(["git", "remote", "add", "origin", f"https://{sim.server}/demo/widgets.git"], cwd=work,
                           check=True)
            env = {"PATH": os.environ["PATH"], "HOME": tmp, "XDG_CONFIG_HOME": config, "SSL_CERT_FILE": sim.ca_path}

            # One warm-up of each, then the rounds.
            processes(args.vorn, 2, work, env)
            session(args.mcp, 2, work, env)
            mine, theirs, wide, session_conns, process_conns = [], [], [], set(), set()
            for _ in range(args.rounds):
                before = len(sim.requests)
                mine.append(session(args.mcp, args.calls, work, env))
                session_conns.add(connections(sim, before))
                before = len(sim.requests)
                theirs.append(processes(args.vorn, args.calls, work, env))
                process_conns.add(connections(sim, before))
                wide.append(session(args.mcp, args.calls, work, env, width=4))
            rss = memory(args.mcp, work, env, big["number"])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    m, p, w = statistics.median(mine), statistics.median(theirs), statistics.median(wide)
    print(f"{args.calls} x issue_show, one vorn-mcp session   {m * 1000:8.1f} ms  (median of {args.rounds})")
    print(f"{args.calls} x vorn issue show processes       {p * 1000:8.1f} ms")
    print(f"session / processes                     {m / p:8.2f}   (target: at most 0.50)")
    print(f"TLS connections per session: {sorted(session_conns)}   per {args.calls} processes: {sorted(process_conns)}")
    print(f"{args.calls} x issue_show, 4 at a time          {w * 1000:8.1f} ms  ({w / m:.2f} of one after another)")
    print(f"vorn-mcp resident after 100 calls {rss[100] / 1024:.1f} MiB, after 1000 calls {rss[1000] / 1024:.1f} MiB")
    # Flat: what 900 more calls add stays within a few MiB of allocator slack.
    missed = m > p / 2 or session_conns != {1} or rss[1000] > rss[100] + 8 * 1024
    if args.json:
        with open(args.json, "w") as f:
            json.dump([{"name": f"{args.calls} issue_show calls, one vorn-mcp session", "median_s": m,
                        "floor_s": p, "floor": f"{args.calls} vorn issue show processes",
                        "connections_per_session": sorted(session_conns)},
                       {"name": f"{args.calls} issue_show calls, 4 at a time", "median_s": w, "floor_s": m,
                        "floor": "the same calls one after another"},
                       {"name": "vorn-mcp resident after 1,000 calls", "rss_100_kib": rss[100],
                        "rss_1000_kib": rss[1000]}], f, indent=1)
    print("targets missed" if missed else "targets met")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
