"""In-memory forge: repositories, issues, pull requests, commit statuses and
action runs, served under /api/v1 with the keys and shapes Forgejo uses.

`ForgeModel.handle()` takes one request and returns (status, headers, body).
The seeding methods (add_issue, add_pull, ...) return the same JSON objects
the API would return for the new record.
"""

import hashlib
import json
import re
import threading
import time
from dataclasses import dataclass, field
from datetime import datetime, timezone
from urllib.parse import parse_qs, unquote, urlencode

try:
    from . import forge_diff, forge_logs
except ImportError:  # run as a script
    import forge_diff
    import forge_logs

Reply = tuple[int, dict, bytes]

JSON_TYPE = "application/json;charset=utf-8"
MERGE_STYLES = ("merge", "rebase", "rebase-merge", "squash", "fast-forward-only")
# Worst first: the combined state of a commit is the worst of its contexts.
STATUS_ORDER = ("error", "failure", "warning", "pending", "success")
DEFAULT_PAGE_SIZE = 30
MAX_PAGE_SIZE = 50
UNSET_TIME = "1970-01-01T00:00:00Z"
# The run status words that end a run.
RUN_DONE = ("success", "failure", "cancelled", "skipped")
# Review states as the server names them; the submitted ones first.
REVIEW_STATES = ("APPROVED", "REQUEST_CHANGES", "COMMENT", "PENDING")


def time_text(epoch: float) -> str:
    return datetime.fromtimestamp(int(epoch), timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def now_text() -> str:
    return time_text(time.time())


def fake_sha(*parts) -> str:
    return hashlib.sha1("/".join(map(str, parts)).encode()).hexdigest()


def json_reply(status: int, obj, headers: dict | None = None) -> Reply:
    body = json.dumps(obj, separators=(",", ":")).encode()
    return status, {"Content-Type": JSON_TYPE, **(headers or {})}, body


class ApiError(Exception):
    """Raised inside a handler to answer with an error body."""

    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status
        self.message = message


def not_found() -> ApiError:
    return ApiError(404, "The target couldn't be found.")


# --- records ---------------------------------------------------------------

@dataclass
class Comment:
    id: int
    body: str
    user: str
    created: str


@dataclass
class ReviewComment:
    """A line comment of a review: `line` > 0 is a line of the new file,
    < 0 one of the old file."""
    id: int
    path: str
    line: int
    body: str
    user: str
    commit_sha: str
    diff_hunk: str
    created: str


@dataclass
class Review:
    id: int
    user: str
    state: str
    body: str
    commit_sha: str
    official: bool
    comment_id: int        # the review's own entry in the pull request's timeline
    submitted: str
    dismissed: bool = False
    comments: list[ReviewComment] = field(default_factory=list)


@dataclass
class PullInfo:
    id: int
    head: str
    head_sha: str
    base: str
    base_sha: str
    mergeable: bool
    merged: bool = False
    merged_at: str | None = None
    merged_by: str | None = None
    merge_commit_sha: str | None = None
    files: list | None = None   # forge_diff.FileDiff of each changed file; None: no diff data
    reviews: list[Review] = field(default_factory=list)


@dataclass
class Item:
    """An issue, or the issue half of a pull request (they share numbers)."""
    id: int
    number: int
    title: str
    body: str
    user: str
    state: str
    created: str
    updated: str
    closed: str | None = None
    comments: list[Comment] = field(default_factory=list)
    pull: PullInfo | None = None


@dataclass
class Run:
    id: int
    index: int
    title: str
    status: str
    head_sha: str
    ref: str
    event: str
    workflow_id: str
    user: str
    created: float    # epoch seconds; 0 is unset
    started: float
    stopped: float
    updated: float

    def duration_ns(self) -> int:
        """The server's duration: stop (or now, while running) minus start."""
        if not self.started:
            return 0
        end = self.stopped if self.status in RUN_DONE else time.time()
        return max(0, round((end - self.started) * 1e9))


@dataclass
class CIScript:
    """CI states of one commit that advance on each GET of its combined status."""
    sha: str
    stages: list
    ref: str
    event: str
    pull: int | None = None
    hits: int = 0                                      # combined-status GETs so far
    run_ids: list[int] = field(default_factory=list)   # runs the script made, by position

    @property
    def stage(self) -> int:
        """Index of the stage in force (-1 before the first GET)."""
        return min(self.hits, len(self.stages)) - 1


@dataclass
class Repo:
    id: int
    owner: str
    name: str
    default_branch: str
    created: str
    items: dict[int, Item] = field(default_factory=dict)
    branches: dict[str, str] = field(default_factory=dict)
    statuses: dict[str, list[dict]] = field(default_factory=dict)
    runs: dict[int, Run] = field(default_factory=dict)
    logs: dict[int, bytes] = field(default_factory=dict)
    ci_scripts: dict[str, CIScript] = field(default_factory=dict)
    next_index: int = 1

    @property
    def full_name(self) -> str:
        return f"{self.owner}/{self.name}"


def _pretty_ref(ref: str) -> str:
    """The run's short ref: the number of a pull ref, the branch or tag name."""
    m = re.fullmatch(r"refs/pull/([^/]+)/head", ref)
    if m:
        return m.group(1)
    for prefix in ("refs/heads/", "refs/tags/"):
        if ref.startswith(prefix):
            return ref[len(prefix):]
    return ref


def _form_int(text: str | None) -> int:
    """A query integer as the server reads it: 0 when absent or unreadable."""
    return int(text) if text and re.fullmatch(r"[+-]?[0-9]+", text) else 0


def _rank(state: str) -> int:
    """Position of a commit state from worst (0) to best; unknown words rank worst."""
    return STATUS_ORDER.index(state) if state in STATUS_ORDER else 0


# --- the model -------------------------------------------------------------

class ForgeModel:
    def __init__(self, base_url: str = "http://127.0.0.1", default_user: str = "alice"):
        self.base_url = base_url
        self.default_user = default_user  # author of API writes made without a known token
        self.lock = threading.RLock()
        self._repos: dict[tuple[str, str], Repo] = {}
        self._users: dict[str, tuple[int, str]] = {}
        self._ids: dict[str, int] = {}
        self._routes = [(m, re.compile(p), h) for m, p, h in self._route_table()]

    def _next_id(self, kind: str) -> int:
        self._ids[kind] = self._ids.get(kind, 0) + 1
        return self._ids[kind]

    @property
    def api(self) -> str:
        return self.base_url + "/api/v1"

    # --- seeding ---

    def add_repo(self, owner: str, repo: str, default_branch: str = "main") -> dict:
        with self.lock:
            r = self._repos.get((owner, repo))
            if r is None:
                self._user(owner)
                r = Repo(self._next_id("repo"), owner, repo, default_branch, now_text())
                r.branches[default_branch] = fake_sha(owner, repo, default_branch, 0)
                self._repos[(owner, repo)] = r
            return self._repo_json(r)

    def add_issue(self, owner, repo, title, body="", user="alice", comments=(), state="open") -> dict:
        with self.lock:
            r = self._ensure_repo(owner, repo)
            item = self._new_item(r, title, body, user)
            for c in comments:
                c = {"body": c} if isinstance(c, str) else c
                self._new_comment(item, c["body"], c.get("user", user))
            if state == "closed":
                item.state, item.closed = "closed", item.updated
            return self._issue_json(r, item)

    def add_comment(self, owner, repo, number, body, user="alice") -> dict:
        with self.lock:
            r = self._ensure_repo(owner, repo)
            item = r.items[number]
            return self._comment_json(r, item, self._new_comment(item, body, user))

    def add_pull(self, owner, repo, head, base="main", title=None, body="", user="alice",
                 mergeable=True, state="open", head_sha=None, files=None) -> dict:
        with self.lock:
            r = self._ensure_repo(owner, repo)
            item = self._create_pull(r, head, base, title or f"Merge {head} into {base}",
                                     body, user, mergeable, head_sha)
            if files is not None:
                self.set_pull_files(owner, repo, item.number, files)
            if state == "merged":
                self._merge(r, item, user)
            elif state == "closed":
                item.state, item.closed = "closed", item.updated
            return self._pull_json(r, item)

    def set_pull_files(self, owner, repo, number, files) -> None:
        """The files a pull request changes (forge_diff's scenario format),
        which its diff, its counts and its reviews' line comments follow."""
        diffs = [forge_diff.file_diff(f) for f in files]
        with self.lock:
            item = self._item(self._ensure_repo(owner, repo), str(number), pull=True)
            item.pull.files = [d for d in diffs if d is not None]

    def add_review(self, owner, repo, number, state="COMMENT", body="", user="bob",
                   comments=(), commit_id=None) -> dict:
        """A submitted review of pull request `number`, about its head commit
        unless `commit_id` names another. Each comment has path, line, body,
        and optionally side ("new", the default, or "old")."""
        with self.lock:
            r = self._ensure_repo(owner, repo)
            item = self._item(r, str(number), pull=True)
            lines = [(c["path"], c["line"] if c.get("side", "new") == "new" else -c["line"], c["body"])
                     for c in comments]
            review = self._new_review(item, state, body, user, commit_id or item.pull.head_sha, lines)
            return self._review_json(r, item, review)

    def set_commit_statuses(self, owner, repo, sha, statuses) -> dict:
        """Replaces the statuses of a commit. Each entry has context, status
        (or state), description, target_url and optionally creator. Returns
        the combined status."""
        with self.lock:
            r = self._ensure_repo(owner, repo)
            r.statuses[sha] = []
            for s in statuses:
                self._new_status(r, sha, s)
            return self._combined_json(r, sha)

    def add_commit_status(self, owner, repo, sha, context="default", status="pending",
                          description="", target_url="", creator=None) -> dict:
        """Posts one more status on a commit (the latest of each context
        counts). Returns the new status as the API shows it."""
        with self.lock:
            r = self._ensure_repo(owner, repo)
            record = self._new_status(r, sha, {"context": context, "status": status,
                                               "description": description,
                                               "target_url": target_url, "creator": creator})
            return self._status_json(r, sha, record)

    def add_action_run(self, owner, repo, head_sha, ref="refs/heads/main", status="success",
                       conclusion=None, title="CI", workflow_id="ci.yml", event="push",
                       user="alice", duration=42) -> dict:
        """Adds a run. Forgejo keeps one `status` per run (success, failure,
        cancelled, skipped, running, waiting, blocked, unknown); a GitHub-style
        status="completed" takes its value from `conclusion`. A finished run
        lasted `duration` seconds; a running one has run that long so far;
        a waiting or blocked one has not started (no "duration" key)."""
        if status == "completed":
            status = conclusion or "success"
        with self.lock:
            r = self._ensure_repo(owner, repo)
            now = time.time()
            began = now - (duration or 0)
            started = 0 if status in ("waiting", "blocked", "unknown") else began
            run = Run(id=self._next_id("run"), index=len(r.runs) + 1, title=title, status=status,
                      head_sha=head_sha, ref=ref if ref.startswith("refs/") else "refs/heads/" + ref,
                      event=event, workflow_id=workflow_id, user=user, created=began,
                      started=started, stopped=now if status in RUN_DONE else 0, updated=now)
            r.runs[run.id] = run
            return self._run_json(r, run)

    def add_pull_run(self, owner, repo, number, status="success", **kwargs) -> dict:
        """Adds a run of pull request `number`'s head commit, as a
        pull_request event makes it: ref "refs/pull/{number}/head"."""
        with self.lock:
            r = self._ensure_repo(owner, repo)
            item = self._item(r, str(number), pull=True)
            kwargs.setdefault("event", "pull_request")
            kwargs.setdefault("title", item.title)
            return self.add_action_run(owner, repo, item.pull.head_sha,
                                       f"refs/pull/{number}/head", status, **kwargs)

    def update_action_run(self, owner, repo, run_id, status=None, duration=None, **fields) -> dict:
        """Moves a run to another status (start and stop times follow) and
        sets other fields (title, workflow_id, event, ...)."""
        with self.lock:
            r = self._ensure_repo(owner, repo)
            run = r.runs[run_id]
            now = time.time()
            if status is not None and status != run.status:
                if status in ("waiting", "blocked"):
                    run.started = run.stopped = 0
                elif not run.started:
                    run.started = now
                run.stopped = now if status in RUN_DONE else 0
                run.status = status
            if duration is not None and run.started:
                run.started = (run.stopped or now) - duration
            for key, value in fields.items():
                setattr(run, key, value)
            run.updated = now
            return self._run_json(r, run)

    def set_run_logs(self, owner, repo, run_id, logs) -> None:
        """The log archive of a run: the ZIP's bytes, or a scenario (a name
        of scenarios/, a path, or a dict) that forge_logs builds it from."""
        data = logs if isinstance(logs, (bytes, bytearray)) else forge_logs.build_log_archive(logs)
        with self.lock:
            self._ensure_repo(owner, repo).logs[run_id] = bytes(data)

    def add_scenario_run(self, owner, repo, scenario, number=None, head_sha=None,
                         ref="refs/heads/main", **kwargs) -> dict:
        """Adds the run of a log scenario with its log archive: for pull
        request `number` (its head commit and pull ref), or for a commit.
        The scenario's "run" fields (title, status, ...) are the defaults."""
        scenario = forge_logs.load_scenario(scenario)
        kwargs = {**scenario.get("run", {}), **kwargs}
        with self.lock:
            if number is not None:
                run = self.add_pull_run(owner, repo, number, **kwargs)
            else:
                run = self.add_action_run(owner, repo, head_sha, ref, **kwargs)
            self.set_run_logs(owner, repo, run["id"], scenario)
            return run

    def update_pull(self, owner, repo, number, state=None, mergeable=None, head_sha=None,
                    title=None, user=None) -> dict:
        """Changes a pull request as activity on the forge would: state
        "open", "closed" or "merged", mergeability, a new head commit."""
        with self.lock:
            r = self._ensure_repo(owner, repo)
            item = self._item(r, str(number), pull=True)
            if mergeable is not None:
                item.pull.mergeable = mergeable
            if head_sha is not None:
                item.pull.head_sha = r.branches[item.pull.head] = head_sha
            if title is not None:
                item.title = title
            item.updated = now_text()
            if state == "merged" and not item.pull.merged:
                self._merge(r, item, user or item.user)
            elif state in ("open", "closed"):
                item.state, item.closed = state, (item.updated if state == "closed" else None)
            return self._pull_json(r, item)

    def script_ci(self, owner, repo, stages, number=None, sha=None, ref=None) -> CIScript:
        """Scripts the CI of pull request `number`'s head commit (or of commit
        `sha`): the first GET of its combined status applies stages[0], the
        next stages[1], and so on; the last stage stays. A stage is a dict:

          "statuses"  the commit's statuses from now on (as set_commit_statuses)
          "run"       one wanted run, or None for no run; "runs": a list of them.
                      Runs are matched by position: the first wanted run updates the
                      script's first run, or creates it. A wanted run holds "status"
                      and optionally "logs" (bytes or a scenario), "duration",
                      "title", "workflow_id", "event".
          "pull"      changes to the pull request (update_pull's arguments,
                      such as {"state": "closed"}), made when the stage is
                      reached: the next poll's pull request lookups see them.

        Keys left out keep the previous stage's state. Runs of a pull request
        carry its ref "refs/pull/{number}/head"."""
        with self.lock:
            r = self._ensure_repo(owner, repo)
            event = "push"
            if number is not None:
                item = self._item(r, str(number), pull=True)
                sha, ref, event = item.pull.head_sha, f"refs/pull/{number}/head", "pull_request"
            if not sha:
                raise ValueError("script_ci needs a pull request number or a commit sha")
            script = CIScript(sha, list(stages), ref or f"refs/heads/{r.default_branch}", event, number)
            r.ci_scripts[sha] = script
            return script

    # --- internal record helpers ---

    def _ensure_repo(self, owner, repo) -> Repo:
        self.add_repo(owner, repo)
        return self._repos[(owner, repo)]

    def _user(self, login: str) -> tuple[int, str]:
        if login not in self._users:
            self._users[login] = (self._next_id("user"), now_text())
        return self._users[login]

    def _new_item(self, r: Repo, title, body, user) -> Item:
        self._user(user)
        t = now_text()
        item = Item(self._next_id("issue"), r.next_index, title, body or "", user, "open", t, t)
        r.items[item.number] = item
        r.next_index += 1
        return item

    def _new_comment(self, item: Item, body, user) -> Comment:
        self._user(user)
        c = Comment(self._next_id("comment"), body, user, now_text())
        item.comments.append(c)
        item.updated = c.created
        return c

    def _new_review(self, item: Item, state, body, user, commit_sha, lines) -> Review:
        """A review with its line comments (path, line, body): `line` > 0 on
        the new side of the diff, < 0 on the old one."""
        self._user(user)
        t = now_text()
        review = Review(self._next_id("review"), user, state, body or "", commit_sha,
                        state in ("APPROVED", "REQUEST_CHANGES"), self._next_id("comment"), t)
        for path, line, text in lines:
            hunk = forge_diff.diff_hunk(item.pull.files or [], path, line)
            review.comments.append(ReviewComment(self._next_id("comment"), path, line, text, user,
                                                 commit_sha, hunk, t))
        item.pull.reviews.append(review)
        item.updated = t
        return review

    def _create_pull(self, r: Repo, head, base, title, body, user, mergeable, head_sha) -> Item:
        item = self._new_item(r, title, body, user)
        head_sha = head_sha or r.branches.get(head) or fake_sha(r.full_name, head, item.number)
        r.branches[head] = head_sha
        base_sha = r.branches.setdefault(base, fake_sha(r.full_name, base, 0))
        item.pull = PullInfo(self._next_id("pull"), head, head_sha, base, base_sha, mergeable)
        return item

    def _merge(self, r: Repo, item: Item, user: str, commit_sha: str | None = None) -> None:
        p, t = item.pull, now_text()
        p.merged, p.merged_at, p.merged_by = True, t, user
        p.merge_commit_sha = commit_sha or fake_sha(r.full_name, "merge", item.number)
        r.branches[p.base] = p.merge_commit_sha
        item.state, item.closed, item.updated = "closed", t, t

    def _open_pull_for(self, r: Repo, head, base) -> Item | None:
        for it in r.items.values():
            if it.pull and it.state == "open" and it.pull.head == head and it.pull.base == base:
                return it
        return None

    def _new_status(self, r: Repo, sha: str, s: dict) -> dict:
        history = r.statuses.setdefault(sha, [])
        record = {
            "index": len(history) + 1,  # the API's "id" of a status counts per commit
            "context": s.get("context") or "default",
            "status": s.get("status", s.get("state", "pending")),
            "description": s.get("description", ""),
            "target_url": s.get("target_url", ""),
            "creator": s.get("creator") or r.owner,
            "created": now_text(),
        }
        history.append(record)
        return record

    def _advance_ci(self, r: Repo, sha: str) -> None:
        script = r.ci_scripts.get(sha)
        if script is None or not script.stages:
            return
        script.hits += 1
        if script.hits > len(script.stages):
            return  # the last stage stays as it is
        stage = script.stages[script.hits - 1]
        if "statuses" in stage:
            r.statuses[sha] = []
            for s in stage["statuses"]:
                self._new_status(r, sha, s)
        wanted_runs = stage.get("runs")
        if wanted_runs is None and "run" in stage:
            wanted_runs = [] if stage["run"] is None else [stage["run"]]
        if wanted_runs is not None:
            self._script_runs(r, script, wanted_runs)
        if "pull" in stage and script.pull is not None:
            self.update_pull(r.owner, r.name, script.pull, **stage["pull"])

    def _script_runs(self, r: Repo, script: CIScript, wanted_runs: list) -> None:
        for run_id in script.run_ids[len(wanted_runs):]:
            r.runs.pop(run_id, None)
            r.logs.pop(run_id, None)
        del script.run_ids[len(wanted_runs):]
        for position, wanted in enumerate(wanted_runs):
            wanted = dict(wanted)
            logs = wanted.pop("logs", None)
            if position < len(script.run_ids):
                run_id = script.run_ids[position]
                self.update_action_run(r.owner, r.name, run_id, **wanted)
            else:
                wanted.setdefault("event", script.event)
                if script.pull is not None:
                    wanted.setdefault("title", r.items[script.pull].title)
                run_id = self.add_action_run(r.owner, r.name, script.sha, script.ref, **wanted)["id"]
                script.run_ids.append(run_id)
            if logs is not None:
                self.set_run_logs(r.owner, r.name, run_id, logs)

    # --- JSON shapes ---

    def _user_json(self, login: str) -> dict:
        uid, created = self._user(login)
        return {
            "id": uid, "login": login, "login_name": "", "source_id": 0,
            "full_name": login.capitalize(), "email": f"{login}@noreply.localhost",
            "avatar_url": f"{self.base_url}/avatars/{fake_sha(login)[:32]}",
            "html_url": f"{self.base_url}/{login}", "language": "", "is_admin": False,
            "last_login": UNSET_TIME, "created": created, "restricted": False,
            "active": True, "prohibit_login": False, "location": "", "pronouns": "",
            "website": "", "description": "", "visibility": "public",
            "followers_count": 0, "following_count": 0, "starred_repos_count": 0,
        }

    def _repo_json(self, r: Repo) -> dict:
        html = f"{self.base_url}/{r.full_name}"
        open_items = [it for it in r.items.values() if it.state == "open"]
        return {
            "id": r.id, "owner": self._user_json(r.owner), "name": r.name,
            "full_name": r.full_name, "description": "", "empty": False, "private": False,
            "fork": False, "template": False, "parent": None, "mirror": False, "size": 0,
            "language": "", "languages_url": f"{self.api}/repos/{r.full_name}/languages",
            "html_url": html, "url": f"{self.api}/repos/{r.full_name}", "link": "",
            "ssh_url": f"git@127.0.0.1:{r.full_name}.git", "clone_url": html + ".git",
            "original_url": "", "website": "", "stars_count": 0, "forks_count": 0,
            "watchers_count": 1,
            "open_issues_count": sum(1 for it in open_items if not it.pull),
            "open_pr_counter": sum(1 for it in open_items if it.pull),
            "release_counter": 0, "default_branch": r.default_branch, "archived": False,
            "created_at": r.created, "updated_at": r.created, "archived_at": UNSET_TIME,
            "permissions": {"admin": True, "push": True, "pull": True},
            "has_issues": True, "has_wiki": False, "has_pull_requests": True,
            "has_projects": False, "has_releases": True, "has_packages": False,
            "has_actions": True, "ignore_whitespace_conflicts": False,
            "allow_merge_commits": True, "allow_rebase": True, "allow_rebase_explicit": True,
            "allow_squash_merge": True, "allow_fast_forward_only_merge": True,
            "allow_rebase_update": True, "default_delete_branch_after_merge": False,
            "default_merge_style": "merge", "default_allow_maintainer_edit": False,
            "avatar_url": "", "internal": False, "mirror_interval": "",
            "object_format_name": "sha1", "topics": [], "mirror_updated": UNSET_TIME,
            "repo_transfer": None, "default_update_style": "merge",
            "globally_editable_wiki": False, "has_wiki_contents": False,
            "wiki_branch": r.default_branch, "wiki_clone_url": html + ".wiki.git",
            "wiki_ssh_url": f"git@127.0.0.1:{r.full_name}.wiki.git",
            "external_tracker": None, "external_wiki": None,
            "internal_tracker": {"enable_time_tracker": True,
                                 "allow_only_contributors_to_track_time": True,
                                 "enable_issue_dependencies": True},
        }

    def _repo_meta(self, r: Repo) -> dict:
        return {"id": r.id, "name": r.name, "owner": r.owner, "full_name": r.full_name}

    def _item_html(self, r: Repo, item: Item) -> str:
        kind = "pulls" if item.pull else "issues"
        return f"{self.base_url}/{r.full_name}/{kind}/{item.number}"

    def _issue_json(self, r: Repo, item: Item) -> dict:
        p = item.pull
        return {
            "id": item.id, "url": f"{self.api}/repos/{r.full_name}/issues/{item.number}",
            "html_url": self._item_html(r, item), "number": item.number,
            "user": self._user_json(item.user), "original_author": "",
            "original_author_id": 0, "title": item.title, "body": item.body, "ref": "",
            "assets": [], "labels": [], "milestone": None, "assignee": None,
            "assignees": None, "state": item.state, "is_locked": False,
            "comments": len(item.comments), "created_at": item.created,
            "updated_at": item.updated, "closed_at": item.closed, "due_date": None,
            "pin_order": 0,
            "pull_request": None if p is None else {
                "merged": p.merged, "merged_at": p.merged_at, "draft": False,
                "html_url": self._item_html(r, item)},
            "repository": self._repo_meta(r),
        }

    def _branch_json(self, r: Repo, ref: str, sha: str) -> dict:
        return {"label": ref, "ref": ref, "sha": sha, "repo_id": r.id, "repo": self._repo_json(r)}

    def _pull_json(self, r: Repo, item: Item) -> dict:
        p = item.pull
        html = self._item_html(r, item)
        return {
            "id": p.id, "url": f"{self.api}/repos/{r.full_name}/pulls/{item.number}",
            "number": item.number, "user": self._user_json(item.user), "title": item.title,
            "body": item.body, "labels": [], "milestone": None, "assignee": None,
            "assignees": None, "requested_reviewers": None, "requested_reviewers_teams": None,
            "state": item.state, "draft": False, "is_locked": False,
            "comments": len(item.comments),
            "review_comments": sum(len(rv.comments) for rv in p.reviews),
            "additions": 3 if p.files is None else sum(f.additions for f in p.files),
            "deletions": 1 if p.files is None else sum(f.deletions for f in p.files),
            "changed_files": 1 if p.files is None else len(p.files), "html_url": html,
            "diff_url": html + ".diff", "patch_url": html + ".patch",
            "mergeable": p.mergeable, "merged": p.merged, "merged_at": p.merged_at,
            "merge_commit_sha": p.merge_commit_sha,
            "merged_by": self._user_json(p.merged_by) if p.merged_by else None,
            "allow_maintainer_edit": False,
            "base": self._branch_json(r, p.base, p.base_sha),
            "head": self._branch_json(r, p.head, p.head_sha),
            "merge_base": p.base_sha, "due_date": None, "created_at": item.created,
            "updated_at": item.updated, "closed_at": item.closed, "pin_order": 0, "flow": 0,
        }

    def _comment_json(self, r: Repo, item: Item, c: Comment) -> dict:
        html = self._item_html(r, item)
        return {
            "id": c.id, "html_url": f"{html}#issuecomment-{c.id}",
            "pull_request_url": html if item.pull else "",
            "issue_url": "" if item.pull else html,
            "user": self._user_json(c.user), "original_author": "", "original_author_id": 0,
            "body": c.body, "assets": [], "created_at": c.created, "updated_at": c.created,
        }

    def _review_json(self, r: Repo, item: Item, rv: Review) -> dict:
        html = self._item_html(r, item)
        return {
            "id": rv.id, "user": self._user_json(rv.user), "team": None, "state": rv.state,
            "body": rv.body, "commit_id": rv.commit_sha, "stale": rv.commit_sha != item.pull.head_sha,
            "official": rv.official, "dismissed": rv.dismissed, "comments_count": len(rv.comments),
            "submitted_at": rv.submitted, "updated_at": rv.submitted,
            "html_url": f"{html}#issuecomment-{rv.comment_id}", "pull_request_url": html,
        }

    def _review_comment_json(self, r: Repo, item: Item, rv: Review, c: ReviewComment) -> dict:
        html = self._item_html(r, item)
        return {
            "id": c.id, "body": c.body, "user": self._user_json(c.user), "resolver": None,
            "pull_request_review_id": rv.id, "created_at": c.created, "updated_at": c.created,
            "path": c.path, "commit_id": c.commit_sha, "original_commit_id": c.commit_sha,
            "diff_hunk": c.diff_hunk, "position": max(c.line, 0), "original_position": max(-c.line, 0),
            "html_url": f"{html}/files#issuecomment-{c.id}", "pull_request_url": html,
        }

    def _latest_statuses(self, r: Repo, sha: str) -> list[dict]:
        """The latest status of each context, in the order they were posted."""
        latest: dict[str, dict] = {}
        for s in r.statuses.get(sha, []):
            latest[s["context"]] = s
        return sorted(latest.values(), key=lambda s: s["index"])

    def _status_json(self, r: Repo, sha: str, s: dict) -> dict:
        return {
            "id": s["index"], "status": s["status"], "target_url": s["target_url"],
            "description": s["description"],
            "url": f"{self.api}/repos/{r.full_name}/statuses/{sha}",
            "context": s["context"], "creator": self._user_json(s["creator"]),
            "created_at": s["created"], "updated_at": s["created"],
        }

    def _combined_json(self, r: Repo, sha: str, page: list[dict] | None = None) -> dict:
        """Forgejo's CombinedStatus: the worst state of the statuses on this
        page, their count, and empty URLs; all zero for a commit without any."""
        statuses = self._latest_statuses(r, sha) if page is None else page
        if not statuses:
            return {"state": "", "sha": "", "total_count": 0, "statuses": None,
                    "repository": None, "commit_url": "", "url": ""}
        worst = statuses[0]["status"]
        for s in statuses[1:]:
            if _rank(s["status"]) <= _rank(worst):
                worst = s["status"]
        return {
            "state": worst, "sha": sha, "total_count": len(statuses),
            "statuses": [self._status_json(r, sha, s) for s in statuses],
            "repository": self._repo_json(r), "commit_url": "", "url": "",
        }

    def _run_json(self, r: Repo, run: Run) -> dict:
        out = {
            "id": run.id, "title": run.title, "status": run.status,
            "index_in_repo": run.index, "workflow_id": run.workflow_id,
            "commit_sha": run.head_sha, "prettyref": _pretty_ref(run.ref),
            "event": run.event, "trigger_event": run.event, "event_payload": "{}",
            "is_ref_deleted": False, "is_fork_pull_request": False, "need_approval": False,
            "approved_by": 0, "ScheduleID": 0, "trigger_user": self._user_json(run.user),
            "repository": self._repo_json(r),
            "html_url": f"{self.base_url}/{r.full_name}/actions/runs/{run.index}",
            "created": time_text(run.created), "updated": time_text(run.updated),
            "started": time_text(run.started), "stopped": time_text(run.stopped),
        }
        duration = run.duration_ns()
        if duration:  # the server leaves out a zero duration
            out["duration"] = duration
        return out

    # --- HTTP dispatch ---

    def _route_table(self):
        repo = r"/api/v1/repos/(?P<owner>[^/]+)/(?P<repo>[^/]+)"
        num = r"(?P<index>[0-9]+)"
        return [
            ("GET", r"/api/v1/version", self._get_version),
            ("GET", r"/api/v1/user", self._get_user),
            ("GET", repo, self._get_repo),
            ("GET", repo + r"/issues", self._list_issues),
            ("POST", repo + r"/issues", self._create_issue),
            ("GET", repo + rf"/issues/{num}", self._get_issue),
            ("GET", repo + rf"/issues/{num}/comments", self._list_comments),
            ("POST", repo + rf"/issues/{num}/comments", self._create_comment),
            ("GET", repo + r"/pulls", self._list_pulls),
            ("POST", repo + r"/pulls", self._create_pull_api),
            ("GET", repo + rf"/pulls/{num}", self._get_pull),
            ("PATCH", repo + rf"/pulls/{num}", self._edit_pull),
            ("POST", repo + rf"/pulls/{num}/merge", self._merge_pull),
            ("GET", repo + rf"/pulls/{num}\.diff", self._get_pull_diff),
            ("GET", repo + rf"/pulls/{num}/reviews", self._list_reviews),
            ("POST", repo + rf"/pulls/{num}/reviews", self._create_review),
            ("GET", repo + rf"/pulls/{num}/reviews/(?P<review>[0-9]+)", self._get_review),
            ("GET", repo + rf"/pulls/{num}/reviews/(?P<review>[0-9]+)/comments", self._list_review_comments),
            ("GET", repo + r"/commits/(?P<ref>.+)/status", self._get_combined_status),
            ("GET", repo + r"/actions/runs", self._list_runs),
            ("GET", repo + r"/actions/runs/(?P<run>[0-9]+)", self._get_run),
            ("GET", repo + r"/actions/runs/(?P<run>[0-9]+)/logs", self._get_run_logs),
        ]

    def handle(self, method: str, path: str, query: str, body: bytes, login: str) -> Reply:
        """Answers one API request; `path` is raw (percent-escapes intact)."""
        method = "GET" if method == "HEAD" else method
        for m, pattern, handler in self._routes:
            match = pattern.fullmatch(path)
            if m != method or not match:
                continue
            args = {k: unquote(v) for k, v in match.groupdict().items()}
            req = _ApiRequest(parse_qs(query, keep_blank_values=True), body, login,
                              self.default_user, path)
            try:
                with self.lock:
                    if "repo" in args:
                        args["repo"] = self._repos.get((args.pop("owner"), args["repo"]))
                        if args["repo"] is None:
                            raise not_found()
                    return handler(req, **args)
            except ApiError as e:
                return self.error(e.status, e.message)
        return self.error(404, "The target couldn't be found.")

    def error(self, status: int, message: str) -> Reply:
        obj = {"message": message, "url": f"{self.base_url}/api/swagger"}
        if status == 404:
            obj = {"errors": None, **obj}
        return json_reply(status, obj)

    def _item(self, r: Repo, index: str, pull: bool = False) -> Item:
        item = r.items.get(int(index))
        if item is None or (pull and item.pull is None):
            raise not_found()
        return item

    def _get_version(self, req):
        return json_reply(200, {"version": "16.0.0-dev+forge-sim"})

    def _get_user(self, req):
        if req.login is None:
            raise ApiError(401, "token is required")
        return json_reply(200, self._user_json(req.login))

    def _get_repo(self, req, repo):
        return json_reply(200, self._repo_json(repo))

    def _list_issues(self, req, repo):
        kind, state = req.arg("type"), req.arg("state", "open")
        items = [it for it in repo.items.values()
                 if (kind != "issues" or it.pull is None) and (kind != "pulls" or it.pull)
                 and state in ("all", it.state)]
        return self._page(req, sorted(items, key=lambda it: -it.number),
                          lambda it: self._issue_json(repo, it))

    def _create_issue(self, req, repo):
        data = req.json()
        if not str(data.get("title") or "").strip():
            raise ApiError(422, "[Title]: Required")
        item = self._new_item(repo, data["title"], data.get("body", ""), req.author)
        if data.get("closed"):
            item.state, item.closed = "closed", item.created
        return json_reply(201, self._issue_json(repo, item))

    def _get_issue(self, req, repo, index):
        return json_reply(200, self._issue_json(repo, self._item(repo, index)))

    def _list_comments(self, req, repo, index):
        item = self._item(repo, index)
        return json_reply(200, [self._comment_json(repo, item, c) for c in item.comments])

    def _create_comment(self, req, repo, index):
        item, data = self._item(repo, index), req.json()
        if not str(data.get("body") or "").strip():
            raise ApiError(422, "[Body]: Required")
        c = self._new_comment(item, data["body"], req.author)
        return json_reply(201, self._comment_json(repo, item, c))

    def _list_pulls(self, req, repo):
        state = req.arg("state", "open")
        if state not in ("open", "closed", "all"):
            raise ApiError(422, "[State]: In")
        items = [it for it in repo.items.values()
                 if it.pull and state in ("all", it.state)]
        return self._page(req, sorted(items, key=lambda it: -it.number),
                          lambda it: self._pull_json(repo, it))

    def _create_pull_api(self, req, repo):
        data = req.json()
        head, base = str(data.get("head") or ""), str(data.get("base") or "")
        if head.startswith(repo.owner + ":"):
            head = head[len(repo.owner) + 1:]
        if not head or not base:
            raise ApiError(422, "[Head, Base]: Required")
        if not str(data.get("title") or "").strip():
            raise ApiError(422, "[Title]: Required")
        if head == base:
            raise ApiError(422, "Invalid PullRequest: There are no changes between the head and the base")
        existing = self._open_pull_for(repo, head, base)
        if existing:
            raise ApiError(409, f"pull request already exists for these targets "
                                f"[id: {existing.pull.id}, issue_id: {existing.id}, "
                                f"head_branch: {head}, base_branch: {base}]")
        item = self._create_pull(repo, head, base, data["title"], data.get("body", ""),
                                 req.author, True, None)
        return json_reply(201, self._pull_json(repo, item))

    def _get_pull(self, req, repo, index):
        return json_reply(200, self._pull_json(repo, self._item(repo, index, pull=True)))

    def _edit_pull(self, req, repo, index):
        item, data = self._item(repo, index, pull=True), req.json()
        state = data.get("state")
        if state not in (None, "open", "closed"):
            raise ApiError(422, "[State]: In")
        if state and state != item.state:
            if item.pull.merged:
                raise ApiError(412, "cannot change state of this pull request, it was already merged")
            if state == "open" and self._open_pull_for(repo, item.pull.head, item.pull.base):
                raise ApiError(409, "pull request already exists for these targets")
        for key in ("title", "body"):
            if data.get(key) is not None:
                setattr(item, key, data[key])
        if data.get("base"):
            item.pull.base = data["base"]
            item.pull.base_sha = repo.branches.setdefault(data["base"], fake_sha(repo.full_name, data["base"], 0))
        item.updated = now_text()
        if state:
            item.state, item.closed = state, (item.updated if state == "closed" else None)
        return json_reply(201, self._pull_json(repo, item))

    def _merge_pull(self, req, repo, index):
        data = req.json()
        do = data.get("Do")
        if do not in MERGE_STYLES + ("manually-merged",):
            raise ApiError(422, "[Do]: In")
        item = self._item(repo, index, pull=True)
        p = item.pull
        if p.merged:
            raise ApiError(405, "PR already merged")
        if item.state == "closed":
            raise ApiError(409, "PR is closed")
        if do == "manually-merged":
            if not data.get("MergeCommitID"):
                raise ApiError(422, "MergeCommitID is required to mark a pull request as manually merged")
            self._merge(repo, item, req.author, data["MergeCommitID"])
            return 200, {}, b""
        if data.get("head_commit_id") and data["head_commit_id"] != p.head_sha:
            raise ApiError(409, "head out of date")
        if not p.mergeable:
            raise ApiError(405, "Please try again later: the pull request is not mergeable")
        self._merge(repo, item, req.author)
        return 200, {}, b""

    def _get_pull_diff(self, req, repo, index):
        item = self._item(repo, index, pull=True)
        return 200, {"Content-Type": "text/plain; charset=utf-8"}, forge_diff.diff_text(item.pull.files or [])

    def _list_reviews(self, req, repo, index):
        item = self._item(repo, index, pull=True)
        return self._page(req, item.pull.reviews, lambda rv: self._review_json(repo, item, rv))

    def _review(self, item: Item, review: str) -> Review:
        found = next((rv for rv in item.pull.reviews if rv.id == int(review)), None)
        if found is None:
            raise not_found()
        return found

    def _get_review(self, req, repo, index, review):
        item = self._item(repo, index, pull=True)
        return json_reply(200, self._review_json(repo, item, self._review(item, review)))

    def _list_review_comments(self, req, repo, index, review):
        item = self._item(repo, index, pull=True)
        rv = self._review(item, review)
        return json_reply(200, [self._review_comment_json(repo, item, rv, c) for c in rv.comments])

    def _create_review(self, req, repo, index):
        """As the server takes a review: an unknown or empty event makes a
        pending one; nobody approves or rejects their own pull request;
        REQUEST_CHANGES needs a body, COMMENT a body or a line comment. A
        line comment is on the old side when old_position is above 0."""
        item, data = self._item(repo, index, pull=True), req.json()
        event, body = str(data.get("event") or ""), str(data.get("body") or "")
        comments = data.get("comments") or []
        has_body = bool(body.strip())
        if event in ("APPROVED", "REQUEST_CHANGES") and req.author == item.user:
            verb = "approve" if event == "APPROVED" else "reject"
            raise ApiError(422, f"{verb} your own pull is not allowed")
        if event == "REQUEST_CHANGES" and not has_body:
            raise ApiError(422, f"review event {event} requires a body")
        if event == "COMMENT" and not has_body and not comments:
            raise ApiError(422, f"review event {event} requires a body or a comment")
        state = event if event in REVIEW_STATES else "PENDING"
        lines = []
        for c in comments:
            old = c.get("old_position") or 0
            lines.append((str(c.get("path") or ""), -old if old > 0 else c.get("new_position") or 0,
                          str(c.get("body") or "")))
        review = self._new_review(item, state, body, req.author, data.get("commit_id") or item.pull.head_sha,
                                  lines)
        return json_reply(200, self._review_json(repo, item, review))

    def _get_combined_status(self, req, repo, ref):
        sha = repo.branches.get(ref, ref)
        self._advance_ci(repo, sha)
        latest = self._latest_statuses(repo, sha)
        page = self._slice(req, latest)
        body = self._combined_json(repo, sha, page if latest else [])
        return json_reply(200, body, {"X-Total-Count": str(len(latest))} if latest else None)

    def _list_runs(self, req, repo):
        ref, sha = req.arg("ref"), req.arg("head_sha")
        statuses, events = req.args("status"), req.args("event")
        workflow, number = req.arg("workflow_id"), req.arg("run_number")
        runs = [run for run in repo.runs.values()
                if (not ref or run.ref == ref)
                and (not sha or run.head_sha == sha)
                and (not statuses or run.status in statuses)
                and (not events or run.event in events)
                and (not workflow or run.workflow_id == workflow)
                and (not number or str(run.index) == number.lstrip("+"))]
        runs.sort(key=lambda run: -run.id)  # newest first
        page = self._slice(req, runs)
        return json_reply(200, {"workflow_runs": [self._run_json(repo, run) for run in page],
                                "total_count": len(runs)})

    def _get_run(self, req, repo, run):
        found = repo.runs.get(int(run))
        if found is None:
            raise not_found()
        return json_reply(200, self._run_json(repo, found))

    def _get_run_logs(self, req, repo, run):
        logs = repo.logs.get(int(run))
        if int(run) not in repo.runs or logs is None:
            raise not_found()
        return 200, {"Content-Type": "application/zip",
                     "Content-Disposition": f'attachment; filename="run-{run}-logs.zip"'}, logs

    @staticmethod
    def _page_size(req) -> int:
        """"limit" 0 or less (or unreadable) is the default size, above the
        maximum it is the maximum."""
        limit = _form_int(req.arg("limit"))
        return DEFAULT_PAGE_SIZE if limit <= 0 else min(limit, MAX_PAGE_SIZE)

    def _slice(self, req, items: list) -> list:
        """One page of the list; "page" counts from 1."""
        limit, page = self._page_size(req), _form_int(req.arg("page"))
        start = (max(page, 1) - 1) * limit
        return items[start:start + limit]

    def _page(self, req, items: list, to_json) -> Reply:
        """One page with the server's X-Total-Count and, when there is a
        page to point at, its Link header."""
        page = [to_json(it) for it in self._slice(req, items)]
        headers = {"X-Total-Count": str(len(items))}
        links = self._links(req, len(items), self._page_size(req))
        if links:
            headers["Link"] = ",".join(links)
        return json_reply(200, page, headers)

    def _links(self, req, total: int, size: int) -> list[str]:
        """The server's Link values: rel "next", "last", "first" and "prev",
        each where its paginator has one, in that order. The page asked for
        counts from 1 and past the last page is the last page; each link is
        the request's own URL with "page" replaced, the query re-encoded with
        its keys sorted. A list that fits on one page gets none."""
        pages = max(1, -(-total // size))
        current = min(max(_form_int(req.arg("page")), 1), pages)
        has_next = total > current * size
        is_last = total == 0 or (total > (current - 1) * size and not has_next)
        wanted = []
        if has_next:
            wanted.append(("next", current + 1))
        if not is_last:
            wanted.append(("last", pages))
        if current != 1:
            wanted.append(("first", 1))
        if current > 1:
            wanted.append(("prev", current - 1))
        links = []
        for rel, number in wanted:
            params = {**req.params, "page": [str(number)]}
            query = urlencode(sorted(params.items()), doseq=True)
            links.append(f'<{self.base_url}{req.path}?{query}>; rel="{rel}"')
        return links


@dataclass
class _ApiRequest:
    params: dict[str, list[str]]
    raw_body: bytes
    login: str | None
    default_author: str
    path: str = ""  # raw, as requested

    @property
    def author(self) -> str:
        return self.login or self.default_author

    def arg(self, name: str, default: str | None = None) -> str | None:
        values = self.params.get(name)
        return values[-1] if values else default

    def args(self, name: str) -> list[str]:
        return [v for value in self.params.get(name, []) for v in value.split(",") if v]

    def json(self) -> dict:
        if not self.raw_body.strip():
            return {}
        try:
            data = json.loads(self.raw_body)
        except ValueError:
            raise ApiError(422, "invalid JSON body")
        if not isinstance(data, dict):
            raise ApiError(422, "the request body must be a JSON object")
        return data
