"""The forge simulator for the MCP client tests, driven over a pipe.

    python3 tests/mcp/forge.py DIR TOKEN

Serves demo/widgets with issues 1 and 2 (the first commented), pull request
3 (`feature/login`) with complete green CI and a run with its logs, and pull
request 4 (`feature/slow`), whose CI stays pending. Prints one JSON line: server, ca, and the two pull request numbers.
Then each line "requests" on standard input is answered with one JSON line
listing every request received so far (method, path, connection id). Stops at
the end of its input.
"""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)

from tests.forge_sim.forge_sim import ForgeSim, seed  # noqa: E402

SLOW_SHA = "9a1b2c3d4e5f60718293a4b5c6d7e8f901234567"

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
        "ci": [{"statuses": [{"context": "ci / test (pull_request)", "status": "success"}],
                "run": {"status": "success", "logs": "failed_go_run"}}],
    }],
}]}


def main() -> int:
    workdir, token = sys.argv[1], sys.argv[2]
    with ForgeSim(workdir, tokens={token}) as sim:
        seed(sim, SCENARIO)
        slow = sim.add_pull("demo", "widgets", "feature/slow", "main", title="Slow CI", head_sha=SLOW_SHA)
        sim.set_commit_statuses("demo", "widgets", SLOW_SHA,
                                [{"context": "ci/build", "status": "pending", "description": "Build running"}])
        sim.add_action_run("demo", "widgets", SLOW_SHA, "refs/heads/feature/slow", status="running")
        print(json.dumps({"server": sim.server, "ca": sim.ca_path, "green": 3, "pending": slow["number"]}),
              flush=True)
        for line in sys.stdin:
            if line.strip() == "requests":
                log = [{"method": r.method, "path": r.path, "conn": r.conn} for r in sim.requests]
                print(json.dumps(log), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
