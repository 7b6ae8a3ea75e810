// Asking as an assistant asks: start-up that refuses a wrong root and makes nothing it does not
// need, arguments checked, languages detected, a directory scope, and pages that show every root.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { connect, makeProject, removeProject, rawSession, text } from './harness.mjs';

async function call(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  return { ok: !r.isError, text: text(r) };
}

test('a root that is missing or not a directory ends the server with status 2 and creates nothing', async (t) => {
  const parent = makeProject({ file: 'x' });
  t.after(() => removeProject(parent));
  for (const root of [path.join(parent, 'no', 'such', 'dir'), path.join(parent, 'file')]) {
    const r = await rawSession(['-root', root], [], { cwd: parent });
    assert.equal(r.code, 2, root);
    assert.equal(r.stderr, `error: root ${root} is not a directory\n`);
    assert.equal(r.stdout, '');
  }
  assert.deepEqual(readdirSync(parent), ['file']);
});

test('an outline-only session leaves no store behind; the first write makes it', async (t) => {
  const root = makeProject({ 'main.go': 'package main\n\nfunc main() {}\n' });
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental'] });
  try {
    assert.equal((await call(s.client, 'outline_project', { language: 'go', format: 'list' })).text,
      'main.main [main.go:3] (main) \u2014 function');
    assert.equal((await call(s.client, 'list_memories', {})).text, 'Available topics: index');
    assert.equal(existsSync(path.join(root, '.ai-knowledge')), false);
    assert.equal((await call(s.client, 'memorize_general_info', { content: 'Go.' })).ok, true);
    assert.deepEqual(readdirSync(path.join(root, '.ai-knowledge')).filter((n) => n !== '.lock'), ['index.mdk']);
  } finally {
    await s.close();
  }
});
