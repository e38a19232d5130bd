"""The forge simulator for the MCP client tests, driven over a pipe.

    python3 tests/mcp/forge.py DIR TOKEN

Serves demo/widgets with issues 1 and 2 (the first commented), pull request
3 (`feature/login`: one changed file) with complete green CI and a run with its logs (a failed
go test), pull request 4 (`feature/cpp`): a failed C++ build whose compiler
error ends a message of some 3,000 lines, pull request 5 (`feature/big`): a
failed run with nearly 1 MiB of logs (all of it read), pull request 6
(`feature/ledger`): a Go run of 600 passing packages and one failing test,
and pull request 7 (`feature/slow`), whose CI stays pending; and beside it
demo/gadgets, the demo's forge (scenarios/demo.json) under another name,
whose pull request 3 has bob's review that requested changes with two line
comments. Prints one JSON line: server, ca, and the pull request numbers
(green, cpp, big, ledger, pending).
Then each line "requests" on standard input is answered with one JSON line
listing every request received so far (method, path, connection id). Stops at
the end of its input.
"""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)

from tests.forge_sim.forge_logs import large_log_text  # noqa: E402
from tests.forge_sim.forge_sim import ForgeSim, seed  # noqa: E402

SLOW_SHA = "9a1b2c3d4e5f60718293a4b5c6d7e8f901234567"


def cpp_build() -> dict:
    """A C++ build that fails after a long compile: the compile lines and
    the template instantiation notes run on without a blank line, so the
    compiler's error is the last line of one message of some 3,000 lines."""
    compile_lines = [f"[{k * 100 // 2600:3d}%] Building CXX object src/CMakeFiles/engine.dir/part{k}.cpp.o"
                     for k in range(2600)]
    notes = [f"/src/engine/render.hpp:{40 + k}:5:   required from 'void engine::draw(const T&) [with T = Widget{k}]'"
             for k in range(400)]
    return {"jobs": [{"name": "build", "id": 51, "attempt": 1, "lines": [
        "\u2b50 Run Main cmake --build build",
        *compile_lines,
        "In file included from /src/engine/widget.cpp:3:",
        *notes,
        "/src/engine/render.hpp:40:17: error: static assertion failed: Widget must be renderable",
        "",
        "\u274c  Failure - Main cmake --build build",
        "exitcode '2': failure",
        "\U0001f3c1  Job failed",
    ]}]}


def add_failed_run(sim, head: str, sha: str, logs) -> int:
    """A pull request whose CI failed, its run's logs already there; returns its number."""
    pull = sim.add_pull("demo", "widgets", head, "main", title=f"Change on {head}", head_sha=sha)
    sim.set_commit_statuses("demo", "widgets", sha, [{"context": "ci / build (pull_request)", "status": "failure"}])
    run = sim.add_pull_run("demo", "widgets", pull["number"], status="failure")
    sim.set_run_logs("demo", "widgets", run["id"], logs)
    return pull["number"]

def demo_as(name: str) -> dict:
    """The demo's forge, its repository renamed demo/`name`."""
    with open(os.path.join(ROOT, "tests", "forge_sim", "scenarios", "demo.json"), encoding="utf-8") as f:
        scenario = json.load(f)
    for repo in scenario["repositories"]:
        repo["name"] = name
    return scenario


# The forge of these tests, as scenario data.
SCENARIO = {"repositories": [{
    "owner": "demo", "name": "widgets",
    "issues": [
        {"title": "Login button does nothing on Safari", "body": "Clicking *Log in* on Safari 17 has no effect.",
         "user": "alice", "comments": [{"body": "Reproduced on macOS 14 too.", "user": "bob"}]},
        {"title": "Add a dark theme", "body": "The settings page should offer a dark theme.", "user": "bob"},
    ],
    "pulls": [{
        "head": "feature/login", "title": "Fix the login form on Safari", "body": "Fixes #1.", "user": "alice",
        "head_sha": "5f0c3e1d9a7b4c2e8f6a1b3d5c7e9f0a2b4c6d8e",
        "files": [{"path": "internal/login/handler.go", "old": "package login\n\nfunc Handler() {}\n",
                   "new": "package login\n\n// Handler answers the login form.\nfunc Handler() {}\n"}],
        "ci": [{"statuses": [{"context": "ci / test (pull_request)", "status": "success"}],
                "run": {"status": "success", "logs": "failed_go_run"}}],
    }],
}]}



def main() -> int:
    workdir, token = sys.argv[1], sys.argv[2]
    with ForgeSim(workdir, tokens={token}) as sim:
        seed(sim, SCENARIO)
        seed(sim, demo_as("gadgets"))
        cpp = add_failed_run(sim, "feature/cpp", "c0ffee0000000000000000000000000000000004", cpp_build())
        big = add_failed_run(sim, "feature/big", "b190000000000000000000000000000000000005",
                             {"jobs": [{"name": "test", "id": 61, "attempt": 1, "text": large_log_text(1_000_000)}]})
        ledger = sim.add_pull("demo", "widgets", "feature/ledger", "main", title="Round ledger totals",
                              head_sha="1ed9e70000000000000000000000000000000007")
        sim.set_commit_statuses("demo", "widgets", ledger["head"]["sha"],
                                [{"context": "ci / test (pull_request)", "status": "failure"}])
        sim.add_scenario_run("demo", "widgets", "go_600_packages_one_failure", number=ledger["number"])
        slow = sim.add_pull("demo", "widgets", "feature/slow", "main", title="Slow CI", head_sha=SLOW_SHA)
        sim.set_commit_statuses("demo", "widgets", SLOW_SHA,
                                [{"context": "ci/build", "status": "pending", "description": "Build running"}])
        sim.add_action_run("demo", "widgets", SLOW_SHA, "refs/heads/feature/slow", status="running")
        print(json.dumps({"server": sim.server, "ca": sim.ca_path, "green": 3, "cpp": cpp, "big": big,
                          "ledger": ledger["number"], "pending": slow["number"]}),
              flush=True)
        for line in sys.stdin:
            if line.strip() == "requests":
                log = [{"method": r.method, "path": r.path, "conn": r.conn} for r in sim.requests]
                print(json.dumps(log), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
