"""Writes the man pages of vorn and vorn-mcp from the program's own `vorn
schema` document and from the keys of its records (`vorn_doc_keys`), so that
they cannot drift from the commands they describe. The key lists of
docs/AGENTS.md are rendered here too (`agents_keys`), and a test holds that
file to them.

    python3 man/manpage.py VORN DOC_KEYS VERSION OUTDIR
        VORN: the built program, run as `VORN schema`; DOC_KEYS: the built
        vorn_doc_keys, which prints each command's document keys and notes
"""

import json
import os
import subprocess
import sys


def roff(text):
    """Text escaped for roff: backslashes, and a leading dot or quote."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


# The token scope each command that talks to the forge needs, in Forgejo's
# names: the API definition tags the issue endpoints "issue" and the pull
# request, commit status and Actions endpoints "repository", and a scope
# "write:" includes its "read:". A command that reaches the forge and has no
# entry here fails the docs test.
SCOPES = {
    ("issue", "ls"): "read:issue",
    ("issue", "show"): "read:issue",
    ("issue", "create"): "write:issue",
    ("issue", "comment"): "write:issue",
    ("pr", "comment"): "write:issue",
    ("pr", "ls"): "read:repository",
    ("pr", "status"): "read:repository",
    ("pr", "wait"): "read:repository",
    ("pr", "logs"): "read:repository",
    ("pr", "diff"): "read:repository",
    ("pr", "create"): "write:repository",
    ("pr", "merge"): "write:repository",
    ("pr", "close"): "write:repository",
    ("pr", "review"): "write:repository",
    ("pr", "reviews"): "read:repository",
}


def synopsis(cmd):
    parts = ["vorn", *cmd["path"]]
    for a in cmd["args"]:
        parts.append(f"<{a['name']}>" if a["required"] else f"[{a['name']}]")
    for f in cmd["flags"]:
        value = "" if f["type"] == "bool" else f" <{f['type']}>"
        parts.append(f"--{f['name']}{value}" if f["required"] else f"[--{f['name']}{value}]")
    return " ".join(parts)


def key_list(keys, quote):
    """A document's keys in order, each noted key followed by its note."""
    return ", ".join(quote(k["key"]) + (f" ({k['note']})" if k.get("note") else "") for k in keys)


WORKING_COPY = {
    "needed": "Needs a git working copy: the forge and the repository come from its origin remote.",
    "without_server": "Needs a git working copy only when no server argument is given.",
    "none": "Needs no git working copy.",
}


def agents_keys(schema, doc_keys):
    """The key lists of docs/AGENTS.md: a line per command with the token
    scope it needs and its success document's keys, noted where one may be
    left out."""
    by_path = {tuple(c["path"]): c for c in doc_keys["commands"]}
    lines = []
    for cmd in schema["commands"]:
        path = tuple(cmd["path"])
        scope = SCOPES.get(path, "no token") if cmd.get("requires_auth") else "no token"
        keys = key_list(by_path[path]["keys"], lambda k: f"`{k}`")
        lines.append(f"- `vorn {' '.join(path)}` ({scope}): {keys}.")
    dry = ", ".join(f"`{k}`" for k in doc_keys["dry_run_keys"])
    lines.append(f"- Every write under `--dry-run`: {dry}.")
    return "\n".join(lines) + "\n"


def command_section(cmd, keys):
    out = [f".SS {roff(' '.join(cmd['path']))}", roff(cmd["usage"]) + ".", ".PP",
           f".B {roff(synopsis(cmd))}"]
    if cmd["args"]:
        out.append(".PP\nArguments:")
        for a in cmd["args"]:
            need = "required" if a["required"] else "optional"
            out += [".TP", f".I {roff(a['name'])}", f"{roff(a['usage'])} ({need})."]
    if cmd["flags"]:
        out.append(".PP\nFlags:")
        for f in cmd["flags"]:
            head = f"\\fB\\-\\-{roff(f['name'])}\\fR"
            if f["type"] != "bool":
                head += f" \\fI{roff(f['type'])}\\fR"
            notes = []
            if f.get("default"):
                notes.append(f"default {roff(f['default'])}")
            if f["allowed_values"]:
                notes.append("one of " + ", ".join(roff(v) for v in f["allowed_values"]))
            if f["required"]:
                notes.append("required")
            if f.get("mutually_exclusive_group"):
                notes.append(f"not with the other flags of group {roff(f['mutually_exclusive_group'])}")
            body = roff(f["usage"]) + (" (" + "; ".join(notes) + ")" if notes else "") + "."
            out += [".TP", head, body]
    facts = [f"Side effects: {roff(cmd['side_effects'])}."]
    if cmd["dry_run"]:
        facts.append("Accepts \\-\\-dry\\-run, which prints the request instead of sending it.")
    facts.append(WORKING_COPY[keys["working_copy"]])
    scope = SCOPES.get(tuple(cmd["path"]))
    if cmd.get("requires_auth") == "token_required":
        facts.append(f"Needs a stored token with the scope {scope}.")
    elif cmd.get("requires_auth") == "optional_token":
        facts.append(f"Sends the stored token when there is one, which then needs the scope {scope}.")
    out += [".PP", " ".join(facts)]
    out += [".PP", "Keys of the success document, in order: " + roff(key_list(keys["keys"], str)) + "."]
    if cmd["dry_run"]:
        out += [".PP", "Under \\-\\-dry\\-run instead: " + roff(", ".join(keys["dry_run_keys"])) + "."]
    if cmd["agent_notes"]:
        out.append(".PP\nNotes for agents:")
        for note in cmd["agent_notes"]:
            out += [".IP \\(bu 2", roff(note)]
    out.append(".PP\nExamples:")
    for e in cmd["examples"]:
        # Inline bold, not .B, which would take the example's quotes for its own.
        out += [".IP", f"\\fB{roff(e)}\\fR" if not e.startswith("printf") else roff(e)]
    return "\n".join(out)


COMMON_TAIL = r"""
.SH FILES
.TP
.I $XDG_CONFIG_HOME/vorn/auth.json
The token store (else \fI~/.config/vorn/auth.json\fR): one API token per server,
mode 0600 in a directory of mode 0700, rewritten whole and atomically by
\fBvorn auth token\fR.
.SH ENVIRONMENT
.TP
.B XDG_CONFIG_HOME\fR, \fBHOME
Where the token store lives.
.TP
.B SSL_CERT_FILE\fR, \fBSSL_CERT_DIR
Certificate authorities that replace the system's for TLS verification.
.TP
.B HTTPS_PROXY\fR, \fBNO_PROXY
A proxy for the forge; loopback addresses never go through one.
.SH SEE ALSO
.BR git (1)
"""


CAVEATS = r"""
.SH CAVEATS
What vorn does not do, and what to do instead:
.IP \(bu 2
\fBissue ls\fR and \fBpr ls\fR read only the forge's first page (30 items on
Forgejo) unless \fB\-\-page\fR, \fB\-\-limit\fR or \fB\-\-all\fR (or, for
\fBissue ls\fR, \fB\-\-state\fR) is given, and then say nothing of the rest.
Give \fB\-\-all\fR (at most 1000 items; \fBtruncated\fR says when it stopped)
or page with \fB\-\-page\fR and read \fBhas_more\fR.
.IP \(bu 2
An interrupt or another signal ends a run at once, with no document: the
process is killed by the signal (a shell reports 128 plus its number). A
write may or may not have reached the forge: read its state back before
repeating it.
.IP \(bu 2
Every command ends after 10 minutes ("\fIcommand\fR took longer than 10m0s");
\fBpr wait\fR ends at its \fB\-\-timeout\fR instead. A request that receives
nothing for 120 seconds is given up ("stalled: ..."), and so is a reply whose
body brings less than 1 KiB in 30 seconds ("too slow: ..."). Nothing is
retried: one failed poll ends \fBpr wait\fR with \fB"ok": false\fR; run it
again.
.IP \(bu 2
An \fBssh://host:port\fR remote keeps its SSH port in the server, and the API
calls then go to that port, which cannot work. Give \fIorigin\fR an HTTPS
fetch URL and keep SSH for pushes
(\fBgit remote set\-url \-\-push origin ssh://...\fR). A token is stored under
the host and port it is given for (\fBvorn auth token host:3000\fR) and sent
only to that port; a host without a port is port 443.
.IP \(bu 2
\fBpr merge \-\-method manually\-merged\fR always fails: the forge wants the
merge commit's id, which vorn does not send. Mark such a pull request on the
forge's web page.
.IP \(bu 2
\fBpr status\fR, \fBpr wait\fR and \fBpr logs\fR without a number find the
pull request of the current branch; on a detached HEAD they fail with
"current git branch is empty; use \-\-head", though they have no
\fB\-\-head\fR: give them the pull request's number.
.IP \(bu 2
\fBci_log\fR says that the run's logs are not in the API's reply;
\fBvorn pr logs\fR reads them (Forgejo 16 and later).
.IP \(bu 2
The exit status is 0 whenever a document was written: read \fB"ok"\fR.
"""


def vorn_page(schema, doc_keys, version):
    by_path = {tuple(c["path"]): dict(c, dry_run_keys=doc_keys["dry_run_keys"]) for c in doc_keys["commands"]}
    head = f""".TH VORN 1 "" "vorn {version}" "User Commands"
.SH NAME
vorn \\- {roff(schema['usage'])}
.SH SYNOPSIS
.B vorn
.I command
[\\fIarguments\\fR] [\\fIflags\\fR]
.br
.B vorn \\-\\-version
.SH DESCRIPTION
\\fBvorn\\fR works inside a git checkout: it derives the forge server, the owner
and the repository from the URL of the \\fIorigin\\fR remote, and calls the
Forgejo REST API v1 over verified HTTPS with the token stored for the server.
.PP
Every run prints exactly one JSON document on standard output, failures
included; only \\fB\\-\\-version\\fR prints a line of text instead. A document
holds \\fB"ok"\\fR, true or false, and on failure \\fB"error"\\fR with the
message: vorn's own phrases in lower case, then what it quotes as it came (the
forge's reply, the TLS library's or git's text). \\fBvorn schema\\fR prints the
commands' descriptions as JSON; the key lists below are those of the
documents as printed.
.SH EXIT STATUS
0 whenever a document was written, whether it reports success or failure;
1 for a usage error below the top level (an unknown flag, a flag without
its value) and when the document could not be written.
.SH COMMANDS
"""
    body = "\n".join(command_section(c, by_path[tuple(c["path"])]) for c in schema["commands"])
    return head + body + CAVEATS + COMMON_TAIL


def mcp_page(schema, version):
    tools = [c for c in schema["commands"] if c["path"] != ["auth", "token"]]
    items = "\n".join(f".TP\n.B {roff('_'.join(c['path']))}\n{roff(c['usage'])}; as \\fBvorn {roff(' '.join(c['path']))}\\fR"
                      + ("." if c["side_effects"] == "none" else "; not offered under \\fB\\-\\-read\\-only\\fR.")
                      for c in tools)
    return f""".TH VORN-MCP 1 "" "vorn {version}" "User Commands"
.SH NAME
vorn\\-mcp \\- vorn's commands as tools for Model Context Protocol hosts
.SH SYNOPSIS
.B vorn\\-mcp
[\\fB\\-\\-read\\-only\\fR] [\\fB\\-\\-result\\-budget\\fR \\fIcharacters\\fR]
.SH DESCRIPTION
\\fBvorn\\-mcp\\fR speaks the Model Context Protocol (revision 2025\\-11\\-25, older
revisions negotiated) as newline\\-delimited JSON\\-RPC 2.0 on standard input and
output; diagnostics go to standard error. Each tool runs the vorn command of
the same name in process and returns the document that the command line
prints, as structured content and as one text block, failures included; a
document whose \\fB"ok"\\fR is false is a tool error. Every tool takes an
optional \\fBdirectory\\fR argument naming the git checkout to work in (by
default the server's working directory). A body is given as text: no tool
reads a file by its path. The token is read from vorn's token store:
\\fBvorn auth token\\fR has no tool, so a token never passes through an agent.
\\fB\\-\\-read\\-only\\fR offers only the tools that change nothing.
.PP
A result larger than the budget (\\fB\\-\\-result\\-budget\\fR, 40000 characters of
JSON by default, from 4096 to 4194304) comes as a view that fits, with a
\\fBresult_cut\\fR object naming what was left out and, in \\fBnext\\fR, the
arguments that fetch it: \\fBstart\\fR and \\fBcount\\fR page a tool's list;
\\fBpr_logs\\fR sends its digest and takes \\fBpart\\fR (digest, checks,
messages, logs, sections, log), \\fBlog\\fR, \\fBstart\\fR and \\fBcount\\fR.
.PP
Calls run side by side, four short calls at a time and each \\fBpr_wait\\fR on
a thread of its own, and are answered in any order; \\fBping\\fR is answered
at once, \\fBnotifications/cancelled\\fR cancels a call, and \\fBpr_wait\\fR
reports each poll as progress when the call carries a progress token and
waits at most 50 seconds unless \\fBtimeout\\fR asks for more. Calls that do
not overlap share one connection per forge. At the end of its input the
server answers the calls it has received (a pending \\fBpr_wait\\fR answers
with what it has) and exits.
.PP
A host's configuration entry for it: a stdio server whose command is
\\fBvorn\\-mcp\\fR, started in the checkout (or given \\fBdirectory\\fR per call),
with \\fBHOME\\fR (or \\fBXDG_CONFIG_HOME\\fR) and, for a private CA,
\\fBSSL_CERT_FILE\\fR in its environment.
.SH TOOLS
{items}
{COMMON_TAIL.replace(".BR git (1)", ".BR vorn (1)")}"""


def run_json(argv):
    doc = json.loads(subprocess.run(argv, check=True, capture_output=True).stdout)
    if doc.get("ok") is False:
        raise SystemExit(f"{' '.join(argv)} failed: {doc}")
    return doc


def main():
    vorn, doc_keys, version, outdir = sys.argv[1:5]
    schema = run_json([vorn, "schema"])
    keys = run_json([doc_keys])
    os.makedirs(outdir, exist_ok=True)
    for name, text in (("vorn.1", vorn_page(schema, keys, version)), ("vorn-mcp.1", mcp_page(schema, version))):
        with open(os.path.join(outdir, name), "w", encoding="utf-8") as f:
            f.write(text.lstrip("\n"))


if __name__ == "__main__":
    main()
