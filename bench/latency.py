"""vorn's network commands behind a fixed round-trip time: HTTP/1.1 straight
to the simulator, and HTTP/2 through nginx in front of it, each beside curl
making the same requests in turn on one connection, and beside the fewest
round trips the requests' dependencies allow. The commands whose stages
hold several lookups also run with VORN_LOOKUPS_IN_TURN=1, which sends each
stage's lookups one after another: what sending them together earns.

    python3 bench/latency.py [--vorn build/release/vorn] [--rtt-ms 50] [--runs 5] [--json FILE]

The delay comes from the kernel when it has netem: a network namespace of
its own whose loopback delays, in each direction, the packets to and from
the port being measured (root only). Otherwise from a user-space TCP relay
that holds every chunk for the one-way delay in each direction, and holds
the first one from the client a round trip longer (the TCP handshake the
relay's local accept does not cost). Either way nginx reaches the
simulator without delay, as a proxy beside its application would.

Per command and path the table gives the median wall time, that time in
round trips, the requests and connections of one run (from the simulator's
request log, or nginx's access log through the proxy), curl's time and
round trips for the same requests, and the minimum: a new connection (TCP,
then TLS 1.3: two round trips) and then one round trip per wave of
requests in DEPENDENCIES.

The namespace, nginx and the simulator are gone when the script exits,
whether it succeeds or fails.
"""

import argparse
import asyncio
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from tests.forge_sim import forge_proxy  # noqa: E402
from tests.forge_sim.forge_sim import ForgeSim, seed_demo  # noqa: E402

# Each command, and its requests in waves: a wave needs an answer from the
# one before it, the requests of one wave could all be in flight together.
# Pull request 3 is feature/login of the demo forge, whose CI has failed.
COMMANDS = [
    ("issue ls", ["issue", "ls"], [["issues"]]),
    ("issue show 1", ["issue", "show", "1"], [["issue", "comments"]]),
    ("pr status 3", ["pr", "status", "3"], [["pull"], ["combined status", "runs of the head"], ["run"]]),
    ("pr status (branch)", ["pr", "status"],
     [["open pulls"], ["pull"], ["combined status", "runs of the head"], ["run"]]),
    # The run's record and its log archive both need only the run's id.
    ("pr logs 3", ["pr", "logs", "3"], [["pull"], ["runs of the head"], ["run", "log archive"]]),
    ("pr wait 3 (one poll)", ["pr", "wait", "3", "--timeout", "30s"],
     [["pull"], ["combined status", "runs of the head"], ["run"]]),
]
HANDSHAKE_RTTS = 2  # TCP, then TLS 1.3


# --- the delay -----------------------------------------------------------------

class Relay:
    """A TCP relay on 127.0.0.1 that delays each chunk by `one_way` seconds in
    each direction (asyncio, in a thread of its own)."""

    def __init__(self, target_port: int, one_way: float):
        self.target_port, self.one_way = target_port, one_way
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True, name="relay")
        self.thread.start()
        self.server = asyncio.run_coroutine_threadsafe(
            asyncio.start_server(self._client, "127.0.0.1", 0), self.loop).result()
        self.port = self.server.sockets[0].getsockname()[1]

    async def _client(self, reader, writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.target_port)
        except OSError:
            writer.close()
            return
        for w in (writer, up_writer):
            sock = w.get_extra_info("socket")
            sock.setsockopt(6, 1, 1)  # TCP_NODELAY
        rtt = 2 * self.one_way
        try:
            await asyncio.gather(self._pump(reader, up_writer, rtt), self._pump(up_reader, writer, 0),
                                 return_exceptions=True)
        except asyncio.CancelledError:
            # close() ends the connections still open; the task then ends
            # as done, not as cancelled, which asyncio's stream server would
            # report with a traceback.
            pass
        finally:
            for w in (writer, up_writer):
                w.close()

    async def _pump(self, reader, writer, first_extra):
        queue = asyncio.Queue()

        async def send():
            while True:
                due, data = await queue.get()
                wait = due - self.loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()

        sender = asyncio.ensure_future(send())
        extra = first_extra
        try:
            while True:
                data = await reader.read(1 << 16)
                queue.put_nowait((self.loop.time() + self.one_way + extra, data))
                extra = 0
                if not data:
                    break
        except OSError:
            queue.put_nowait((0, b""))
        await sender

    def close(self):
        async def stop():
            self.server.close()
            tasks = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
            for t in tasks:
                t.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)
        asyncio.run_coroutine_threadsafe(stop(), self.loop).result(timeout=10)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(timeout=5)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def netem_namespace(one_way_ms: float):
    """A new network namespace whose loopback can delay chosen ports, or None
    when the kernel has no netem (or this is not root)."""
    name = f"vorn-latency-{os.getpid()}"
    if run(["ip", "netns", "add", name]).returncode != 0:
        return None
    steps = [
        ["ip", "link", "set", "lo", "up"],
        # Everything goes to band 1:1 but what the filters send to 1:3.
        ["tc", "qdisc", "add", "dev", "lo", "root", "handle", "1:", "prio", "bands", "3", "priomap",
         *["0"] * 16],
        ["tc", "qdisc", "add", "dev", "lo", "parent", "1:3", "handle", "30:", "netem", "delay",
         f"{one_way_ms}ms"],
    ]
    for step in steps:
        if run(["ip", "netns", "exec", name, *step]).returncode != 0:
            run(["ip", "netns", "del", name])
            return None
    return name


def delay_port(port: int | None):
    """Inside the namespace: delays the packets to and from `port` only (None: none)."""
    run(["tc", "filter", "del", "dev", "lo", "parent", "1:"])
    if port is None:
        return
    for match in ("dport", "sport"):
        subprocess.run(["tc", "filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "prio", "1",
                        "u32", "match", "ip", match, str(port), "0xffff", "flowid", "1:3"], check=True)


# --- the measurements ---------------------------------------------------------

def timed(cmd, cwd, env):
    start = time.perf_counter()
    proc = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0 or (cmd[0] != "curl" and not json.loads(proc.stdout).get("ok")):
        raise SystemExit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{proc.stdout[:500]}")
    return elapsed


def curl_cmd(ca, http, urls):
    cmd = ["curl", "-sf", "--cacert", ca, http, "-H", "Accept: application/json"]
    for url in urls:
        cmd += [url, "-o", "/dev/null"]
    return cmd


def measure(path, front, sim, proxy, vorn, work, env, runs, rtt):
    """One table row per command for the path ("HTTP/1.1 direct" or
    "HTTP/2 via nginx") whose clients connect to `front`."""
    rows = []
    http = "--http2" if proxy else "--http1.1"
    for name, args, waves in COMMANDS:
        cmd = [vorn, *args]
        # One run to see its requests and connections.
        sim.clear_requests()
        if proxy:
            proxy.clear_records()
        timed(cmd, work, env)
        seen = sim.requests
        if proxy:
            records = proxy.records(at_least=len(seen))
            requests, connections = len(records), len({r.connection for r in records})
            protocols = sorted({r.protocol for r in records})  # as nginx saw it
        else:
            requests, connections, protocols = len(seen), sim.connection_count(), ["HTTP/1.1"]
        urls = [f"https://{front}{r.path}" + (f"?{r.query}" if r.query else "") for r in seen]
        floor = curl_cmd(sim.ca_path, http, urls)
        mine, theirs, in_turn = [], [], []
        # The same command with its lookups of a stage sent one after
        # another: what sending them together earns.
        in_turn_env = {**env, "VORN_LOOKUPS_IN_TURN": "1"}
        batches = any(len(w) > 1 for w in waves)
        timed(floor, work, env)
        for _ in range(runs):
            mine.append(timed(cmd, work, env))
            theirs.append(timed(floor, work, env))
            if batches:
                in_turn.append(timed(cmd, work, in_turn_env))
        m, c = statistics.median(mine), statistics.median(theirs)
        wanted = sum(len(w) for w in waves)
        row = {"command": name, "path": path, "vorn_ms": m * 1000, "vorn_rtts": m / rtt,
               "requests": requests, "connections": connections, "protocols": protocols,
               "curl_ms": c * 1000, "curl_rtts": c / rtt, "min_rtts": HANDSHAKE_RTTS + len(waves),
               "requests_in_table": wanted}
        if batches:
            row["in_turn_ms"] = statistics.median(in_turn) * 1000
        rows.append(row)
        note = "" if requests == wanted else f"  (table has {wanted} requests)"
        print(f"{name:<22} {path:<17} vorn {row['vorn_ms']:7.1f} ms {row['vorn_rtts']:5.1f} RTT  "
              f"{requests} req {connections} conn  curl {row['curl_ms']:7.1f} ms {row['curl_rtts']:5.1f} RTT  "
              f"min {row['min_rtts']} RTT{note}", file=sys.stderr, flush=True)
    return rows


def bench(args, netem: bool):
    tmp = tempfile.mkdtemp(prefix="vorn-latency-")
    sim = proxy = None
    relays = []
    try:
        sim = ForgeSim(os.path.join(tmp, "sim"), strict=False)
        seed_demo(sim)
        proxy = forge_proxy.for_sim(tmp, sim)
        env = {"PATH": os.environ["PATH"], "HOME": tmp, "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
               "SSL_CERT_FILE": sim.ca_path}
        rtt = args.rtt_ms / 1000
        rows = []
        for path, target in (("HTTP/1.1 direct", sim), ("HTTP/2 via nginx", proxy)):
            if netem:
                delay_port(target.port)
                front = f"127.0.0.1:{target.port}"
            else:
                relay = Relay(target.port, rtt / 2)
                relays.append(relay)
                front = f"127.0.0.1:{relay.port}"
            work = os.path.join(tmp, "work-" + path.split()[0].replace("/", ""))
            os.makedirs(work)
            for git in (["init", "-q", "-b", "feature/login"], ["remote", "add", "origin",
                                                               f"https://{front}/demo/widgets.git"]):
                subprocess.run(["git", *git], cwd=work, check=True, capture_output=True)
            # The demo's CI of pull request 3 moves on with each look at its
            # status: these runs take it to its last stage, a failed run with logs.
            for _ in range(3):
                subprocess.run([args.vorn, "pr", "status", "3"], cwd=work, env=env, capture_output=True)
            rows += measure(path, front, sim, proxy if target is proxy else None, args.vorn, work, env,
                            args.runs, rtt)
        return rows
    finally:
        if netem:
            delay_port(None)
        for relay in relays:
            relay.close()
        if proxy:
            proxy.stop()
        if sim:
            sim.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def table(rows, rtt_ms, how):
    lines = [f"round trip {rtt_ms:g} ms ({how}); minimum = {HANDSHAKE_RTTS} handshake round trips + "
             "one per wave of dependent requests"]
    header = ("command", "path", "vorn spoke", "vorn", "RTTs", "requests", "conns", "curl same requests", "RTTs",
              "min RTTs")
    cells = [header] + [(r["command"], r["path"], ",".join(r["protocols"]), f"{r['vorn_ms']:.0f} ms",
                         f"{r['vorn_rtts']:.1f}", str(r["requests"]), str(r["connections"]), f"{r['curl_ms']:.0f} ms",
                         f"{r['curl_rtts']:.1f}", str(r["min_rtts"])) for r in rows]
    widths = [max(len(c[i]) for c in cells) for i in range(len(header))]
    for i, c in enumerate(cells):
        lines.append("  ".join(x.ljust(widths[j]) for j, x in enumerate(c)).rstrip())
        if i == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--vorn", default=os.path.join(ROOT, "build", "release", "vorn"))
    ap.add_argument("--rtt-ms", type=float, default=50.0)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--json", help="also write the rows to this file")
    ap.add_argument("--relay", action="store_true", help="use the user-space relay even where netem works")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)  # already in the namespace
    args = ap.parse_args()
    args.vorn = os.path.abspath(args.vorn)
    # A termination unwinds like a failure, through every clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    if args.inside:
        rows, how = bench(args, netem=True), "netem"
    else:
        namespace = None if args.relay else netem_namespace(args.rtt_ms / 2)
        if namespace is None:
            rows, how = bench(args, netem=False), "user-space relay"
        else:
            # The whole measurement runs inside the namespace; the namespace
            # goes away with this process's finally, whatever happened inside.
            try:
                out = tempfile.mktemp(suffix=".json")
                subprocess.run(["ip", "netns", "exec", namespace, sys.executable, os.path.abspath(__file__),
                                "--vorn", args.vorn, "--rtt-ms", str(args.rtt_ms), "--runs", str(args.runs),
                                "--inside", "--json", out], check=True, stdout=subprocess.DEVNULL)
                rows, how = json.load(open(out))["rows"], "netem"
                os.unlink(out)
            finally:
                run(["ip", "netns", "del", namespace])
    print(table(rows, args.rtt_ms, how))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"rtt_ms": args.rtt_ms, "delay": how, "rows": rows}, f, indent=1)


if __name__ == "__main__":
    main()
