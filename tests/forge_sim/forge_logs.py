"""Actions log archives as a Forgejo server serves them, built from data.

The run-logs download (GET .../actions/runs/{id}/logs) is a ZIP archive with
one entry per job, "{job name}-{job id}-attempt-{N}.log", whose lines read
"2024-05-01T10:00:00.1234567Z content". A job without a log gets a one-line
marker entry instead, the log's name plus ".MISSING" (or ".PARTIAL" beside a
log that is incomplete).

A scenario (a JSON file in scenarios/, or the same dict) describes a run:

    {
      "description": "free text",
      "run": {"title": "...", "status": "failure", "workflow_id": "ci.yml",
              "event": "pull_request", "duration": 95},      # seconds
      "started": "2024-05-01T10:00:00Z",   # first line of every job
      "line_interval": 0.0123456,          # seconds between two lines
      "jobs": [
        {"name": "test", "id": 42, "attempt": 1, "lines": ["...", "..."]},
        {"name": "deploy", "id": 44, "attempt": 1, "missing": "marker text"},
        {"name": "flaky", "id": 45, "attempt": 2, "lines": [...], "partial": "marker text"},
        {"name": "raw", "id": 46, "attempt": 1, "text": "bytes as they stand\\n"}
      ]
    }

"lines" become one timestamped line each; "text" is written unchanged (no
timestamps); a job may also set "started" and "entry" (the entry's name).

From the command line (for benchmarks; nothing large is stored in git):

    python3 -m tests.forge_sim.forge_logs scenario failed_go_run --out run.zip
    python3 -m tests.forge_sim.forge_logs log --mib 1 --out runner.log
    python3 -m tests.forge_sim.forge_logs archive --mib 50 --out big.zip [--deflate]
"""

import argparse
import io
import json
import os
import sys
import zipfile
from datetime import datetime, timezone

__all__ = ["load_scenario", "build_log_archive", "job_log_text", "scenario_path",
           "large_log_text", "write_large_log_archive", "log_entry_name"]

SCENARIO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios")
DEFAULT_STARTED = "2024-05-01T10:00:00Z"
DEFAULT_INTERVAL = 0.0123456
MIB = 1 << 20
_TICKS = 10_000_000  # the log's timestamps have 100 ns resolution


def scenario_path(name: str) -> str:
    """The file of a scenario given by name ("failed_go_run") or path."""
    if os.sep in name or name.endswith(".json"):
        return name
    return os.path.join(SCENARIO_DIR, name + ".json")


def load_scenario(scenario) -> dict:
    """A scenario dict from a name, a path or a dict (returned as it is)."""
    if isinstance(scenario, dict):
        return scenario
    with open(scenario_path(scenario), encoding="utf-8") as f:
        return json.load(f)


def log_entry_name(job: dict) -> str:
    return job.get("entry") or f"{job['name']}-{job['id']}-attempt-{job.get('attempt', 1)}.log"


def _ticks(text: str) -> int:
    """100 ns ticks since the epoch of a UTC time "YYYY-MM-DDTHH:MM:SS[.fraction]Z"."""
    whole, _, fraction = text.removesuffix("Z").partition(".")
    when = datetime.strptime(whole, "%Y-%m-%dT%H:%M:%S").replace(tzinfo=timezone.utc)
    return int(when.timestamp()) * _TICKS + int((fraction + "0000000")[:7])


def _stamp(ticks: int) -> str:
    seconds, fraction = divmod(ticks, _TICKS)
    day = datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
    return f"{day}.{fraction:07d}Z"


def _timestamped(lines, start_ticks: int, interval: float) -> str:
    step = max(1, round(interval * _TICKS))
    return "".join(f"{_stamp(start_ticks + i * step)} {line}\n" for i, line in enumerate(lines))


def job_log_text(job: dict, started: str = DEFAULT_STARTED, interval: float = DEFAULT_INTERVAL) -> str:
    """The text of a job's log entry: its "text", or its lines timestamped."""
    if "text" in job:
        return job["text"]
    return _timestamped(job.get("lines", []), _ticks(job.get("started", started)), interval)


class _Unseekable(io.RawIOBase):
    """Makes zipfile stream its entries with data descriptors, as a server
    that writes the archive straight into the reply does."""

    def __init__(self):
        self.buffer = bytearray()

    def writable(self) -> bool:
        return True

    def write(self, data) -> int:
        self.buffer += data
        return len(data)


def _entry_info(name: str, compression: int) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 10, 0, 0))
    info.compress_type = compression
    # A plain file from an MS-DOS host, without a Unix mode, as Go's zip
    # writer makes it (zipfile would put a Unix mode in a zero attribute).
    info.create_system = 0
    info.external_attr = 0x20
    return info


def build_log_archive(scenario) -> bytes:
    """The ZIP archive a Forgejo server would serve for the scenario's run."""
    scenario = load_scenario(scenario)
    started = scenario.get("started", DEFAULT_STARTED)
    interval = scenario.get("line_interval", DEFAULT_INTERVAL)
    out = _Unseekable()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for job in scenario["jobs"]:
            name = log_entry_name(job)
            if "missing" in job:
                z.writestr(_entry_info(name + ".MISSING", zipfile.ZIP_DEFLATED), job["missing"] + "\n")
                continue
            z.writestr(_entry_info(name, zipfile.ZIP_DEFLATED), job_log_text(job, started, interval))
            if "partial" in job:
                z.writestr(_entry_info(name + ".PARTIAL", zipfile.ZIP_DEFLATED), job["partial"] + "\n")
    return bytes(out.buffer)


# --- large logs for benchmarks -----------------------------------------------

def _block(round_no: int) -> list[str]:
    """One step of a long go test job: banner, command, output, a warning."""
    n = round_no
    return [
        f"⭐ Run Main go test -count=1 ./shard{n % 16}/...",
        "  🐳  docker exec cmd=[bash --noprofile --norc -e -o pipefail /var/run/act/workflow/3] user= workdir=",
        f"[command]/usr/bin/git -c protocol.version=2 fetch --no-tags --depth=1 origin {n * 2654435761 % 16**12:012x}",
        "::group::Downloading modules",
        f"go: downloading example.com/rocket/internal/shard{n % 16} v0.{n % 9}.{n % 7}",
        "::endgroup::",
        *[f"ok  \texample.com/rocket/internal/shard{n % 16}/pkg{k}\t0.{(n * 7 + k * 13) % 1000:03d}s"
          for k in range(12)],
        f"=== RUN   TestShard{n}Roundtrip",
        f"--- PASS: TestShard{n}Roundtrip (0.{n % 100:02d}s)",
        f"internal/shard{n % 16}/codec.go:{10 + n % 300}:{1 + n % 40}: warning: result of fmt.Sprintf call not used (govet)",
        f"  ✅  Success - Main go test -count=1 ./shard{n % 16}/...",
        "",
    ]


_FAILED_TAIL = [
    "⭐ Run Main go test ./...",
    "--- FAIL: TestLoginTimeout (0.00s)",
    "    login_test.go:42: got status 504, want 200",
    "FAIL",
    "FAIL\texample.com/rocket/internal/login\t0.015s",
    "FAIL",
    "Error: Process completed with exit code 1.",
    "  ❌  Failure - Main go test ./...",
    "exitcode '1': failure",
    "🏁  Job failed",
]


def large_log_text(size: int, started: str = DEFAULT_STARTED, interval: float = 0.0001) -> str:
    """At least `size` bytes of a realistic runner log (step banners, git
    commands, groups, go test output, lint warnings), ending in a failed go
    test and the job's result line. The same size gives the same text."""
    start, step = _ticks(started), max(1, round(interval * _TICKS))
    parts, total, i, round_no = [], 0, 0, 0
    tail_size = len(_timestamped(_FAILED_TAIL, start, interval))
    while total + tail_size < size:
        for line in _block(round_no):
            text = f"{_stamp(start + i * step)} {line}\n"
            parts.append(text)
            total += len(text.encode())
            i += 1
        round_no += 1
    parts.append(_timestamped(_FAILED_TAIL, start + i * step, interval))
    return "".join(parts)


def write_large_log_archive(path: str, archive_bytes: int = 50 * MIB, entry_bytes: int = 8 * MIB,
                            deflate: bool = False) -> int:
    """Writes to `path` a log archive of about `archive_bytes` bytes (not
    less) whose entries ("shard-{k}-{id}-attempt-1.log") hold up to
    `entry_bytes` of log text each, so that the first entry alone exceeds a
    1 MiB budget; the last entry is shorter when the size is reached sooner.
    Entries are stored by default, so the archive's size is the text's size;
    deflated text shrinks about tenfold and the archive needs that much
    more of it. Returns the archive's size."""
    text = large_log_text(entry_bytes).encode()
    compression = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    with zipfile.ZipFile(path, "w", compression, compresslevel=1 if deflate else None) as z:
        k, written, ratio = 0, 0, 1.0  # text bytes per archive byte
        while True:
            z.fp.flush()
            size = os.path.getsize(path)
            if k and size >= archive_bytes:
                break
            want = int((archive_bytes - size) * ratio) + 4096
            chunk = text if want >= len(text) else text[:text.rindex(b"\n", 0, want) + 1]
            z.writestr(_entry_info(f"shard-{k}-{1000 + k}-attempt-1.log", compression), chunk)
            z.fp.flush()
            written += len(chunk)
            ratio = written / max(1, os.path.getsize(path))
            k += 1
    return os.path.getsize(path)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description="Forgejo Actions log archives for tests and benchmarks.")
    sub = ap.add_subparsers(dest="what", required=True)
    s = sub.add_parser("scenario", help="the archive of a scenario")
    s.add_argument("name", help="scenario name (scenarios/NAME.json) or path")
    s.add_argument("--out", required=True)
    s = sub.add_parser("log", help="a large runner log (text)")
    s.add_argument("--mib", type=float, default=1.0)
    s.add_argument("--out", required=True)
    s = sub.add_parser("archive", help="a large log archive whose entries exceed 1 MiB")
    s.add_argument("--mib", type=float, default=50.0, help="size of the archive")
    s.add_argument("--entry-mib", type=float, default=8.0, help="log text per entry")
    s.add_argument("--deflate", action="store_true", help="compress the entries")
    s.add_argument("--out", required=True)
    args = ap.parse_args(argv)

    if args.what == "scenario":
        with open(args.out, "wb") as f:
            f.write(build_log_archive(args.name))
    elif args.what == "log":
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(large_log_text(int(args.mib * MIB)))
    else:
        write_large_log_archive(args.out, int(args.mib * MIB), int(args.entry_mib * MIB), args.deflate)
    return 0


if __name__ == "__main__":
    sys.exit(main())
