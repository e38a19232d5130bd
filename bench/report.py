"""Runs every benchmark of the project and prints one table (bench/run calls
this after building the release preset).

    python3 bench/report.py [--quick]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "release")
VORN = os.path.join(BUILD, "vorn")
FLOOR = os.path.join(BUILD, "bench", "startup_floor")


def startup(runs):
    """Local commands beside the hello-world floor; those that run git
    beside the floor plus git's own time."""
    work = tempfile.mkdtemp(prefix="vorn-bench-startup-")
    subprocess.run(["git", "init", "-q", work], check=True)
    subprocess.run(["git", "-C", work, "remote", "add", "origin", "git@forge.example:owner/repo.git"], check=True)
    commands = [
        ("hello world (floor)", [FLOOR], None),
        ("vorn --version", [VORN, "--version"], "floor"),
        ("vorn schema", [VORN, "schema"], "floor"),
        ("vorn schema pr wait", [VORN, "schema", "pr", "wait"], "floor"),
        ("vorn issue frobnicate", [VORN, "issue", "frobnicate"], "floor"),
        ("git remote get-url origin", ["git", "remote", "get-url", "origin"], None),
        ("vorn context", [VORN, "context"], "git"),
        ("vorn pr merge 1 --dry-run", [VORN, "pr", "merge", "1", "--dry-run"], "git"),
        ("vorn issue create --dry-run", [VORN, "issue", "create", "--title", "T", "--dry-run"], "git"),
    ]
    # The machine's speed drifts over a run of several seconds; hyperfine
    # measures one command after another, so the runs are made in rounds,
    # the order turned each round, and every command's times pooled.
    rounds = 5
    times = {name: [] for name, _, _ in commands}
    for r in range(rounds):
        out = os.path.join(work, f"times-{r}.json")
        args = ["hyperfine", "-N", "--warmup", "10", "--runs", str(max(runs // rounds, 10)), "--export-json", out]
        turned = commands[r % len(commands):] + commands[:r % len(commands)]
        for name, cmd, _ in turned:
            args += ["-n", name, " ".join(cmd)]
        subprocess.run(args, cwd=work, check=True, capture_output=True)
        for result in json.load(open(out))["results"]:
            times[result["command"]] += result["times"]
    medians = {name: statistics.median(t) for name, t in times.items()}
    floor, git = medians["hello world (floor)"], medians["git remote get-url origin"]
    rows = []
    for name, _, against in commands:
        if against is None:
            continue
        base = floor if against == "floor" else floor + git
        what = "hello world" if against == "floor" else "hello world + git"
        rows.append((name, medians[name], base, what, 1.5))
    return rows


def netbench(runs, which):
    out = tempfile.mktemp(suffix=".json")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "netbench.py"), "--vorn", VORN, "--runs",
                    str(runs), "--json", out, *which], check=True, stdout=subprocess.DEVNULL)
    return json.load(open(out))


def mcpbench(rounds):
    out = tempfile.mktemp(suffix=".json")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "mcpbench.py"), "--rounds", str(rounds),
                    "--json", out], stdout=subprocess.DEVNULL)
    return json.load(open(out))


def latency(runs):
    out = tempfile.mktemp(suffix=".json")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "latency.py"), "--vorn", VORN, "--runs", str(runs),
                    "--json", out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return json.load(open(out))


def digest():
    proc = subprocess.run([os.path.join(BUILD, "bench", "vorn_bench"), "--benchmark_filter=BM_LogDigestAndWrite$",
                           "--benchmark_repetitions=5", "--benchmark_format=json"], check=True, capture_output=True)
    runs = [b for b in json.loads(proc.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    return statistics.median(b["bytes_per_second"] for b in runs) / 1e6


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="fewer runs, for a first look")
    ap.add_argument("--latency", action="store_true",
                    help="also the network commands behind a 50 ms round trip (bench/latency.py)")
    options = ap.parse_args()
    quick = options.quick
    rows = []  # (benchmark, vorn, floor, floor's name, target ratio, note)
    print("measuring start-up ...", file=sys.stderr, flush=True)
    for name, mine, base, what, target in startup(60 if quick else 300):
        rows.append((name, f"{mine * 1000:.2f} ms", f"{base * 1000:.2f} ms", what, mine / base, target, ""))
    print("measuring the network commands ...", file=sys.stderr, flush=True)
    targets = {"vorn pr status": 1.1, "vorn issue ls": 1.1}
    for r in netbench(8 if quick else 30, ["status", "issues", "logs"]):
        note = ""
        if "peak_kib" in r:
            note = f"peak {r['peak_kib'] / 1024:.1f} MiB (limit {r['limit_kib'] / 1024:.1f})"
        rows.append((r["name"], f"{r['median_s'] * 1000:.1f} ms", f"{r['floor_s'] * 1000:.1f} ms",
                     "curl, one connection", r["median_s"] / r["floor_s"], targets.get(r["name"], 1.5), note))
    print("measuring the log digest ...", file=sys.stderr, flush=True)
    mbps = digest()
    rows.append(("log digest, 1 MiB log, in process", f"{mbps:.0f} MB/s", "150 MB/s", "target", 150 / mbps, 1.0,
                 "parse + digest + write"))
    print("measuring vorn-mcp ...", file=sys.stderr, flush=True)
    for r in mcpbench(3 if quick else 7):
        if "rss_1000_kib" in r:
            before, after = r["rss_100_kib"], r["rss_1000_kib"]
            rows.append((r["name"], f"{after / 1024:.1f} MiB", f"{before / 1024:.1f} MiB", "after 100 calls",
                         after / before, (before + 8 * 1024) / before, "one in ten a pr_logs of ~1 MiB of logs"))
            continue
        note = f"TLS connections per session {r['connections_per_session']}" if "connections_per_session" in r else ""
        target = 0.5 if "connections_per_session" in r else 1.0
        rows.append((r["name"], f"{r['median_s'] * 1000:.0f} ms", f"{r['floor_s'] * 1000:.0f} ms", r["floor"],
                     r["median_s"] / r["floor_s"], target, note))

    if options.latency:
        print("measuring the network commands behind a fixed round trip ...", file=sys.stderr, flush=True)
        measured = latency(3 if quick else 7)
        rtt = measured["rtt_ms"]
        for r in measured["rows"]:
            # Against curl making the same requests the target is at most
            # half a round trip more (less is noise at these runs); the
            # fewest round trips the requests allow is in the note.
            rows.append((f"{r['command']}, {rtt:g} ms RTT, {r['path']}", f"{r['vorn_ms']:.0f} ms",
                         f"{r['curl_ms']:.0f} ms", "curl, same requests", r["vorn_ms"] / r["curl_ms"],
                         round(1 + 0.5 * rtt / r["curl_ms"], 2),
                         f"{r['vorn_rtts']:.1f} RTT, minimum {r['min_rtts']}; {r['requests']} requests on "
                         f"{r['connections']} connection(s); {measured['delay']}"))

    header = ("benchmark", "vorn", "floor", "floor is", "ratio", "target", "")
    table = [header] + [(n, v, f, w, f"{ratio:.2f}x", f"<= {t:g}x", ("met" if ratio <= t else "MISSED") +
                         (f"; {note}" if note else "")) for n, v, f, w, ratio, t, note in rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    for i, row in enumerate(table):
        print("  ".join(cell.ljust(widths[j]) for j, cell in enumerate(row)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main()
