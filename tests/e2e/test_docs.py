"""The docs held to the program: every command, flag and tool that README.md
and docs/AGENTS.md name exists (the commands and flags as `vorn schema` lists
them, the tools as vorn-mcp's tools/list does); the key lists of
docs/AGENTS.md are the records' (vorn_doc_keys, rendered by man/manpage.py);
the packages and scripts that docs/ARCHITECTURE.md lists are those of
scripts/; and every example command of docs/AGENTS.md succeeds against the
simulator, in a checkout of its own per block."""

import importlib.util
import json
import os
import re
import subprocess

from tests.e2e.support import ROOT, VORN, VornCase, updating_golden_files
from tests.forge_sim.forge_sim import seed

BUILD = os.path.dirname(os.path.abspath(VORN))
VORN_MCP = os.environ.get("VORN_MCP") or os.path.join(BUILD, "vorn-mcp")
DOC_KEYS = os.environ.get("VORN_DOC_KEYS") or os.path.join(BUILD, "vorn_doc_keys")
FORGE = os.path.join(ROOT, "tests", "e2e", "fixtures", "agents_forge.json")
TOKEN = "agent-token-2f7c"
KEYS_BEGIN = "<!-- keys: written by scripts/golden; do not edit -->\n"
KEYS_END = "<!-- end of keys -->\n"


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def run_json(*argv):
    return json.loads(subprocess.run(argv, check=True, capture_output=True).stdout)


def manpage():
    found = importlib.util.spec_from_file_location("manpage", os.path.join(ROOT, "man", "manpage.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def fenced_blocks(text):
    """The fenced code blocks of a Markdown text: (language, lines), indented
    blocks (inside a list item) included."""
    return [(lang, body.splitlines())
            for lang, body in re.findall(r"^ *```(\w*)\n(.*?)^ *```$", text, re.M | re.S)]


def code_spans(text):
    """The inline code spans outside the fenced blocks, white space folded."""
    prose = re.sub(r"^ *```.*?^ *```$", "", text, flags=re.M | re.S)
    return [" ".join(span.split()) for span in re.findall(r"`([^`]+)`", prose)]


class Program:
    """What the built programs offer: the commands and their flags, the
    top-level flags, vorn-mcp's flags and its tools with their arguments."""

    def __init__(self):
        schema = run_json(VORN, "schema")
        self.commands = {tuple(c["path"]): {f["name"] for f in c["flags"]} for c in schema["commands"]}
        self.groups = {path[0] for path in self.commands if len(path) > 1}
        # vorn-mcp's usage line, which it prints for a flag it does not take.
        usage = subprocess.run([VORN_MCP, "--help"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        line = next(line for line in (usage.stdout + usage.stderr).splitlines() if line.startswith("usage: vorn-mcp"))
        self.mcp_flags = set(re.findall(r"\[--([a-z-]+)", line))
        self.tools = {t["name"]: set(t["inputSchema"]["properties"]) for t in mcp_tools()}
        self.version_line = subprocess.run([VORN, "--version"], capture_output=True, text=True).stdout.strip()

    def is_top_flag(self, flag):
        """A flag of vorn itself, as `vorn --version` is: it prints the version line."""
        proc = subprocess.run([VORN, flag], capture_output=True, text=True)
        return proc.returncode == 0 and proc.stdout.startswith("vorn version ")

    def is_flag(self, flag):
        """A flag that some command, vorn-mcp or vorn itself takes (with its dashes)."""
        name = flag.lstrip("-")
        if flag.startswith("--") and any(name in flags for flags in self.commands.values()):
            return True
        return (flag.startswith("--") and name in self.mcp_flags) or self.is_top_flag(flag)


def mcp_tools():
    messages = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                 "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                            "clientInfo": {"name": "docs", "version": "1"}}},
                {"jsonrpc": "2.0", "method": "notifications/initialized"},
                {"jsonrpc": "2.0", "id": 2, "method": "tools/list"}]
    out = subprocess.run([VORN_MCP], input="".join(json.dumps(m) + "\n" for m in messages),
                         capture_output=True, text=True, timeout=30).stdout
    for line in out.splitlines():
        reply = json.loads(line)
        if reply.get("id") == 2:
            return reply["result"]["tools"]
    raise AssertionError(f"vorn-mcp answered no tools/list: {out}")


# A command line's words after `vorn`, up to the shell's next separator.
VORN_CALL = re.compile(r"(?:^|[\s|;&(])vorn((?:[ \t]+[^\s|;&#)]+)*)")
MCP_CALL = re.compile(r"(?:^|[\s|;&(])vorn-mcp((?:[ \t]+[^\s|;&#)]+)*)")
FLAG = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*)")
TOOL = re.compile(r"^(?:issue|pr|auth)_[a-z_]+$")
TOOL_CALL = re.compile(r'\{"name": "([^"]+)", "arguments": (\{[^{}]*\})\}')


def unknown_names(text, program):
    """Every name in a Markdown text that the programs do not have, each as
    "what: name" (a command, a flag of a command, a tool, a tool's argument)."""
    found = []

    def command(words, where):
        words = [w.strip("[]<>") for w in words]
        for n in range(len(words), 0, -1):
            path = tuple(words[:n])
            if path in program.commands:
                flags = [f for w in words[n:] for f in FLAG.findall(w) if f.startswith("--")]
                found.extend(f"flag of vorn {' '.join(path)}: {f}" for f in flags
                             if f[2:] not in program.commands[path])
                return
        if words and words[0].startswith("-"):
            found.extend(f"flag of vorn: {w}" for w in words[:1] if not program.is_top_flag(w))
        elif words:
            found.append(f"command{where}: vorn {' '.join(words)}")

    # A mention with a backslash-escaped "|" is a table cell's: its
    # alternatives are values, not shell separators.
    lines = [line for _, block in fenced_blocks(text) for line in block]
    spans = [span.replace("\\|", "/") for span in code_spans(text)]
    for piece in lines + spans:
        if piece.startswith("vorn version "):
            found.extend([f"version line: {piece}"] if piece != program.version_line else [])
            continue
        for m in VORN_CALL.finditer(piece):
            command(m.group(1).split(), "")
        for m in MCP_CALL.finditer(piece):
            found.extend(f"flag of vorn-mcp: {f}" for f in FLAG.findall(m.group(1))
                         if f[2:] not in program.mcp_flags)
        for name, arguments in TOOL_CALL.findall(piece):
            if name not in program.tools:
                found.append(f"tool: {name}")
                continue
            found.extend(f"argument of {name}: {a}" for a in json.loads(arguments) if a not in program.tools[name])
    for span in spans:
        words = span.split()
        if words[0] in program.groups and len(words) > 1:
            command(words, " without vorn")
        elif words[0].startswith("-") and FLAG.fullmatch(words[0]) and not program.is_flag(words[0]):
            found.append(f"flag: {words[0]}")
        elif TOOL.match(span) and span not in program.tools:
            found.append(f"tool: {span}")
    for lang, block in fenced_blocks(text):
        if lang == "json":
            found.extend(f"flag of vorn-mcp: --{f}" for f in re.findall(r'"--([a-z-]+)"', "\n".join(block))
                         if f not in program.mcp_flags)
    return found


class DocNamesTest(VornCase):
    @classmethod
    def setUpClass(cls):
        cls.program = Program()

    def test_the_readme_and_the_agents_guide_name_only_what_exists(self):
        for path in ("README.md", "docs/AGENTS.md"):
            with self.subTest(path):
                self.assertEqual(unknown_names(read(path), self.program), [])

    def test_the_check_finds_every_kind_of_name_that_does_not_exist(self):
        text = "\n".join([
            "Run `vorn pr wait --timeout 5m --interval 1s`, `pr status 9`, `--dry-run` and `-v`.",
            "It prints `vorn version 0.0.1`.",
            "| `vorn issue ls [--state open\\|closed] [--pages N]` | lists |",
            "Then `vorn pr frobnicate 9`, `issue delete 3`, `--no-such-flag`, `-x` and `pr_frobnicate`.",
            "```sh",
            "printf '%s' \"$T\" | vorn auth token --server forge.example.com   # stores it",
            "vorn-mcp --read-only --budget 4096",
            "```",
            "```json",
            '{"name": "pr_logs", "arguments": {"number": 3, "page": 2}}',
            '{"name": "pr_reviewz", "arguments": {}}',
            '{"args": ["--read-only", "--write-only"]}',
            "```",
        ])
        self.assertEqual(sorted(unknown_names(text, self.program)), sorted([
            "flag of vorn issue ls: --pages",
            "version line: vorn version 0.0.1",
            "command: vorn pr frobnicate 9",
            "command without vorn: vorn issue delete 3",
            "flag: --no-such-flag",
            "flag: -x",
            "tool: pr_frobnicate",
            "flag of vorn auth token: --server",
            "flag of vorn-mcp: --budget",
            "argument of pr_logs: page",
            "tool: pr_reviewz",
            "flag of vorn-mcp: --write-only",
        ]))


class DocKeysTest(VornCase):
    """docs/AGENTS.md's key lists are what man/manpage.py renders from the
    records; `scripts/golden` writes them anew."""

    def test_the_agents_guide_lists_the_keys_of_the_records(self):
        schema = run_json(VORN, "schema")
        expected = manpage().agents_keys(schema, run_json(DOC_KEYS))
        text = read("docs/AGENTS.md")
        begin, end = text.index(KEYS_BEGIN) + len(KEYS_BEGIN), text.index(KEYS_END)
        if updating_golden_files():
            with open(os.path.join(ROOT, "docs", "AGENTS.md"), "w", encoding="utf-8") as f:
                f.write(text[:begin] + expected + text[end:])
            return
        self.assertEqual(text[begin:end], expected, "run scripts/golden and review the diff")

    def test_every_command_that_sends_the_token_has_its_scope(self):
        schema = run_json(VORN, "schema")
        sending = {tuple(c["path"]) for c in schema["commands"] if c.get("requires_auth")}
        self.assertEqual(set(manpage().SCOPES), sending)


class ArchitectureTest(VornCase):
    def test_the_dependencies_are_those_install_deps_installs(self):
        script = read("scripts/install-deps")
        base = set(re.search(r"^packages=\((.*?)\)$", script, re.M | re.S).group(1).split())
        more = {p for group in re.findall(r"(?:packages|missing)\+=\(([^)]*)\)", script) for p in group.split()
                if re.fullmatch(r"[a-z0-9.+-]+", p)}
        section = read("docs/ARCHITECTURE.md").split("## Dependencies", 1)[1].split("\n| need |", 1)[0]
        listed = set(re.search(r"`apt-get install -y --no-install-recommends ([^`]*)`", section).group(1).split())
        self.assertEqual(listed, base)
        self.assertEqual({p for p in more if f"`{p}`" not in section}, set())

    def test_the_module_map_names_every_script(self):
        row = next(line for line in read("docs/ARCHITECTURE.md").splitlines() if line.startswith("| scripts/ |"))
        names = sorted(os.listdir(os.path.join(ROOT, "scripts")))
        self.assertEqual([n for n in names if not re.search(rf"(?<![\w.-]){re.escape(n)}(?![\w.-])", row)], [])


# The files the examples name, as an agent would have written them.
EXAMPLE_FILES = {
    "body.md": "The login time-out is now 60 s.\n",
    "answer.md": "Fixed by #9: the handler checks the write.\n",
    "comments.json": json.dumps([
        {"path": "internal/login/handler.go", "line": 7, "body": "Check this write's error."},
        {"path": "internal/login/handler.go", "line": 7, "side": "old", "body": "The sleep is gone: good."}]),
}


class AgentsExamplesTest(VornCase):
    """Each shell block of docs/AGENTS.md, line by line, against a forge of
    its own seeded from tests/e2e/fixtures/agents_forge.json, in a checkout
    of the branch of its pull request #8, with the token stored and in
    $FORGEJO_TOKEN: every line is a vorn command, and each succeeds."""

    def test_every_example_command_succeeds(self):
        blocks = [block for lang, block in fenced_blocks(read("docs/AGENTS.md")) if lang == "sh"]
        self.assertGreater(len(blocks), 5)
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(VORN), os.path.join(bin_dir, "vorn"))
        self.secrets.add(TOKEN)
        for n, block in enumerate(blocks):
            sim = self.start_sim(tokens={TOKEN: "agent"})
            self.sim = sim
            seed(sim, FORGE)
            work = self.forge_checkout(branch="feature/login", name=f"work{n}", sim=sim)
            for name, content in EXAMPLE_FILES.items():
                with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                    f.write(content)
            self.store_token(sim.server, TOKEN)
            env = self.env(PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                           FORGEJO_TOKEN=TOKEN)
            for line in (line.strip() for line in block):
                with self.subTest(line):
                    self.assertRegex(line, r"^(vorn |printf '%s' \"\$FORGEJO_TOKEN\" \| vorn )")
                    proc = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=work, env=env,
                                          capture_output=True, text=True, timeout=120)
                    self.assertEqual((proc.returncode, proc.stderr), (0, ""), proc.stdout)
                    self.assertNotIn(TOKEN, proc.stdout)
                    self.assertIs(json.loads(proc.stdout)["ok"], True, proc.stdout)
