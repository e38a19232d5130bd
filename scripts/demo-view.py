"""How scripts/demo shows vorn's documents on the screen.

    demo-view.py trim N    a document, its first and last lines when it is long
    demo-view.py logs      a `pr logs` document: the summary's checks and the interesting messages
    demo-view.py reviews   a `pr reviews` document: each review, and each line comment with the line it is about
    demo-view.py mcp BIN   a session with vorn-mcp: the tools listed, then pr_status for pull request 4
"""

import json
import sys


def trim(text, limit):
    rows = text.splitlines()
    if len(rows) <= limit:
        print(text, end="")
        return
    head, tail = limit - 10, 8
    print("\n".join(rows[:head]))
    print(f"  ... trimmed for the screen: {len(rows) - head - tail} lines left out of {len(rows)} "
          f"({len(text)} bytes in all) ...")
    print("\n".join(rows[-tail:]))


def first_line(text, width=72):
    lines = text.strip().splitlines()
    return lines[0][:width] if lines else ""


def logs(doc):
    if not doc["ok"]:
        print(json.dumps(doc, indent=2))
        return
    s, run = doc["summary"], doc["ci_run"]
    print(f"run {run['id']} ({run['status']}): {s['total_logs']} logs, {s['total_lines']} lines, "
          f"{s['interesting_count']} interesting messages, truncated {str(s['truncated']).lower()}")
    print("summary.checks:")
    for c in s["checks"]:
        print(f"  {c['status']:<9} {c['name']:<14} {c['log']}:{c['line_start']}  {first_line(c['content'])}")
    print("interesting_messages:")
    for m in doc["interesting_messages"]:
        print(f"  {m['kind']:<8} {m['log']}:{m['line_start']}-{m['line_end']}  {first_line(m['content'])}")
    lines = sum(len(log["lines"] or []) for log in doc["logs"])
    print(f"  ... then the {len(doc['logs'])} parsed logs ({lines} lines) follow in the document")


def reviews(doc):
    if not doc["ok"]:
        print(json.dumps(doc, indent=2))
        return
    for r in doc["reviews"]:
        stale = ", stale" if r["stale"] else ""
        print(f"review {r['id']} by {r['user']['login']}: {r['state']} on {r['commit_id'][:7]}{stale}")
        print(f"  {first_line(r['body'], 100)}")
        for c in r["comments"]:
            where = f"{c['position']}" if c["position"] else f"{c['original_position']} (old)"
            print(f"  {c['path']}:{where}  {first_line(c['body'], 120)}")
            hunk = c["diff_hunk"].splitlines()
            if hunk:
                print(f"      | {hunk[-1]}")
    count = len(doc["reviews"])
    print(f"  ... {count} review{'' if count == 1 else 's'} in the document, truncated {str(doc['truncated']).lower()}")


def mcp(binary):
    """Talks to vorn-mcp as an MCP host would, waiting for each answer before
    going on: a host ends its input only when it is done with the server."""
    import subprocess
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(message):
        proc.stdin.write(json.dumps(message) + "\n")
        proc.stdin.flush()

    def answer(wanted):
        for line in proc.stdout:
            msg = json.loads(line)
            if msg.get("id") == wanted:
                return msg
        raise SystemExit("vorn-mcp ended without answering")

    send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
          "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                     "clientInfo": {"name": "demo", "version": "1.0"}}})
    info = answer(0)["result"]
    print(f"initialize: {info['serverInfo']['name']} {info['serverInfo']['version']}, "
          f"protocol {info['protocolVersion']}")
    send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    send({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
    print("tools/list:", ", ".join(t["name"] for t in answer(1)["result"]["tools"]))
    send({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
          "params": {"name": "pr_status", "arguments": {"number": 4}}})
    result = answer(2)["result"]
    doc = result.get("structuredContent", {})
    keys = ("ok", "number", "title", "mergeable", "ci_state", "ci_complete", "ci_passed")
    print("tools/call pr_status:", json.dumps({k: doc[k] for k in keys if k in doc}),
          "(isError)" if result.get("isError") else "")
    proc.stdin.close()
    proc.wait(timeout=10)


if __name__ == "__main__":
    if sys.argv[1] == "trim":
        trim(sys.stdin.read(), int(sys.argv[2]))
    elif sys.argv[1] == "logs":
        logs(json.load(sys.stdin))
    elif sys.argv[1] == "reviews":
        reviews(json.load(sys.stdin))
    else:
        mcp(sys.argv[2])
