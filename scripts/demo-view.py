"""How scripts/demo shows vorn's documents on the screen.

    demo-view.py trim N    a document, its first and last lines when it is long
    demo-view.py logs      a `pr logs` document: the summary's checks and the interesting messages
    demo-view.py mcp       vorn-mcp's replies: the tools listed, and a tool call's document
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


def mcp(stream):
    for line in stream:
        msg = json.loads(line)
        result = msg.get("result", {})
        if "tools" in result:
            print("tools/list:", ", ".join(t["name"] for t in result["tools"]))
        elif "structuredContent" in result:
            doc = result["structuredContent"]
            keys = ("ok", "number", "title", "mergeable", "ci_state", "ci_complete", "ci_passed")
            print("tools/call:", json.dumps({k: doc[k] for k in keys if k in doc}))
        elif "error" in msg or result.get("isError"):
            print(json.dumps(msg))


if __name__ == "__main__":
    if sys.argv[1] == "trim":
        trim(sys.stdin.read(), int(sys.argv[2]))
    elif sys.argv[1] == "logs":
        logs(json.load(sys.stdin))
    else:
        mcp(sys.stdin)
