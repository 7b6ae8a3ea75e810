// Nothing outside the project is read, whatever the arguments or the tree hold: NUL bytes in
// paths, links inside the project that lead out, and files too large to read, through the
// official SDK client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { connect, makeProject, removeProject, text } from './harness.mjs';

const SECRET_GO = 'package secret\n\n// API_KEY=hunter2\nfunc LeakedSecret() {}\n\nfunc broken( {\n';
const SECRET_WORDS = ['LeakedSecret', 'hunter2', 'API_KEY', 'secret.go'];

const call = async (client, name, args) => {
  const r = await client.callTool({ name, arguments: args });
  return { ok: !r.isError, text: text(r) };
};

function neverOutside(r) {
  for (const w of SECRET_WORDS) assert.ok(!r.text.includes(w), `answer shows outside content (${w}): ${r.text}`);
}

test('paths and links that lead outside the root are refused or skipped, never read', async (t) => {
  const outside = makeProject({ 'secret.go': SECRET_GO, 'notes.txt': 'API_KEY=hunter2\n' });
  const root = makeProject({
    'main.go': 'package main\n\nfunc Main() { helper() }\n\nfunc helper() {}\n',
    'sub/util.go': 'package sub\n\nfunc Util() {}\n',
  });
  t.after(() => { removeProject(root); removeProject(outside); });
  symlinkSync(path.join(outside, 'secret.go'), path.join(root, 'evil.go'));
  symlinkSync(path.join('..', '..', path.basename(outside), 'secret.go'), path.join(root, 'sub', 'relevil.go'));
  symlinkSync(outside, path.join(root, 'outdir'));
  symlinkSync('evil.go', path.join(root, 'chain.go'));
  symlinkSync('main.go', path.join(root, 'inner.go'));
  symlinkSync('sub', path.join(root, 'innerdir'));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  t.after(() => s.close());
  const c = s.client;

  const nul = `${outside}/secret.go\u0000/../../${path.basename(root)}/main.go`;
  const nulQuoted = JSON.stringify(nul).replace('\\u0000', '\\x00');
  const refused = [
    ['outline_file', { file: nul, language: 'go' }, `failed to outline file: path ${nulQuoted} contains a NUL byte`],
    ['outline_file', { file: nul, language: 'generic' }, `failed to outline file: path ${nulQuoted} contains a NUL byte`],
    ['outline_symbol', { symbol: 'LeakedSecret', file: nul }, `failed to outline symbol: path ${nulQuoted} contains a NUL byte`],
    ['outline_file', { file: 'evil.go', language: 'go' }, 'failed to outline file: path "evil.go" is outside the project root'],
    ['outline_file', { file: 'evil.go', language: 'generic' }, 'failed to outline file: path "evil.go" is outside the project root'],
    ['outline_file', { file: 'chain.go' }, 'failed to outline file: path "chain.go" is outside the project root'],
    ['outline_file', { file: 'sub/relevil.go' }, 'failed to outline file: path "sub/relevil.go" is outside the project root'],
    ['outline_file', { file: 'outdir/secret.go' }, 'failed to outline file: path "outdir/secret.go" is outside the project root'],
    ['outline_file', { file: 'outdir/notes.txt', language: 'generic' }, 'failed to outline file: path "outdir/notes.txt" is outside the project root'],
    ['outline_symbol', { symbol: 'LeakedSecret', file: 'evil.go' }, 'failed to outline symbol: path "evil.go" is outside the project root'],
  ];
  for (const [tool, args, want] of refused) {
    const r = await call(c, tool, args);
    assert.deepEqual(r, { ok: false, text: want });
  }

  // The project walk passes over the links that lead out; the whole project still answers.
  for (const [tool, args] of [
    ['outline_project', { language: 'go', depth: 0, format: 'list' }],
    ['outline_project', { depth: 1 }],
    ['outline_project', { language: 'generic', depth: 0, format: 'json' }],
    ['outline_symbol', { symbol: 'Main', language: 'go' }],
  ]) {
    const r = await call(c, tool, args);
    assert.equal(r.ok, true, r.text);
    neverOutside(r);
  }
  const miss = await call(c, 'outline_symbol', { symbol: 'LeakedSecret' });
  assert.deepEqual(miss, {
    ok: true,
    text: "Symbol 'LeakedSecret' not found in the codebase.\n\n" +
      '4 files could not be analysed and are left out of this answer:\n' +
      '- path "chain.go" is outside the project root\n' +
      '- path "evil.go" is outside the project root\n' +
      '- path "outdir" is outside the project root\n' +
      '- path "sub/relevil.go" is outside the project root',
  });
  const project = await call(c, 'outline_project', { language: 'go', depth: 0, format: 'list' });
  assert.match(project.text, /\bMain\b/);
  assert.match(project.text, /\bUtil\b/);

  // Links that stay inside keep working.
  const inner = await call(c, 'outline_file', { file: 'inner.go', language: 'go', depth: 0 });
  assert.equal(inner.ok, true, inner.text);
  assert.match(inner.text, /\bMain\b/);
  const innerDir = await call(c, 'outline_file', { file: 'innerdir/util.go', language: 'go', depth: 0 });
  assert.equal(innerDir.ok, true, innerDir.text);
  assert.match(innerDir.text, /\bUtil\b/);
});

test('a file larger than -max-file-size is not read', async (t) => {
  const big = `package big\n\nfunc Big() {}\n// ${'x'.repeat(300)}\n`;
  const root = makeProject({ 'big.go': big, 'small.go': 'package big\n\nfunc Small() {}\n' });
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name', '-max-file-size', '100'] });
  t.after(() => s.close());
  const r = await call(s.client, 'outline_file', { file: 'big.go', language: 'go' });
  assert.deepEqual(r, { ok: false, text: 'failed to outline file: file big.go is larger than 100 bytes' });
  const abs = await call(s.client, 'outline_file', { file: path.join(root, 'big.go'), language: 'go' });
  assert.deepEqual(abs, { ok: false, text: 'failed to outline file: file big.go is larger than 100 bytes' });
  const project = await call(s.client, 'outline_project', { language: 'go', depth: 0, format: 'list' });
  assert.equal(project.ok, true, project.text);
  assert.match(project.text, /\bSmall\b/);
  assert.ok(project.text.endsWith('\n\n1 file could not be analysed and is left out of this answer:\n' +
    '- file big.go is larger than 100 bytes'), project.text);
  assert.ok(!/\bBig\b/.test(project.text.split('\n').filter((l) => !l.includes('big.go')).join('\n')), project.text);
});

test('a relative -root is taken against the directory the server starts in', async (t) => {
  const parent = makeProject({ 'proj/a.go': 'package a\n\nfunc Alpha() {}\n', 'proj/sub/b.go': 'package sub\n\nfunc Beta() {}\n' });
  t.after(() => removeProject(parent));
  const s = await connect({ root: 'proj', args: ['-experimental', '-cache=false'], cwd: parent });
  t.after(() => s.close());
  for (const [file, name] of [['a.go', 'Alpha'], ['sub/b.go', 'Beta'], [path.join(parent, 'proj', 'a.go'), 'Alpha']]) {
    const r = await call(s.client, 'outline_file', { file, language: 'go', depth: 0 });
    assert.equal(r.ok, true, `${file}: ${r.text}`);
    assert.match(r.text, new RegExp(`\\b${name}\\b`));
  }
  const remembered = await call(s.client, 'memorize_new_topic', { topic: 'rel', tags: [], summary: 's', content: 'kept' });
  assert.equal(remembered.ok, true, remembered.text);
  assert.ok(existsSync(path.join(parent, 'proj', '.ai-knowledge', 'rel.mdk')), 'the topic is stored under the root');
  const recalled = await call(s.client, 'recall_memory', { topic: 'rel' });
  assert.match(recalled.text, /kept/);
});
