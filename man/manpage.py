"""Writes the man pages of vorn and vorn-mcp from the program's own `vorn
schema` document, so that they cannot drift from the commands they describe.

    python3 man/manpage.py VORN VERSION OUTDIR     (VORN: the built program, run as `VORN schema`)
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


def synopsis(cmd):
    parts = ["vorn", *cmd["path"]]
    for a in cmd["args"]:
        parts.append(f"<{a['name']}>" if a["required"] else f"[{a['name']}]")
    for f in cmd["flags"]:
        value = "" if f["type"] == "bool" else f" <{f['type']}>"
        parts.append(f"[--{f['name']}{value}]")
    return " ".join(parts)


def command_section(cmd):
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
    facts.append("Needs a git working copy." if cmd["requires_repo_context"] else "Needs no git working copy.")
    if cmd.get("requires_auth") == "token_required":
        facts.append("Needs a stored token.")
    elif cmd.get("requires_auth") == "optional_token":
        facts.append("Sends the stored token when there is one.")
    out += [".PP", " ".join(facts)]
    out += [".PP", "Success document keys: " + ", ".join(roff(k) for k in cmd["output"]["success_fields"]) + "."]
    if cmd["agent_notes"]:
        out.append(".PP\nNotes for agents:")
        for note in cmd["agent_notes"]:
            out += [".IP \\(bu 2", roff(note)]
    out.append(".PP\nExamples:")
    for e in cmd["examples"]:
        out += [".IP", f".B {roff(e)}" if not e.startswith("printf") else roff(e)]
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


def vorn_page(schema, version):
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
message. \\fBvorn schema\\fR prints the same descriptions as this page, as JSON.
.SH EXIT STATUS
0 whenever a document was written, whether it reports success or failure;
1 for a usage error below the top level (an unknown flag, a flag without
its value) and when the document could not be written.
.SH COMMANDS
"""
    body = "\n".join(command_section(c) for c in schema["commands"])
    return head + body + COMMON_TAIL


def mcp_page(schema, version):
    tools = [c for c in schema["commands"] if c["path"] != ["auth", "token"]]
    items = "\n".join(f".TP\n.B {roff('_'.join(c['path']))}\n{roff(c['usage'])}; as \\fBvorn {roff(' '.join(c['path']))}\\fR."
                      for c in tools)
    return f""".TH VORN-MCP 1 "" "vorn {version}" "User Commands"
.SH NAME
vorn\\-mcp \\- vorn's commands as tools for Model Context Protocol hosts
.SH SYNOPSIS
.B vorn\\-mcp
[\\fB\\-\\-result\\-budget\\fR \\fIbytes\\fR]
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
.PP
A result larger than the budget (\\fB\\-\\-result\\-budget\\fR, 102400 bytes of
JSON by default, from 4096 to 4194304) comes as a view that fits, with a
\\fBresult_cut\\fR object naming what was left out and, in \\fBnext\\fR, the
arguments that fetch it: \\fBstart\\fR and \\fBcount\\fR page the lists of
\\fBissue_ls\\fR, \\fBpr_ls\\fR and \\fBissue_show\\fR; \\fBpr_logs\\fR sends its
digest and takes \\fBpart\\fR (digest, checks, messages, logs, log),
\\fBlog\\fR, \\fBstart\\fR and \\fBcount\\fR.
.PP
Calls run side by side, four at a time, and are answered in any order;
\\fBping\\fR is answered at once, \\fBnotifications/cancelled\\fR cancels a call,
and \\fBpr_wait\\fR reports each poll as progress when the call carries a
progress token and waits at most 50 seconds unless \\fBtimeout\\fR asks for
more. Calls that do not overlap share one connection per forge. At the end
of its input the server answers the calls it has received (a pending
\\fBpr_wait\\fR answers with what it has) and exits.
.PP
A host's configuration entry for it: a stdio server whose command is
\\fBvorn\\-mcp\\fR, started in the checkout (or given \\fBdirectory\\fR per call),
with \\fBHOME\\fR (or \\fBXDG_CONFIG_HOME\\fR) and, for a private CA,
\\fBSSL_CERT_FILE\\fR in its environment.
.SH TOOLS
{items}
{COMMON_TAIL.replace(".BR git (1)", ".BR vorn (1)")}"""


def main():
    vorn, version, outdir = sys.argv[1:4]
    schema = json.loads(subprocess.run([vorn, "schema"], check=True, capture_output=True).stdout)
    if not schema.get("ok"):
        raise SystemExit(f"vorn schema failed: {schema}")
    os.makedirs(outdir, exist_ok=True)
    for name, text in (("vorn.1", vorn_page(schema, version)), ("vorn-mcp.1", mcp_page(schema, version))):
        with open(os.path.join(outdir, name), "w", encoding="utf-8") as f:
            f.write(text.lstrip("\n"))


if __name__ == "__main__":
    main()
