"""Runs every benchmark of the project and prints one table (bench/run calls
this after building the release preset).

    python3 bench/report.py [--quick] [--no-latency]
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


# The commands whose start-up is timed also without lazy loading (none that
# runs git: git would inherit the preloading).
LAZY = ("vorn --version", "vorn schema")

# The with/without rows of the speed tricks: (trick, benchmark, with, without), in seconds.
TRICKS = []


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
    # Without loading libcurl and libzip lazily: the loader maps both at
    # exec, as linking them would (see core/dynamic_library.hpp).
    eager = {**os.environ, "LD_PRELOAD": "libcurl.so.4:libzip.so.4", "GNUTLS_NO_IMPLICIT_INIT": "1"}
    without = [(f"{name} (libraries loaded at start)", cmd) for name, cmd, _ in commands if name in LAZY]
    # The machine's speed drifts over a run of several seconds; hyperfine
    # measures one command after another, so the runs are made in rounds,
    # the order turned each round, and every command's times pooled.
    rounds = 5
    times = {name: [] for name, _, _ in commands}
    times.update({name: [] for name, _ in without})
    for r in range(rounds):
        calls = [(commands[r % len(commands):] + commands[:r % len(commands)], None), (without, eager)]
        for i, (listed, env) in enumerate(calls if r % 2 == 0 else calls[::-1]):
            out = os.path.join(work, f"times-{r}-{i}.json")
            args = ["hyperfine", "-N", "--warmup", "10", "--runs", str(max(runs // rounds, 10)), "--export-json", out]
            for name, cmd, *_ in listed:
                args += ["-n", name, " ".join(cmd)]
            subprocess.run(args, cwd=work, check=True, capture_output=True, env=env)
            for result in json.load(open(out))["results"]:
                times[result["command"]] += result["times"]
    medians = {name: statistics.median(t) for name, t in times.items()}
    for name, _ in without:
        TRICKS.append(("lazy loading of libcurl and libzip", name.split(" (")[0], medians[name.split(" (")[0]],
                       medians[name]))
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


def print_table(header, rows):
    widths = [max(len(row[i]) for row in [header] + rows) for i in range(len(header))]
    for i, row in enumerate([header] + rows):
        print("  ".join(cell.ljust(widths[j]) for j, cell in enumerate(row)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="fewer runs, for a first look")
    ap.add_argument("--no-latency", action="store_true",
                    help="leave out the network commands behind a 50 ms round trip (bench/latency.py)")
    options = ap.parse_args()
    quick = options.quick
    # (benchmark, vorn, floor, floor's name, ratio, target ratio or None, note). A target is a ratio
    # against a floor measured in the same run, and only one that a change would be made for: a
    # figure without one is shown, not judged.
    rows = []
    print("measuring start-up ...", file=sys.stderr, flush=True)
    for name, mine, base, what, target in startup(60 if quick else 300):
        rows.append((name, f"{mine * 1000:.2f} ms", f"{base * 1000:.2f} ms", what, mine / base, target, ""))
    print("measuring the network commands ...", file=sys.stderr, flush=True)
    targets = {"vorn pr status": 1.1, "vorn issue ls": 1.1}
    for r in netbench(8 if quick else 30, ["status", "issues", "logs"]):
        rows.append((r["name"], f"{r['median_s'] * 1000:.1f} ms", f"{r['floor_s'] * 1000:.1f} ms",
                     "curl, one connection", r["median_s"] / r["floor_s"], targets.get(r["name"]),
                     "downloads, then digests" if "peak_kib" in r else ""))
        if "peak_kib" in r:
            # What the run holds, the archive's file in memory included,
            # against what it may hold: the archive, the output and 32 MiB.
            rows.append((f"{r['name']}, peak memory", f"{r['peak_kib'] / 1024:.1f} MiB",
                         f"{r['limit_kib'] / 1024:.1f} MiB", "archive + output + 32 MiB",
                         r["peak_kib"] / r["limit_kib"], 1.0, "resident + in-memory files, sampled"))
    print("measuring the log digest ...", file=sys.stderr, flush=True)
    mbps = digest()
    rows.append(("log digest, 1 MiB log, in process", f"{mbps:.0f} MB/s", "", "", None, None,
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

    if not options.no_latency:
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
            if "in_turn_ms" in r:
                TRICKS.append(("lookups of one stage together", f"vorn {r['command']}, {rtt:g} ms RTT, {r['path']}",
                               r["vorn_ms"] / 1000, r["in_turn_ms"] / 1000))

    header = ("benchmark", "vorn", "floor", "floor is", "ratio", "target", "")
    table = []
    for n, v, f, w, ratio, t, note in rows:
        verdict = "" if t is None else ("met" if ratio <= t else "MISSED")
        table.append((n, v, f, w, "" if ratio is None else f"{ratio:.2f}x", "" if t is None else f"<= {t:g}x",
                      "; ".join(x for x in (verdict, note) if x)))
    print_table(header, table)

    # Each speed trick beside the same build with the trick switched off.
    print()
    print_table(("speed trick", "benchmark", "with", "without", "saved"),
                [(trick, bench, f"{w * 1000:.1f} ms", f"{wo * 1000:.1f} ms", f"{(wo - w) * 1000:.1f} ms")
                 for trick, bench, w, wo in TRICKS])


if __name__ == "__main__":
    main()
