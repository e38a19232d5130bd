"""A pull request's diff in git's format, built from scenario data.

A pull request's files are a list of dicts, each one file the pull request
changes:

    {"path": "internal/login/handler.go", "old": "...", "new": "..."}   modified
    {"path": "docs/new.md", "new": "..."}                                 added (no "old")
    {"path": "docs/gone.md", "old": "..."}                                deleted (no "new")
    {"path": "b.go", "old_path": "a.go", "old": "...", "new": "..."}      renamed
    {"path": "logo.png", "binary": true, "new": "..."}                    "Binary files ... differ"

The text is what `git diff` writes for them (the server serves it as
`pulls/{index}.diff`): a "diff --git" header, the extended header lines
(new/deleted file mode, similarity and rename lines, index with the blobs'
real ids), "---"/"+++" names (quoted as git quotes them, a name with a blank
ended by a tab), and hunks with three lines of context, "\\ No newline at end
of file" where a text lacks its last line feed.
"""

import difflib
import hashlib
from dataclasses import dataclass, field

__all__ = ["FileDiff", "Hunk", "file_diff", "diff_text", "diff_hunk"]

CONTEXT = 3
MODE = "100644"
NO_NEWLINE = "\\ No newline at end of file\n"


@dataclass
class Hunk:
    old_start: int       # the first line of each side, counted from 1 (0 for an empty side)
    old_count: int
    new_start: int
    new_count: int
    lines: list[str]     # each with its " ", "-" or "+" and its line feed; markers included

    def header(self) -> str:
        return f"@@ -{_range(self.old_start, self.old_count)} +{_range(self.new_start, self.new_count)} @@\n"


@dataclass
class FileDiff:
    path: str
    old_path: str
    status: str          # added, deleted, modified, renamed
    binary: bool
    text: str            # the whole section of this file
    hunks: list[Hunk] = field(default_factory=list)

    @property
    def additions(self) -> int:
        return sum(1 for h in self.hunks for line in h.lines if line.startswith("+"))

    @property
    def deletions(self) -> int:
        return sum(1 for h in self.hunks for line in h.lines if line.startswith("-"))


def _range(start: int, count: int) -> str:
    return str(start) if count == 1 else f"{start},{count}"


def _lines(text: str) -> list[str]:
    """Lines as git counts them: split after each line feed only."""
    out, at = [], 0
    while at < len(text):
        end = text.find("\n", at)
        end = len(text) if end < 0 else end + 1
        out.append(text[at:end])
        at = end
    return out


def _emit(prefix: str, line: str) -> list[str]:
    return [prefix + line] if line.endswith("\n") else [prefix + line + "\n", NO_NEWLINE]


def _hunks(old: list[str], new: list[str]) -> list[Hunk]:
    if not old or not new:  # a whole file added or removed: one hunk, no matching needed
        lines = [x for line in old for x in _emit("-", line)] + [x for line in new for x in _emit("+", line)]
        return [Hunk(1 if old else 0, len(old), 1 if new else 0, len(new), lines)] if lines else []
    hunks = []
    matcher = difflib.SequenceMatcher(None, old, new, autojunk=False)
    for group in matcher.get_grouped_opcodes(CONTEXT):
        i1, i2, j1, j2 = group[0][1], group[-1][2], group[0][3], group[-1][4]
        lines = []
        for tag, a1, a2, b1, b2 in group:
            if tag == "equal":
                lines += [x for line in old[a1:a2] for x in _emit(" ", line)]
                continue
            lines += [x for line in old[a1:a2] for x in _emit("-", line)]
            lines += [x for line in new[b1:b2] for x in _emit("+", line)]
        hunks.append(Hunk(i1 + 1 if i2 > i1 else i1, i2 - i1, j1 + 1 if j2 > j1 else j1, j2 - j1, lines))
    return hunks


def _quote(name: str) -> str:
    """A name as git writes it: in double quotes with C escapes and octal
    bytes when it holds a control character, a quote, a backslash or a
    byte beyond ASCII (core.quotePath)."""
    data = name.encode()
    if all(0x20 <= b < 0x7F and b not in (0x22, 0x5C) for b in data):
        return name
    escapes = {0x07: "\\a", 0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0B: "\\v", 0x0C: "\\f", 0x0D: "\\r",
               0x22: '\\"', 0x5C: "\\\\"}
    out = "".join(escapes.get(b) or (chr(b) if 0x20 <= b < 0x7F else f"\\{b:03o}") for b in data)
    return f'"{out}"'


def _name(prefix: str, path: str) -> str:
    quoted = _quote(prefix + path)
    return quoted + ("\t" if " " in path and not quoted.startswith('"') else "")


def blob_id(text: str | None) -> str:
    """The id git gives the blob of this text; zeros for no file."""
    if text is None:
        return "0" * 40
    data = text.encode()
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def file_diff(change: dict) -> FileDiff | None:
    """One file's section of the diff; None for a file the change leaves as it was."""
    path = change["path"]
    old, new = change.get("old"), change.get("new")
    old_path = change.get("old_path") or path
    binary = bool(change.get("binary"))
    if old is None and new is None:
        raise ValueError(f"{path}: a changed file needs old or new contents")
    status = ("added" if old is None else "deleted" if new is None
              else "renamed" if old_path != path else "modified")
    if status == "modified" and old == new:
        return None
    a_path = path if status == "added" else old_path
    head = [f"diff --git {_quote('a/' + a_path)} {_quote('b/' + path)}\n"]
    if status == "added":
        head.append(f"new file mode {MODE}\n")
    elif status == "deleted":
        head.append(f"deleted file mode {MODE}\n")
    elif status == "renamed":
        similarity = 100 if old == new else int(difflib.SequenceMatcher(None, old, new).ratio() * 100)
        head += [f"similarity index {similarity}%\n", f"rename from {_quote(old_path)}\n",
                 f"rename to {_quote(path)}\n"]
    fd = FileDiff(path, old_path if status == "renamed" else "", status, binary, "")
    if old == new:  # a rename alone
        fd.text = "".join(head)
        return fd
    mode = f" {MODE}" if status in ("modified", "renamed") else ""
    head.append(f"index {blob_id(old)[:7]}..{blob_id(new)[:7]}{mode}\n")
    minus = "/dev/null" if old is None else _name("a/", a_path)
    plus = "/dev/null" if new is None else _name("b/", path)
    if binary:
        minus_b = "/dev/null" if old is None else _quote("a/" + a_path)
        plus_b = "/dev/null" if new is None else _quote("b/" + path)
        head.append(f"Binary files {minus_b} and {plus_b} differ\n")
    else:
        fd.hunks = _hunks(_lines(old or ""), _lines(new or ""))
        if fd.hunks:  # git leaves the names out for an empty file added or removed
            head += [f"--- {minus}\n", f"+++ {plus}\n"]
    fd.text = "".join(head) + "".join(h.header() + "".join(h.lines) for h in fd.hunks)
    return fd


def diff_text(files: list[FileDiff]) -> bytes:
    return "".join(f.text for f in files).encode()


def diff_hunk(files: list[FileDiff], path: str, line: int) -> str:
    """What the server keeps of the diff around a line comment: the header of
    the hunk that holds the line (a line of the new file when `line` > 0, of
    the old file when < 0) and its lines up to that one; "" when the diff
    has no such line."""
    side_new, wanted = line > 0, abs(line)
    for f in files:
        if f.path != path:
            continue
        for h in f.hunks:
            old_no, new_no = h.old_start, h.new_start
            kept = []
            for text in h.lines:
                kept.append(text)
                kind = text[0]
                if kind == "\\":
                    continue
                hit = (kind != "-" and side_new and new_no == wanted) or \
                      (kind != "+" and not side_new and old_no == wanted)
                if hit:
                    return h.header() + "".join(kept).rstrip("\n")
                if kind != "+":
                    old_no += 1
                if kind != "-":
                    new_no += 1
    return ""
