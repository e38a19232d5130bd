"""The real server's API contract, from its Swagger 2.0 definition.

`contract()` loads api/forgejo-swagger.json (a copy of Forgejo's own
definition, see api/SOURCE.md) plus api/additions.json (operations of
Forgejo 16 that came after that copy) and answers two questions:

- `check_request(method, path, query, headers, body)`: what, in a request
  below /api/v1, lies outside the definition: a path or method it does not
  have, a path or query parameter of the wrong type or outside its enum, a
  query parameter given twice, a missing required one, a body that is not
  JSON, sent with another content type, or that does not match the body's
  schema (a key it does not list included). Each finding says whether the
  real server would refuse the request or only ignore part of it (an unknown
  query parameter).
- `check_reply(method, path, status, headers, body)`: how a reply differs
  from the response schema of its operation.

The schemas are checked by jsonschema (Debian's python3-jsonschema) as JSON
Schema draft 4, after a small adapter: Swagger's "x-" keys and its "file"
type go, formats int64/uint64/date-time are checked, and nulls are allowed
where Forgejo's Go types allow them (see `_adapt`).
"""

import functools
import io
import json
import os
import re
import threading
import zipfile
from dataclasses import dataclass
from urllib.parse import unquote, unquote_plus

import jsonschema
from jsonschema import Draft4Validator, FormatChecker

__all__ = ["Finding", "Contract", "contract"]

API_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "api")
BASE_PATH = "/api/v1"
INT64 = (-(1 << 63), (1 << 63) - 1)
UINT64 = (0, (1 << 64) - 1)
GO_TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)")
GO_BOOL = {"1", "t", "T", "TRUE", "true", "True", "0", "f", "F", "FALSE", "false", "False"}
BAD_ESCAPE = re.compile(r"%(?![0-9A-Fa-f]{2})")
MESSAGE_LIMIT = 240

# Scalars that Forgejo's structs declare as pointers, so that the server
# writes null for them; the definition does not say which ones are.
NULLABLE_SCALARS = {
    ("PullRequest", "merge_commit_sha"),
}
# The answer of an error status that the operation does not document: every
# error the server writes has this shape.
GENERIC_ERROR = {"type": "object", "properties": {
    "message": {"type": "string"}, "url": {"type": "string"},
    "errors": {"type": ["array", "null"], "items": {"type": "string"}}}}


@dataclass(frozen=True)
class Finding:
    """One way a request leaves the contract. `refused`: the real server
    would answer it with an error (else it only ignores part of it)."""
    message: str
    refused: bool = True


def _format_checker() -> FormatChecker:
    checker = FormatChecker(formats=())

    def in_range(limits):
        def check(value) -> bool:
            if isinstance(value, bool) or not isinstance(value, int):
                return True
            return limits[0] <= value <= limits[1]
        return check

    checker.checks("int64")(in_range(INT64))
    checker.checks("uint64")(in_range(UINT64))
    checker.checks("date-time")(lambda v: not isinstance(v, str) or bool(GO_TIME.fullmatch(v)))
    return checker


def _nullable(schema: dict) -> dict:
    if "$ref" in schema or "allOf" in schema:
        return {"anyOf": [schema, {"type": "null"}]}
    if isinstance(schema.get("type"), str):
        return {**schema, "type": [schema["type"], "null"]}
    return schema


def _adapt(node, mode: str, owner: str | None = None):
    """A Swagger schema as JSON Schema draft 4, for `mode` "reply" (what
    the server writes: nil pointers, slices and maps of Go are null, so
    properties that are objects, arrays, maps, times or listed pointer
    scalars may be null) or "request" (what the server reads: Go's decoder
    takes null for any field, so only required properties must not be
    null; keys the object does not list are refused)."""
    if isinstance(node, list):
        return [_adapt(n, mode) for n in node]
    if not isinstance(node, dict):
        return node
    out = {}
    for key, value in node.items():
        if key.startswith("x-") or key in ("example", "discriminator", "readOnly", "xml",
                                            "externalDocs", "description", "title"):
            continue
        if key == "properties":
            required = set(node.get("required", ()))
            props = {}
            for name, prop in value.items():
                schema = _adapt(prop, mode)
                if _may_be_null(prop, mode, owner, name, name in required):
                    schema = _nullable(schema)
                props[name] = schema
            out[key] = props
        elif key in ("items", "additionalProperties", "allOf", "not"):
            out[key] = _adapt(value, mode)
        elif key == "type" and value == "file":
            continue
        else:
            out[key] = value
    if mode == "request" and out.get("type") == "object" and "properties" in out:
        out.setdefault("additionalProperties", False)
    return out


def _may_be_null(prop: dict, mode: str, owner: str | None, name: str, required: bool) -> bool:
    if mode == "request":
        return not required
    if "$ref" in prop or "allOf" in prop:
        return True
    kind = prop.get("type")
    return (kind in ("array", "object") or prop.get("format") == "date-time"
            or (owner, name) in NULLABLE_SCALARS)


def _describe(error: jsonschema.ValidationError) -> str:
    """`$.path.to[0].key: what is wrong`, from the most telling sub-error."""
    while error.context:
        # A nullable value's own error, not the one of its null branch.
        errors = [e for e in error.context if e.validator_value != "null"] or list(error.context)
        error = max(errors, key=lambda e: len(e.absolute_path))
    where = "$" + "".join(f"[{p}]" if isinstance(p, int) else f".{p}" for p in error.absolute_path)
    message = error.message
    if len(message) > MESSAGE_LIMIT:
        message = message[:MESSAGE_LIMIT] + "..."
    return f"{where}: {message}"


def _segment_pattern(segment: str) -> str:
    """The regex of one path segment of a template; each parameter is a group."""
    parts = re.split(r"(\{[^}]+\})", segment)
    return "".join("([^/]+?)" if p.startswith("{") else re.escape(p) for p in parts)


def _segment_rank(segment: str) -> int:
    if "{" not in segment:
        return 0
    return 2 if re.fullmatch(r"\{[^}]+\}", segment) else 1


def _media_type(headers) -> str:
    for key, value in headers:
        if key.lower() == "content-type":
            return value.split(";")[0].strip().lower()
    return ""


class Contract:
    def __init__(self, definition_path: str | None = None, additions_path: str | None = None):
        with open(definition_path or os.path.join(API_DIR, "forgejo-swagger.json"), encoding="utf-8") as f:
            self.definition = json.load(f)
        with open(additions_path or os.path.join(API_DIR, "additions.json"), encoding="utf-8") as f:
            for path, ops in json.load(f)["paths"].items():
                self.definition["paths"].setdefault(path, {}).update(ops)
        self._definitions = {
            mode: {name: _adapt(d, mode, name) for name, d in self.definition["definitions"].items()}
            for mode in ("reply", "request")}
        self._checker = _format_checker()
        self._validators: dict = {}
        # The simulator checks from many connection threads at once, and a
        # validator's reference resolver keeps state while it works.
        self._lock = threading.Lock()
        self._query_security = {d["name"] for d in self.definition.get("securityDefinitions", {}).values()
                                if d.get("in") == "query"}
        self._templates = []
        for template in self.definition["paths"]:
            segments = template.strip("/").split("/")
            pattern = "/".join(_segment_pattern(s) for s in segments)
            names = re.findall(r"\{([^}]+)\}", template)
            order = [_segment_rank(s) for s in segments]
            self._templates.append((order, template, re.compile(BASE_PATH + "/" + pattern), names))
        # A literal segment wins over one that mixes text and parameters
        # ("{index}.{diffType}"), and that over a parameter alone.
        self._templates.sort(key=lambda t: t[0])

    # --- lookup ---

    def find(self, raw_path: str):
        """(template, path parameters) of the definition's path for a raw
        request path, or (None, {})."""
        for _, template, pattern, names in self._templates:
            m = pattern.fullmatch(raw_path)
            if m:
                return template, dict(zip(names, m.groups()))
        return None, {}

    def operation(self, method: str, raw_path: str) -> dict | None:
        template, _ = self.find(raw_path)
        if template is None:
            return None
        return self.definition["paths"][template].get(("GET" if method == "HEAD" else method).lower())

    def _errors(self, key, schema: dict, mode: str, instance) -> list:
        """The schema's errors for the instance, ordered by where they are."""
        with self._lock:
            v = self._validators.get((key, mode))
            if v is None:
                root = {"definitions": self._definitions[mode], "allOf": [_adapt(schema, mode)]}
                v = Draft4Validator(root, format_checker=self._checker)
                self._validators[(key, mode)] = v
            errors = list(v.iter_errors(instance))
        return sorted(errors, key=lambda e: list(map(str, e.absolute_path)))

    def _resolve(self, node: dict, section: str) -> dict:
        while "$ref" in node:
            node = self.definition[section][node["$ref"].rsplit("/", 1)[1]]
        return node

    # --- requests ---

    def check_request(self, method: str, raw_path: str, raw_query: str, headers, body: bytes) -> list[Finding]:
        """The findings for one request; [] when it keeps to the contract or
        is not an API request (outside /api/v1)."""
        if raw_path != BASE_PATH and not raw_path.startswith(BASE_PATH + "/"):
            return []
        template, path_args = self.find(raw_path)
        if template is None:
            return [Finding(f"{method} {raw_path}: no such path in the API definition")]
        ops = self.definition["paths"][template]
        op = ops.get(("GET" if method == "HEAD" else method).lower())
        if op is None:
            allowed = ", ".join(m.upper() for m in ops if m != "parameters")
            return [Finding(f"{method} {BASE_PATH}{template}: not an operation of the API definition "
                            f"(it has {allowed})")]
        name = f"{method} {BASE_PATH}{template}"
        params = op.get("parameters", [])
        findings = []
        for p in params:
            if p["in"] == "path":
                value = unquote(path_args.get(p["name"], ""))
                problem = self._scalar_problem(p, value)
                if problem:
                    findings.append(Finding(f'{name}: path parameter "{p["name"]}": {problem}'))
        findings += self._check_query(name, params, raw_query)
        findings += self._check_body(name, op, params, headers, body)
        return findings

    def _check_query(self, name: str, params: list, raw_query: str) -> list[Finding]:
        findings, values = [], {}
        for part in raw_query.split("&") if raw_query else []:
            if not part:
                continue
            if BAD_ESCAPE.search(part):
                return [Finding(f"{name}: malformed query {raw_query!r}")]
            key, _, value = part.partition("=")
            values.setdefault(unquote_plus(key), []).append(unquote_plus(value))
        known = {p["name"]: p for p in params if p["in"] == "query"}
        for key in values:
            if key not in known and key not in self._query_security:
                findings.append(Finding(f'{name}: unknown query parameter "{key}" (the server ignores it)',
                                        refused=False))
        for key, p in known.items():
            given = values.get(key)
            if not given:
                if p.get("required"):
                    findings.append(Finding(f'{name}: missing required query parameter "{key}"'))
                continue
            if p.get("type") == "array":
                items = given if p.get("collectionFormat") == "multi" else [
                    item for value in given for item in value.split(",")]
                param = p.get("items", {})
            else:
                if len(given) > 1:
                    findings.append(Finding(f'{name}: query parameter "{key}" given {len(given)} times'))
                items, param = given[:1], p
            for item in items:
                problem = self._scalar_problem(param, item)
                if problem:
                    findings.append(Finding(f'{name}: query parameter "{key}": {problem}'))
        return findings

    @staticmethod
    def _scalar_problem(param: dict, text: str) -> str | None:
        """What is wrong with a path or query value for its parameter."""
        kind = param.get("type", "string")
        if kind == "integer":
            if not re.fullmatch(r"[+-]?[0-9]+", text):
                return f"{text!r} is not an integer"
            limits = UINT64 if param.get("format") == "uint64" else INT64
            if not limits[0] <= int(text) <= limits[1]:
                return f"{text!r} is out of range for {param.get('format', 'int64')}"
        elif kind == "number":
            try:
                float(text)
            except ValueError:
                return f"{text!r} is not a number"
        elif kind == "boolean" and text not in GO_BOOL:
            return f"{text!r} is not a boolean"
        if "enum" in param and text not in [str(e) for e in param["enum"]]:
            return f"{text!r} is not one of {param['enum']}"
        if param.get("format") == "date-time" and not GO_TIME.fullmatch(text):
            return f"{text!r} is not an RFC 3339 time"
        return None

    def _check_body(self, name: str, op: dict, params: list, headers, body: bytes) -> list[Finding]:
        body_param = next((p for p in params if p["in"] == "body"), None)
        form = any(p["in"] == "formData" for p in params)
        if body_param is None:
            if body.strip() and not form:
                return [Finding(f"{name}: takes no request body, got {len(body)} bytes")]
            return []
        consumes = op.get("consumes", self.definition.get("consumes", []))
        schema = body_param.get("schema", {})
        if not body.strip():
            if body_param.get("required"):
                return [Finding(f"{name}: the request body is required")]
            data = {}  # the server decodes an empty body to the zero value
        else:
            media = _media_type(headers)
            if "json" not in media:  # how the server picks its decoder
                if media in consumes and self._resolve(schema, "definitions").get("type") == "string":
                    return []
                return [Finding(f"{name}: a JSON body sent as {media or 'no content type'!r}")]
            try:
                data = json.loads(body)
            except (ValueError, UnicodeDecodeError) as e:
                return [Finding(f"{name}: the request body is not JSON ({e})")]
        errors = self._errors(("body", name), schema, "request", data)
        return [Finding(f"{name}: request body {_describe(e)}") for e in errors]

    # --- replies ---

    def check_reply(self, method: str, raw_path: str, status: int, headers, body: bytes) -> list[str]:
        """How a reply differs from its operation's response; [] when it
        matches, or when the request is outside the definition."""
        op = self.operation(method, raw_path)
        if op is None:
            return []
        template, _ = self.find(raw_path)
        name = f"{method} {BASE_PATH}{template} -> {status}"
        response = op["responses"].get(str(status)) or op["responses"].get("default")
        if response is None:
            if status < 400:
                return [f"{name}: not a documented status ({', '.join(op['responses'])})"]
            schema = GENERIC_ERROR
        else:
            schema = self._resolve(response, "responses").get("schema")
        if schema is None:
            return []  # the definition makes no claim about the body
        if method == "HEAD":
            return []
        if schema.get("type") == "file":
            produces = op.get("produces", [])
            media = _media_type(headers)
            problems = [] if media in produces else [f"{name}: content type {media!r}, not one of {produces}"]
            if "application/zip" in produces and not zipfile.is_zipfile(io.BytesIO(body)):
                problems.append(f"{name}: the body is not a ZIP archive")
            return problems
        produces = op.get("produces", self.definition.get("produces", []))
        if schema.get("type") == "string" and "application/json" not in produces:
            # A text reply (a diff, a patch): its bytes are the string.
            media = _media_type(headers)
            return [] if media in produces else [f"{name}: content type {media!r}, not one of {produces}"]
        if _media_type(headers) != "application/json":
            return [f"{name}: content type {_media_type(headers)!r}, not application/json"]
        try:
            data = json.loads(body)
        except (ValueError, UnicodeDecodeError) as e:
            return [f"{name}: the body is not JSON ({e})"]
        errors = self._errors(("reply", name if response is not None else "error"), schema, "reply", data)
        return [f"{name}: {_describe(e)}" for e in errors]


@functools.lru_cache(maxsize=1)
def contract() -> Contract:
    """The contract of the API definition in api/, loaded once."""
    return Contract()
