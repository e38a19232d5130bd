"""Whole-process timing of vorn's network commands against the local forge
simulator, beside curl fetching the same URLs on one connection (the
network floor). Runs are interleaved, so both sides see the same machine.

    python3 bench/netbench.py --vorn build/release/vorn [--runs 40] [status] [issues] [logs]

Prints, per benchmark, the median wall time of each side and their ratio;
for `pr logs` also the peak of the memory vorn holds (its resident set plus
the in-memory file that holds the archive, which no resident figure counts)
beside the limit it must stay under (the archive, the output and 32 MiB).
"""

import argparse
import io
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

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


# Every measurement of the run, for --json: {"name", "median_s", "floor_s", ...}.
RESULTS = []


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
    RESULTS.append({"name": name, "median_s": m, "floor_s": f, "floor": "curl, same URLs, one connection"})
    return m, f


def curl_cmd(sim, urls):
    return curl_cmd_ca(sim.ca, urls)


def curl_cmd_ca(ca, urls):
    cmd = ["curl", "-sf", "--cacert", ca, "-H", "Accept: application/json"]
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


def held_kib(pid):
    """The memory process `pid` holds now: its resident set (which counts the
    pages of files it maps) and the files in memory it holds open without
    mapping them (the log archive's memfd, a deleted file in tmpfs), which
    no resident figure counts. None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        files = {}  # by file: several descriptors may hold one
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("/memfd:") or target.endswith("(deleted)"):
                    st = os.stat(f"/proc/{pid}/fd/{fd}")
                    files[(st.st_dev, st.st_ino)] = st.st_blocks // 2
            except OSError:
                continue
        return rss + sum(files.values())
    except (OSError, StopIteration):
        return None


def peak_kib(cmd, cwd, env):
    """The peak of what one run holds in memory (held_kib, sampled every
    half millisecond), and the size of its output."""
    out = os.path.join(cwd, "..", "peak.out")
    peak = 0
    with open(out, "wb") as f:
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=f, stderr=subprocess.DEVNULL)
        while proc.poll() is None:
            held = held_kib(proc.pid)
            if held is not None:
                peak = max(peak, held)
            time.sleep(0.0005)
    if proc.returncode != 0:
        raise SystemExit(f"failed ({proc.returncode}): {' '.join(cmd)}")
    return peak, os.path.getsize(out)


def bench_logs(vorn, tmp, runs):
    """`pr logs` for a 1 MiB log and for a 50 MiB archive cut at the budget."""
    sys.path.insert(0, ROOT)
    from tests.forge_sim import forge_logs
    from tests.forge_sim.forge_sim import ForgeSim

    with ForgeSim(os.path.join(tmp, "logsim")) as sim:
        sim.add_repo("demo", "widgets")
        env = {"PATH": os.environ["PATH"], "HOME": tmp, "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
               "SSL_CERT_FILE": sim.ca_path}
        cases = []
        one = io.BytesIO()
        with zipfile.ZipFile(one, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("test-1-attempt-1.log", forge_logs.large_log_text(1024 * 1024))
        big = os.path.join(tmp, "big.zip")
        forge_logs.write_large_log_archive(big, 50 * 1024 * 1024, 8 * 1024 * 1024)
        with open(big, "rb") as f:
            cases.append(("vorn pr logs (1 MiB log)", "bench/one", one.getvalue()))
            cases.append(("vorn pr logs (50 MiB zip)", "bench/big", f.read()))
        work = os.path.join(tmp, "logwork")
        os.makedirs(work)
        subprocess.run(["git", "init", "-q", work], check=True)
        subprocess.run(["git", "-C", work, "remote", "add", "origin", f"https://{sim.server}/demo/widgets.git"],
                       check=True)
        base = f"https://{sim.server}/api/v1/repos/demo/widgets"
        for name, branch, archive in cases:
            pull = sim.add_pull("demo", "widgets", branch)
            run = sim.add_pull_run("demo", "widgets", pull["number"], status="failure")
            sim.set_run_logs("demo", "widgets", run["id"], archive)
            n, sha = pull["number"], pull["head"]["sha"]
            urls = [f"{base}/pulls/{n}", f"{base}/actions/runs?head_sha={sha}&limit=1&ref=refs%2Fpull%2F{n}%2Fhead",
                    f"{base}/actions/runs/{run['id']}", f"{base}/actions/runs/{run['id']}/logs"]
            cmd = [vorn, "pr", "logs", str(n)]
            compare(name, cmd, curl_cmd_ca(sim.ca_path, urls), work, env, runs)
            # Sampled, so the highest of a few runs.
            peaks = [peak_kib(cmd, work, env) for _ in range(3)]
            kib, output = max(k for k, _ in peaks), peaks[-1][1]
            limit = (len(archive) + output) / 1024 + 32 * 1024
            RESULTS[-1].update(peak_kib=kib, limit_kib=limit)
            print(f"{'':<28} peak {kib / 1024:8.1f} MiB   limit {limit / 1024:8.1f} MiB "
                  f"(archive {len(archive) / 1048576:.1f} MiB + output {output / 1048576:.1f} MiB + 32 MiB)",
                  flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorn", default=os.path.join(ROOT, "build", "release", "vorn"))
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--json", help="also write the measurements to this file")
    ap.add_argument("which", nargs="*", default=["status", "issues", "logs"])
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="vorn-netbench-")
    if "logs" in args.which:
        try:
            bench_logs(args.vorn, tmp, args.runs)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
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
    if args.json:
        with open(args.json, "w") as f:
            json.dump(RESULTS, f, indent=1)


if __name__ == "__main__":
    main()
