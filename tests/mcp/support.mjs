// What the MCP client tests share: the forge simulator (tests/mcp/forge.py)
// with a token stored for it, checkouts of its repositories, and sessions
// of the official MCP client on a fresh vorn-mcp.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '..', '..');
export const BIN = path.resolve(process.env.VORN_MCP ?? path.join(ROOT, 'build', 'release', 'vorn-mcp'));

const sessions = []; // every client connected, closed by stopForge even when a test failed

// The simulator in a new temporary directory (named from `prefix`), with
// `token` in the token store of a home there:
//   tmp       the directory
//   sim       the simulator's first line: server, ca and its pull request numbers
//   env       what vorn-mcp needs: a client passes nothing else but PATH, HOME and the like
//   requests  the requests the simulator has seen so far
export async function startForge(prefix, token) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const forge = spawn('python3', [path.join(HERE, 'forge.py'), path.join(tmp, 'sim'), token],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: forge.stdout })[Symbol.asyncIterator]();
  const sim = JSON.parse((await lines.next()).value);
  const home = path.join(tmp, 'home');
  const config = path.join(home, '.config');
  fs.mkdirSync(path.join(config, 'vorn'), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(config, 'vorn', 'auth.json'),
    JSON.stringify({ tokens: { [sim.server]: { token } } }), { mode: 0o600 });
  const env = { HOME: home, XDG_CONFIG_HOME: config, SSL_CERT_FILE: sim.ca, LANG: 'C.UTF-8' };
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'TSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  const requests = async () => {
    forge.stdin.write('requests\n');
    return JSON.parse((await lines.next()).value);
  };
  return { tmp, forge, sim, env, requests };
}

// Closes the sessions left open, stops the simulator and removes its directory.
export async function stopForge(f) {
  await Promise.all(sessions.map((s) => s.client.close().catch(() => {})));
  f?.forge.stdin.end();
  if (f?.tmp) fs.rmSync(f.tmp, { recursive: true, force: true });
}

// A checkout named `name` in the forge's directory, on `branch`, of
// demo/`repo` on the simulator.
export function checkout(f, name, branch, repo = 'widgets') {
  const dir = path.join(f.tmp, name);
  fs.mkdirSync(dir);
  const git = (...args) => execFileSync('git', args, { cwd: dir, stdio: 'ignore' });
  git('init', '-q', '-b', branch);
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-q', '--allow-empty', '-m', 'start');
  git('remote', 'add', 'origin', `https://${f.sim.server}/demo/${repo}.git`);
  return dir;
}

// A connected client on a fresh vorn-mcp (with `args`) in `cwd`, its server
// log and the client's protocol errors (which must stay empty).
export async function connect(env, cwd, args = []) {
  const transport = new StdioClientTransport({ command: BIN, args, env, cwd, stderr: 'pipe' });
  const session = { log: '', protocolErrors: [] };
  transport.stderr.on('data', (d) => { session.log += d; });
  session.client = new Client({ name: 'vorn-mcp-test', version: '1.0.0' });
  session.client.onerror = (e) => session.protocolErrors.push(e);
  await session.client.connect(transport);
  session.transport = transport;
  sessions.push(session);
  return session;
}

// Closes the client (end of input for the server) and checks the session was clean.
export async function close(session) {
  const start = Date.now();
  await session.client.close();
  // The client would signal the server after 2 s; it must leave on its own.
  assert.ok(Date.now() - start < 1500, `vorn-mcp took ${Date.now() - start} ms to exit`);
  assert.deepEqual(session.protocolErrors.map(String), []);
  assert.equal(session.log, '');
}

// Calls a tool and checks the shape every call shares: one text block holding
// the command's document and the same document as structured content; a
// failure is an error result. Returns the document.
export async function call(client, name, args, options) {
  const result = await client.callTool({ name, arguments: args }, undefined, options);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.ok(!result.content[0].text.includes('\n'), 'the text block is compact JSON');
  const doc = JSON.parse(result.content[0].text);
  assert.equal(typeof doc.ok, 'boolean');
  assert.deepEqual(result.structuredContent, doc);
  if (doc.ok) {
    assert.notEqual(result.isError, true);
  } else {
    assert.equal(result.isError, true);
    assert.equal(typeof doc.error, 'string');
  }
  return doc;
}
