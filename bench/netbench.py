"""Whole-process timing of vorn's network commands against the local forge
simulator, beside curl fetching the same URLs on one connection (the
network floor). Runs are interleaved, so both sides see the same machine.

    python3 bench/netbench.py --vorn build/release/vorn [--runs 40] [status]

Prints, per benchmark, the median wall time of each side and their ratio.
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


class Sim:
    """The simulator in standalone mode, seeded with the demo repository."""

    def __init__(self, workdir, extra=()):
        self.out = os.path.join(workdir, "sim.json")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests", "forge_sim", "forge_sim.py"), "--dir",
             os.path.join(workdir, "sim"), "--seed-demo", "--max-seconds", "900", *extra],
            stdout=open(self.out, "w"))
        for _ in range(200):
            if os.path.getsize(self.out) > 0:
                break
            time.sleep(0.05)
        info = json.load(open(self.out))
        self.server, self.ca = info["server"], info["ca"]
        self.base = f"https://{self.server}/api/v1/repos/demo/widgets"

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def timed(cmd, cwd, env):
    start = time.perf_counter()
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit(f"failed ({proc.returncode}): {' '.join(cmd)}")
    return elapsed


def compare(name, vorn_cmd, floor_cmd, cwd, env, runs, warmup=3):
    for _ in range(warmup):
        timed(vorn_cmd, cwd, env)
        timed(floor_cmd, cwd, env)
    mine, floor = [], []
    for _ in range(runs):
        mine.append(timed(vorn_cmd, cwd, env))
        floor.append(timed(floor_cmd, cwd, env))
    m, f = statistics.median(mine), statistics.median(floor)
    print(f"{name:<28} {m * 1000:8.2f} ms   curl {f * 1000:8.2f} ms   ratio {m / f:5.2f}x", flush=True)
    return m, f


def curl_cmd(sim, urls):
    cmd = ["curl", "-sf", "--cacert", sim.ca, "-H", "Accept: application/json"]
    for url in urls:
        cmd += [url, "-o", "/dev/null"]
    return cmd


def checkout(tmp, sim, branch):
    work = os.path.join(tmp, "work")
    os.makedirs(work)
    git = lambda *a: subprocess.run(["git", *a], cwd=work, check=True, capture_output=True)
    git("init", "-q", "-b", branch)
    git("remote", "add", "origin", f"https://{sim.server}/demo/widgets.git")
    return work


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorn", default=os.path.join(ROOT, "build", "release", "vorn"))
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("which", nargs="*", default=["status", "issues"])
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="vorn-netbench-")
    sim = Sim(tmp)
    try:
        env = {"PATH": os.environ["PATH"], "HOME": tmp, "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
               "SSL_CERT_FILE": sim.ca}
        work = checkout(tmp, sim, "feature/login")
        status = json.loads(subprocess.run([args.vorn, "pr", "status"], cwd=work, env=env,
                                           capture_output=True, check=True).stdout)
        if not status.get("ok"):
            raise SystemExit(f"vorn pr status failed: {status}")
        b, sha, n = sim.base, status["head_sha"], status["number"]
        if "status" in args.which:
            urls = [f"{b}/pulls?state=open", f"{b}/pulls/{n}", f"{b}/commits/{sha}/status",
                    f"{b}/actions/runs?head_sha={sha}&limit=1&ref=refs%2Fpull%2F{n}%2Fhead"]
            if "ci_run" in status:
                urls.append(f"{b}/actions/runs/{status['ci_run']['id']}")
            compare("vorn pr status", [args.vorn, "pr", "status"], curl_cmd(sim, urls), work, env, args.runs)
        if "issues" in args.which:
            compare("vorn issue ls", [args.vorn, "issue", "ls"], curl_cmd(sim, [f"{b}/issues?type=issues"]), work,
                    env, args.runs)
    finally:
        sim.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
