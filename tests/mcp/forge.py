"""The forge simulator for the MCP client tests, driven over a pipe.

    python3 tests/mcp/forge.py DIR TOKEN

Serves the demo repository (demo/widgets: issues 1 and 2, pull request 3
with complete green CI) plus pull request 4 (`feature/slow`), whose CI stays
pending. Prints one JSON line: server, ca, and the two pull request numbers.
Then each line "requests" on standard input is answered with one JSON line
listing every request received so far (method, path, connection id). Stops at
the end of its input.
"""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)

from tests.forge_sim.forge_sim import ForgeSim, seed_demo  # noqa: E402

SLOW_SHA = "9a1b2c3d4e5f60718293a4b5c6d7e8f901234567"


def main() -> int:
    workdir, token = sys.argv[1], sys.argv[2]
    with ForgeSim(workdir, tokens={token}) as sim:
        seed_demo(sim)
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
