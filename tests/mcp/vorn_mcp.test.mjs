// vorn-mcp driven by the official MCP client over stdio, against the forge
// simulator (tests/mcp/forge.py), plus the raw-protocol cases that the client
// cannot produce.
//
//   VORN_MCP=build/release/vorn-mcp node --test tests/mcp/vorn_mcp.test.mjs

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';

import { ErrorCode, McpError } from '@modelcontextprotocol/sdk/types.js';

import { BIN, call, checkout, close, connect as connectIn, startForge, stopForge } from './support.mjs';

const TOKEN = 'mcp-test-token';

// The tools vorn-mcp must offer: every command of `vorn schema` (the vorn
// built beside it) but `auth token`, its words joined by "_".
const TOOLS = JSON.parse(execFileSync(path.join(path.dirname(BIN), 'vorn'), ['schema'])).commands
  .filter((c) => c.path.join(' ') !== 'auth token').map((c) => c.path.join('_'));

let fx; // the simulator and its directory
let sim; // its first line: server, ca, green, pending
let env; // what vorn-mcp needs: the client passes nothing else but PATH, HOME and the like
let work; // checkout on feature/login: pull request 3
let slowWork; // checkout on feature/slow: pull request 4

const forgeRequests = () => fx.requests();

before(async () => {
  fx = await startForge('vorn-mcp-test-', TOKEN);
  ({ sim, env } = fx);
  work = checkout(fx, 'work', 'feature/login');
  slowWork = checkout(fx, 'slow', 'feature/slow');
});

after(() => stopForge(fx));

// A connected client on a fresh vorn-mcp in `work`.
const connect = (args = []) => connectIn(env, work, args);

describe('vorn-mcp with the SDK client', () => {
  test('lists the tools and calls each of them', async () => {
    const session = await connect();
    const { client } = session;
    assert.equal(client.getServerVersion().name, 'vorn-mcp');
    assert.ok(client.getServerCapabilities().tools);
    assert.match(client.getInstructions(), /vorn command/);
    await client.ping();

    const { tools, nextCursor } = await client.listTools();
    assert.equal(nextCursor, undefined);
    assert.deepEqual(tools.map((t) => t.name), TOOLS);
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    for (const t of tools) {
      assert.equal(t.inputSchema.type, 'object');
      assert.equal(t.outputSchema.type, 'object');
      assert.ok(t.inputSchema.properties.directory);
      assert.equal(t.title, `vorn ${t.name.replace('_', ' ')}`);
    }
    assert.deepEqual(byName.pr_ls.inputSchema.properties.status.enum, ['open', 'closed', 'all']);
    assert.deepEqual(byName.issue_create.inputSchema.required, ['title']);
    assert.equal(byName.issue_show.annotations.readOnlyHint, true);
    assert.equal(byName.pr_merge.annotations.destructiveHint, true);

    const before = (await forgeRequests()).length;

    const schema = await call(client, 'schema', { path: 'pr wait' });
    assert.deepEqual(schema.commands.map((c) => c.path), [['pr', 'wait']]);

    const context = await call(client, 'context', {});
    assert.deepEqual([context.ok, context.server, context.owner, context.repository],
      [true, sim.server, 'demo', 'widgets']);

    const issues = await call(client, 'issue_ls', {});
    assert.deepEqual(issues.issues.map((i) => i.number).sort(), [1, 2]);

    // A number is an integer in the schema; a string of digits still works.
    assert.equal(byName.issue_show.inputSchema.properties.number.type, 'integer');
    const issue = await call(client, 'issue_show', { number: 1 });
    assert.deepEqual(await call(client, 'issue_show', { number: '1' }), issue);
    assert.equal(issue.issue.title, 'Login button does nothing on Safari');
    assert.equal(issue.comments.length, 1);

    // One real write, then the same through a dry run.
    const created = await call(client, 'issue_create', { title: 'Filed over MCP', body: 'From the SDK test.' });
    assert.equal(created.issue.title, 'Filed over MCP');
    const shown = await call(client, 'issue_show', { number: created.issue.number });
    assert.equal(shown.issue.body, 'From the SDK test.');
    const dry = await call(client, 'issue_create', { title: 'Not filed', 'dry-run': true });
    assert.deepEqual([dry.dry_run, dry.method, dry.payload.title], [true, 'POST', 'Not filed']);

    const pulls = await call(client, 'pr_ls', { status: 'open' });
    assert.deepEqual(pulls.pull_requests.map((p) => p.number).sort(), [sim.green, sim.cpp, sim.big, sim.ledger, sim.pending]);

    // The current branch of the server's checkout selects pull request 3; a
    // named directory selects the pending one of its own branch.
    const green = await call(client, 'pr_status', {});
    assert.deepEqual([green.number, green.ci_complete, green.ci_passed], [sim.green, true, true]);
    const pending = await call(client, 'pr_status', { directory: slowWork });
    assert.deepEqual([pending.number, pending.ci_complete], [sim.pending, false]);

    const waited = await call(client, 'pr_wait', { number: String(sim.green) });
    assert.deepEqual([waited.wait_result, waited.polls], ['ci_complete', 1]);

    const logs = await call(client, 'pr_logs', { number: String(sim.green) });
    if (logs.ok) assert.equal(logs.number, sim.green);

    const pr = await call(client, 'pr_create', { title: 'Draft', head: 'feature/mcp', base: 'main', 'dry-run': true });
    assert.deepEqual([pr.dry_run, pr.payload.head, pr.payload.base], [true, 'feature/mcp', 'main']);
    const merge = await call(client, 'pr_merge', { number: String(sim.green), method: 'squash', 'dry-run': true });
    assert.deepEqual([merge.dry_run, merge.payload.Do], [true, 'squash']);
    const close_ = await call(client, 'pr_close', { number: String(sim.green), 'dry-run': true });
    assert.deepEqual([close_.dry_run, close_.payload.state], [true, 'closed']);

    // Failures are error results the model can read; an unknown tool is a protocol error.
    const missing = await call(client, 'issue_show', { number: '999' });
    assert.match(missing.error, /404/);
    const unknownArg = await call(client, 'issue_show', { number: '1', verbose: true });
    assert.equal(unknownArg.error, 'unknown argument "verbose"');
    const badMethod = await call(client, 'pr_merge', { number: '3', method: 'octopus', 'dry-run': true });
    assert.match(badMethod.error, /octopus/);
    await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }),
      (e) => e instanceof McpError && e.code === ErrorCode.InvalidParams);
    await assert.rejects(client.callTool({ name: 'auth_token', arguments: {} }),
      (e) => e instanceof McpError && e.code === ErrorCode.InvalidParams);

    // Every request of the session came over one connection: one TLS handshake.
    const requests = (await forgeRequests()).slice(before);
    assert.ok(requests.length > 10, `${requests.length} requests`);
    assert.deepEqual([...new Set(requests.map((r) => r.conn))].length, 1);

    await close(session);
  });

  test('pr_wait reports each poll, and a cancelled wait leaves the session usable', async () => {
    const session = await connect();
    const { client } = session;

    const seen = [];
    const timedOut = await call(client, 'pr_wait', { number: String(sim.pending), timeout: '3s', interval: '1s' },
      { onprogress: (p) => seen.push(p) });
    assert.deepEqual([timedOut.timed_out, timedOut.wait_result], [true, 'timed_out']);
    assert.ok(timedOut.polls >= 3, `${timedOut.polls} polls`);
    assert.deepEqual(seen.map((p) => p.progress), Array.from({ length: timedOut.polls }, (_, i) => i + 1));
    assert.equal(seen[0].message, 'CI poll 1');

    // Cancelled after its first poll, in the pause before the next.
    const ac = new AbortController();
    const polls = [];
    const start = Date.now();
    await assert.rejects(
      client.callTool({ name: 'pr_wait', arguments: { number: String(sim.pending), interval: '5s' } }, undefined, {
        signal: ac.signal,
        onprogress: (p) => { polls.push(p.progress); ac.abort('test abort'); },
      }),
      (e) => String(e).includes('test abort'));
    assert.deepEqual(polls, [1]);
    // The server drops the wait at once and answers the next call.
    await client.ping();
    const context = await call(client, 'context', {});
    assert.equal(context.ok, true);
    assert.ok(Date.now() - start < 3000, `the next call came after ${Date.now() - start} ms`);

    await close(session);
  });
});

describe('vorn-mcp results and concurrency', () => {
  test('calls run side by side: a short call answers while a wait goes on', async () => {
    const session = await connect();
    const { client } = session;
    const ac = new AbortController();
    let settled = false;
    const waiting = client.callTool({ name: 'pr_wait', arguments: { number: sim.pending, interval: '1s' } },
      undefined, { signal: ac.signal }).catch((e) => e).finally(() => { settled = true; });
    // The wait ends only when it is aborted: the short call, sent after it,
    // is answered while it goes on.
    const issue = await call(client, 'issue_show', { number: 2 });
    assert.equal(issue.issue.title, 'Add a dark theme');
    assert.equal(settled, false);
    ac.abort('done');
    assert.ok(String(await waiting).includes('done'));
    await close(session);
  });

  test('pr_logs fits the default budget and holds the failure on every scenario', async () => {
    const session = await connect();
    const { client } = session;
    const sizes = {};
    for (const [name, number, failure] of [
      ['go', sim.green, 'got status 504, want 200'],
      ['cpp', sim.cpp, 'error: static assertion failed: Widget must be renderable'],
      ['big', sim.big, '--- FAIL: TestLoginTimeout'],
    ]) {
      const result = await client.callTool({ name: 'pr_logs', arguments: { number } });
      const text = result.content[0].text;
      sizes[name] = text.length;
      assert.ok(text.length <= 40000, `${name}: ${text.length} characters`);
      const doc = JSON.parse(text);
      assert.deepEqual(result.structuredContent, doc);
      assert.equal(doc.ok, true, name);
      assert.ok(doc.ci_run.id > 0, name);
      const contents = [...doc.interesting_messages, ...doc.summary.checks].map((m) => m.content ?? '');
      assert.ok(contents.some((c) => c.includes(failure)), `${name}: the failure is in the result`);
      assert.ok(doc.interesting_messages.some((m) => m.kind === 'error'), name);
      if (name !== 'go') {
        assert.match(doc.result_cut.note, /^digest: /);
        // The rest is one call away: the log's last lines, numbered as the messages count them.
        const lines = doc.logs[0].line_count;
        const tail = await call(client, 'pr_logs', { number, part: 'log', log: 0, start: lines - 4 });
        assert.deepEqual(tail.log.lines.map((l) => l.line), [lines - 4, lines - 3, lines - 2, lines - 1, lines]);
        // A message's line_start is its first line.
        const m = doc.interesting_messages[0];
        const first = await call(client, 'pr_logs', { number, part: 'log', log: 0, start: m.line_start, count: 1 });
        assert.equal(first.log.lines[0].line, m.line_start);
      }
    }
    await close(session);
  });
});

// A Go run of 600 passing packages and one failing test: at the default
// budget and at the smallest the digest names the failing test and its
// assertion, and the line that starts it is one call away.
test('the digest leads with the failing test of a large Go run at every budget', async () => {
  for (const args of [[], ['--result-budget', '4096']]) {
    const session = await connect(args);
    const { client } = session;
    const budget = args.length ? 4096 : 40000;
    const result = await client.callTool({ name: 'pr_logs', arguments: { number: sim.ledger } });
    const text = result.content[0].text;
    assert.ok(text.length <= budget, `${text.length} characters at ${budget}`);
    const doc = JSON.parse(text);
    const failing = doc.interesting_messages.find((m) => m.content.includes('--- FAIL: TestLedgerBalance'));
    assert.ok(failing, `the failing test at ${budget}: ${text.slice(0, 2000)}`);
    assert.equal(failing.kind, 'error');
    assert.ok(failing.content.includes('ledger_test.go:42: expected 3, got 4'));
    // The messages of kind error come before any other.
    const kinds = doc.interesting_messages.map((m) => m.kind);
    assert.ok(kinds.lastIndexOf('error') < kinds.findIndex((k) => k !== 'error') ||
      !kinds.some((k) => k !== 'error'), kinds.join(' '));
    assert.ok(doc.summary.checks.every((c) => c.status === 'failure'));
    // What the budget left out is one call away.
    const counts = [...doc.result_cut.note.matchAll(/(\d+) of (\d+)/g)];
    if (counts.some(([, shown, all]) => Number(shown) < Number(all))) assert.ok(doc.result_cut.next, doc.result_cut.note);
    if (budget === 4096) assert.ok(doc.result_cut.next, doc.result_cut.note);
    const line = await call(client, 'pr_logs',
      { number: sim.ledger, part: 'log', log: 0, start: failing.line_start, count: 1 });
    assert.equal(line.log.lines[0].line, failing.line_start);
    assert.equal(line.log.lines[0].content, '--- FAIL: TestLedgerBalance (0.02s)');
    await close(session);
  }
});

// Every tool on every scenario of the forge, as a host calls them: each
// result within the default budget, in both forms. The table of sizes is
// printed for the record.
test('every result of every tool on every scenario fits the default budget', async () => {
  const session = await connect();
  const { client } = session;
  const big = 'x'.repeat(200000);
  const calls = [
    ['schema', '-', {}], ['context', '-', {}], ['issue_ls', '-', {}], ['issue_show', '-', { number: 1 }],
    ['pr_ls', '-', { status: 'all' }], ['issue_show', 'missing', { number: 99 }],
    ['issue_create', 'body of 200,000', { title: 'T', body: big, 'dry-run': true }],
    ['pr_create', 'body of 200,000', { title: 'T', body: big, 'dry-run': true }],
    ['issue_comment', 'body of 200,000', { number: 1, body: big, 'dry-run': true }],
  ];
  for (const [scenario, number] of [['go', sim.green], ['cpp', sim.cpp], ['big', sim.big], ['go 600', sim.ledger],
    ['pending', sim.pending]]) {
    calls.push(['pr_status', scenario, { number }], ['pr_wait', scenario, { number, timeout: '1s', interval: '1s' }],
      ['pr_logs', scenario, { number }], ['pr_merge', scenario, { number, 'dry-run': true }],
      ['pr_close', scenario, { number, 'dry-run': true }], ['pr_diff', scenario, { number }],
      ['pr_reviews', scenario, { number }],
      ['pr_comment', scenario, { number, body: 'Looked at it.', 'dry-run': true }],
      ['pr_review', scenario, { number, event: 'comment', 'dry-run': true,
        comments: [{ path: 'a.go', line: 1, body: 'why?' }] }]);
  }
  const rows = [];
  for (const [name, scenario, args] of calls) {
    const result = await client.callTool({ name, arguments: args });
    const text = result.content[0].text;
    const doc = JSON.parse(text);
    assert.ok(text.length <= (result.isError ? 8000 : 40000), `${name} on ${scenario}: ${text.length} characters`);
    assert.equal(JSON.stringify(result.structuredContent).length <= 40000, true, `${name} on ${scenario}`);
    rows.push(`${name} | ${scenario} | ${text.length} | ${doc.result_cut ? 'cut' : 'whole'}${doc.ok ? '' : ' (error)'}`);
  }
  console.log(['tool | scenario | characters | cut or whole', ...rows].map((r) => `# ${r}`).join('\n'));
  await close(session);
});

describe('vorn-mcp raw protocol', () => {
  test('answers what the client never sends', async () => {
    const p = spawn(BIN, [], { env: { PATH: process.env.PATH, ...env }, cwd: work, stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    p.stderr.on('data', (d) => { stderr += d; });
    const exited = new Promise((resolve) => p.on('exit', (code) => resolve(code)));
    const lines = readline.createInterface({ input: p.stdout })[Symbol.asyncIterator]();
    const rpc = async (s) => {
      p.stdin.write(s + '\n');
      return JSON.parse((await lines.next()).value);
    };

    assert.deepEqual(await rpc('{oops'),
      { jsonrpc: '2.0', error: { code: -32700, message: 'parse error: invalid JSON syntax at byte 1' } });
    const init = await rpc(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '1999-01-01', capabilities: {}, clientInfo: { name: 't', version: '0' } } }));
    assert.equal(init.result.protocolVersion, '2025-11-25');
    p.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
    assert.deepEqual(await rpc('{"jsonrpc":"2.0","id":"x","method":"nope"}'),
      { jsonrpc: '2.0', id: 'x', error: { code: -32601, message: 'method not found: "nope"' } });
    assert.equal((await rpc('{"jsonrpc":"2.0","id":2,"method":"server/discover"}')).error.code, -32601);
    assert.deepEqual(await rpc('{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"zzz"}}'),
      { jsonrpc: '2.0', id: 3, error: { code: -32602, message: 'unknown tool "zzz"' } });
    assert.deepEqual(await rpc('{"jsonrpc":"2.0","id":null,"method":"ping"}'),
      { jsonrpc: '2.0', error: { code: -32600, message: 'invalid request: id must be a string or an integer' } });
    assert.deepEqual(await rpc('{"jsonrpc":"2.0","id":4,"method":"ping"}'), { jsonrpc: '2.0', id: 4, result: {} });

    p.stdin.end();
    assert.equal(await exited, 0);
    assert.equal(stderr, '');
  });

  test('waits that a client abandons without cancelling them hold up no short call', async () => {
    const p = spawn(BIN, [], { env: { PATH: process.env.PATH, ...env }, cwd: work, stdio: ['pipe', 'pipe', 'pipe'] });
    const exited = new Promise((resolve) => p.on('exit', (code) => resolve(code)));
    const answers = new Map();
    const waiters = new Map();
    readline.createInterface({ input: p.stdout }).on('line', (line) => {
      const m = JSON.parse(line);
      answers.set(m.id, m);
      waiters.get(m.id)?.(m);
    });
    const answer = (id) => answers.get(id) ?? new Promise((resolve) => waiters.set(id, resolve));
    const send = (m) => p.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...m }) + '\n');
    send({ id: 1, method: 'initialize',
      params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 't', version: '0' } } });
    await answer(1);
    // Eight waits that nobody will cancel, as a client that aborts on its side only leaves them.
    for (let i = 0; i < 8; i++) {
      send({ id: 100 + i, method: 'tools/call',
        params: { name: 'pr_wait', arguments: { number: sim.pending, timeout: '10m', interval: '1s' } } });
    }
    // The waits, read first, answer only once the input ends: the short call
    // is answered while all eight go on.
    send({ id: 2, method: 'tools/call', params: { name: 'issue_show', arguments: { number: 2 } } });
    const issue = await answer(2);
    assert.equal(issue.result.structuredContent.issue.title, 'Add a dark theme');
    for (let i = 0; i < 8; i++) assert.equal(answers.has(100 + i), false, `wait ${100 + i} answered early`);
    p.stdin.end();
    for (let i = 0; i < 8; i++) assert.equal((await answer(100 + i)).result.structuredContent.wait_result, 'timed_out');
    assert.equal(await exited, 0);
  });

  test('a wait left behind by a client that never cancels ends with the input', async () => {
    const p = spawn(BIN, [], { env: { PATH: process.env.PATH, ...env }, cwd: work, stdio: ['pipe', 'pipe', 'pipe'] });
    const exited = new Promise((resolve) => p.on('exit', (code) => resolve(code)));
    const lines = readline.createInterface({ input: p.stdout })[Symbol.asyncIterator]();
    p.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 't', version: '0' } } }) + '\n');
    await lines.next();
    p.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/call',
      params: { name: 'pr_wait', arguments: { number: sim.pending, timeout: '10m', interval: '1s' } } }) + '\n');
    await new Promise((r) => setTimeout(r, 500));
    const start = Date.now();
    p.stdin.end();
    const answer = JSON.parse((await lines.next()).value);
    assert.equal(answer.id, 2);
    assert.equal(answer.result.structuredContent.wait_result, 'timed_out');
    assert.equal(await exited, 0);
    assert.ok(Date.now() - start < 3000, `the server took ${Date.now() - start} ms to leave`);
  });
});
