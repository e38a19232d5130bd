// The review half of the tools (issue_comment, pr_review, pr_reviews, pr_diff) under the
// official MCP client over stdio, against the forge simulator
// (tests/mcp/forge.py).
//
//   VORN_MCP=build/release/vorn-mcp node --test tests/mcp/review_tools.test.mjs

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { ROOT, call as callIn, checkout, close, connect, startForge, stopForge } from './support.mjs';

const TOKEN = 'mcp-review-token';

let fx; // the simulator and its directory
let sim; // its first line: server, ca, the pull request numbers
let session; // on a checkout on feature/login: pull request 3

const forgeRequests = () => fx.requests();

before(async () => {
  fx = await startForge('vorn-mcp-review-', TOKEN);
  sim = fx.sim;
  session = await connect(fx.env, checkout(fx, 'work', 'feature/login'));
});

after(() => stopForge(fx));

const call = (name, args) => callIn(session.client, name, args);

const envelope = () => ({ ok: true, server: sim.server, owner: 'demo', repository: 'widgets', source: 'git_remote',
  remote: 'origin' });

test('the review tools are offered without the flags that read a file or stdin', async () => {
  const { tools } = await session.client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  for (const name of ['issue_comment', 'pr_comment', 'pr_review', 'pr_diff']) assert.ok(byName[name], name);
  assert.deepEqual(Object.keys(byName.issue_comment.inputSchema.properties), ['number', 'body', 'dry-run', 'directory']);
  assert.deepEqual(byName.pr_review.inputSchema.properties.event.enum, ['approve', 'request-changes', 'comment']);
  assert.deepEqual(byName.pr_review.inputSchema.required, ['number', 'event']);
  for (const flag of ['body-file', 'body-stdin', 'comments-file', 'comments-stdin']) {
    assert.equal(byName.pr_review.inputSchema.properties[flag], undefined, flag);
  }
  assert.equal(byName.pr_diff.annotations.readOnlyHint, true);
  assert.equal(byName.pr_review.annotations.readOnlyHint, false);
});

test('issue_comment adds a comment that issue_show then lists', async () => {
  const dry = await call('issue_comment', { number: 2, body: 'Not sent.', 'dry-run': true });
  assert.deepEqual(dry, { ...envelope(), dry_run: true, method: 'POST',
    url: `https://${sim.server}/api/v1/repos/demo/widgets/issues/2/comments`, payload: { body: 'Not sent.' } });

  const made = await call('issue_comment', { number: 2, body: 'Picked up <over MCP>.' });
  assert.equal(made.comment.body, 'Picked up <over MCP>.');
  assert.equal(made.comment.user.login, 'alice');
  const shown = await call('issue_show', { number: 2 });
  assert.deepEqual(shown.comments, [made.comment]);

  const none = await call('issue_comment', { number: 2 });
  assert.equal(none.error, 'one of --body, --body-file, or --body-stdin is required');
});

test('pr_review reviews the head that it looked up', async () => {
  const head = '5f0c3e1d9a7b4c2e8f6a1b3d5c7e9f0a2b4c6d8e';
  const dry = await call('pr_review', { number: 3, event: 'approve', 'dry-run': true });
  assert.deepEqual(dry.payload, { event: 'APPROVED', body: '', commit_id: head, comments: [] });

  const before = (await forgeRequests()).length;
  const review = await call('pr_review', { number: '3', event: 'comment', body: 'The handler reads well.' });
  assert.deepEqual([review.review.state, review.review.commit_id, review.review.body, review.review.stale],
    ['COMMENT', head, 'The handler reads well.', false]);
  const requests = (await forgeRequests()).slice(before);
  assert.deepEqual(requests.map((r) => `${r.method} ${r.path}`), [
    'GET /api/v1/repos/demo/widgets/pulls/3',
    'POST /api/v1/repos/demo/widgets/pulls/3/reviews',
  ]);

  // The forge's own rule and a local one both come back as error results.
  const own = await call('pr_review', { number: 3, event: 'approve' });
  assert.match(own.error, /^ForgeJo API returned 422 Unprocessable Entity: .*approve your own pull is not allowed/);
  const empty = await call('pr_review', { number: 3, event: 'request-changes' });
  assert.equal(empty.error, '--event request-changes needs a body');
  const bad = await call('pr_review', { number: 3, event: 'lgtm' });
  assert.equal(bad.error, 'unsupported review event "lgtm"');
});

test('pr_reviews returns the demo\'s review with its two line comments', async () => {
  // A checkout of demo/gadgets, the demo's forge under another name.
  const gadgets = checkout(fx, 'gadgets', 'feature/login', 'gadgets');
  const demo = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests', 'forge_sim', 'scenarios', 'demo.json'), 'utf8'))
    .repositories[0].pulls[0];

  const before = (await forgeRequests()).length;
  const doc = await call('pr_reviews', { number: 3, directory: gadgets });
  assert.deepEqual(Object.keys(doc), [...Object.keys(envelope()), 'reviews', 'truncated']);
  assert.deepEqual([doc.repository, doc.truncated, doc.reviews.length], ['gadgets', false, 1]);
  const [review] = doc.reviews;
  assert.deepEqual([review.user.login, review.state, review.body, review.commit_id, review.stale, review.official],
    ['bob', 'REQUEST_CHANGES', demo.reviews[0].body, demo.head_sha, false, true]);
  assert.deepEqual(review.comments.map((c) => [c.path, c.position, c.original_position, c.body, c.resolver]),
    demo.reviews[0].comments.map((c) => [c.path, c.line, 0, c.body, null]));
  // Each hunk ends at the line its comment is about.
  assert.deepEqual(review.comments.map((c) => c.diff_hunk.split('\n').at(-1)),
    ['+\ttime.Sleep(5 * time.Second) // wait for the session store', ' \tw.Write([]byte("ok"))']);
  const requests = (await forgeRequests()).slice(before);
  assert.deepEqual(requests.map((r) => `${r.method} ${r.path}`), [
    'GET /api/v1/repos/demo/gadgets/pulls/3/reviews',
    `GET /api/v1/repos/demo/gadgets/pulls/3/reviews/${review.id}/comments`,
  ]);

  const missing = await call('pr_reviews', { number: 99, directory: gadgets });
  assert.match(missing.error, /^ForgeJo API returned 404 Not Found: /);
});

test('pr_diff lists the changed files with their hunks', async () => {
  const diff = await call('pr_diff', { number: 3 });
  assert.deepEqual(diff, { ...envelope(), files: [{
    path: 'internal/login/handler.go', old_path: '', status: 'modified', binary: false, additions: 1, deletions: 0,
    patch: '@@ -1,3 +1,4 @@\n package login\n \n+// Handler answers the login form.\n func Handler() {}\n',
  }], totals: { files: 1, additions: 1, deletions: 0 }, truncated: false });
});

test('the session ends clean', () => close(session));
