"""Whole-process timing of vorn-mcp against the local forge simulator: twenty
`issue_show` calls through one vorn-mcp session (start, initialize, the calls,
end of input, exit) beside twenty `vorn issue show` processes. Rounds are
interleaved, so both sides see the same machine.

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

from tests.forge_sim.forge_sim import ForgeSim, seed_demo  # noqa: E402


def processes(vorn, calls, cwd, env):
    start = time.perf_counter()
    for _ in range(calls):
        proc = subprocess.run([vorn, "issue", "show", "1"], cwd=cwd, env=env, capture_output=True)
        if proc.returncode != 0 or not json.loads(proc.stdout)["ok"]:
            raise SystemExit(f"vorn issue show failed: {proc.stdout!r}")
    return time.perf_counter() - start


def session(mcp, calls, cwd, env):
    start = time.perf_counter()
    proc = subprocess.Popen([mcp], cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def rpc(message):
        proc.stdin.write((json.dumps(message) + "\n").encode())
        proc.stdin.flush()
        if "id" not in message:
            return None
        return json.loads(proc.stdout.readline())

    rpc({"jsonrpc": "2.0", "id": 0, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "0"}}})
    rpc({"jsonrpc": "2.0", "method": "notifications/initialized"})
    for i in range(calls):
        answer = rpc({"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                      "params": {"name": "issue_show", "arguments": {"number": "1"}}})
        if answer["result"].get("isError") or not answer["result"]["structuredContent"]["ok"]:
            raise SystemExit(f"issue_show failed: {answer}")
    proc.stdin.close()
    if proc.wait() != 0:
        raise SystemExit(f"vorn-mcp exited with {proc.returncode}")
    return time.perf_counter() - start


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
            mine, theirs, session_conns, process_conns = [], [], set(), set()
            for _ in range(args.rounds):
                before = len(sim.requests)
                mine.append(session(args.mcp, args.calls, work, env))
                session_conns.add(connections(sim, before))
                before = len(sim.requests)
                theirs.append(processes(args.vorn, args.calls, work, env))
                process_conns.add(connections(sim, before))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    m, p = statistics.median(mine), statistics.median(theirs)
    print(f"{args.calls} x issue_show, one vorn-mcp session   {m * 1000:8.1f} ms  (median of {args.rounds})")
    print(f"{args.calls} x vorn issue show processes       {p * 1000:8.1f} ms")
    print(f"session / processes                     {m / p:8.2f}   (target: at most 0.50)")
    print(f"TLS connections per session: {sorted(session_conns)}   per {args.calls} processes: {sorted(process_conns)}")
    missed = m > p / 2 or session_conns != {1}
    if args.json:
        with open(args.json, "w") as f:
            json.dump([{"name": f"{args.calls} issue_show calls, one vorn-mcp session", "median_s": m,
                        "floor_s": p, "floor": f"{args.calls} vorn issue show processes",
                        "connections_per_session": sorted(session_conns)}], f, indent=1)
    print("targets missed" if missed else "targets met")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
