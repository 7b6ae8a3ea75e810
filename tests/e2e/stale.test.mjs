// Memories that know when the code has moved on: the files and code names a topic's content
// names are recorded with it, and recall, list and the general recall tell which topics' sources
// changed since; a refinement records them anew.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { cpSync, readFileSync, writeFileSync, rmSync, utimesSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { connect, makeProject, removeProject, text, FIXTURES } from './harness.mjs';

async function call(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  return { ok: !r.isError, text: text(r) };
}

// What `git hash-object` prints for a file.
const blobId = (file) => {
  const data = readFileSync(file);
  return createHash('sha1').update(`blob ${data.length}\0`).update(data).digest('hex');
};

function fixtureProject() {
  const root = makeProject();
  cpSync(path.join(FIXTURES, 'stale'), root, { recursive: true });
  return root;
}

const topics = {
  auth: 'Login lives in `src/auth/service.go`: `AuthService.Login` checks the password and returns a session.\n' +
    'The old flow is in src/auth/old.go (to be removed).',
  billing: 'Invoices sum their lines in `Invoice::total` (see Invoice.php under src/Billing).',
  // `Session` is declared twice (Go and TypeScript), so it says nothing about which file is meant.
  session: 'Sessions are plain objects (src/auth/session.ts:1); `Session` has an id and `close()`.',
  format: 'Names are formatted by `formatName` ([source](src/util/format.ts#L1)).',
  server: 'The server starts in server.go:9, and `Server.Serve` returns nil.',
  notes: 'Nothing of the project: `nowhere.ts`, ../outside.txt, /etc/passwd, `src/auth` and `.ai-knowledge/index.mdk`.',
};

const STALE_HINT = 'Topics whose sources changed since they were written (recall each to see what changed, then refine or forget it): ';

test('sources are recorded, changes are told per topic, and refine clears them', async (t) => {
  const root = fixtureProject();
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental'] });
  t.after(() => s.close());
  const c = s.client;
  for (const [topic, content] of Object.entries(topics)) {
    assert.equal((await call(c, 'memorize_new_topic', { topic, tags: ['t'], summary: `${topic}.`, content })).ok, true);
  }

  // The frontmatter: the three keys as before, then the sources in the order the content names them.
  const authFile = readFileSync(path.join(root, '.ai-knowledge', 'auth.mdk'), 'utf8');
  const header = authFile.slice(0, authFile.indexOf('\n---\n\n'));
  assert.match(header, /^---\ntopic: auth\ntags:\n {2}- t\nlast_updated: \S+\nsources:\n/);
  assert.equal(header.slice(header.indexOf('sources:')),
    'sources:\n' +
    `  - path: src/auth/service.go\n    sha: ${blobId(path.join(root, 'src/auth/service.go'))}\n` +
    '    symbols:\n      - AuthService.Login\n' +
    `  - path: src/auth/old.go\n    sha: ${blobId(path.join(root, 'src/auth/old.go'))}`);
  const sourcesOf = (topic) => {
    const f = readFileSync(path.join(root, '.ai-knowledge', `${topic}.mdk`), 'utf8');
    const head = f.slice(0, f.indexOf('\n---\n\n'));
    return [...head.matchAll(/- path: (\S+)|\n {6}- (\S+)/g)].map((m) => m[1] ?? `#${m[2]}`);
  };
  assert.deepEqual(sourcesOf('billing'), ['src/Billing/Invoice.php', '#Invoice::total']);
  // `close()` names the class's member Session.close, the one symbol of that name.
  assert.deepEqual(sourcesOf('session'), ['src/auth/session.ts', '#close']);
  assert.deepEqual(sourcesOf('format'), ['src/util/format.ts', '#formatName']);
  assert.deepEqual(sourcesOf('server'), ['server.go', '#Server.Serve']);
  assert.deepEqual(sourcesOf('notes'), []);

  // Nothing changed yet: no topic is flagged.
  assert.equal((await call(c, 'list_memories', {})).text, 'Available topics: auth, billing, format, index, notes, server, session');
  assert.ok(!(await call(c, 'recall_general_memory', {})).text.includes('sources changed'));
  assert.ok((await call(c, 'recall_memory', { topic: 'auth' })).text.endsWith('(to be removed).'));

  // Edit one file, delete one, touch one without a change, rename a method.
  writeFileSync(path.join(root, 'src/util/format.ts'),
    "export function formatName(first: string, last: string): string {\n  return `${first} ${last}`;\n}\n");
  rmSync(path.join(root, 'src/auth/old.go'));
  const later = new Date(Date.now() + 60_000);
  utimesSync(path.join(root, 'src/auth/session.ts'), later, later);
  const service = path.join(root, 'src/auth/service.go');
  writeFileSync(service, readFileSync(service, 'utf8').replace('Login(', 'SignIn('));
  const invoice = path.join(root, 'src/Billing/Invoice.php');
  writeFileSync(invoice, readFileSync(invoice, 'utf8').replace('function total(', 'function sum('));

  const recall = async (topic) => (await call(c, 'recall_memory', { topic })).text;
  assert.ok((await recall('auth')).endsWith('(to be removed).\n\nSources changed since this topic was written: ' +
    'src/auth/service.go (modified), src/auth/old.go (deleted); symbol AuthService.Login no longer declared.'));
  assert.ok((await recall('billing')).endsWith('under src/Billing).\n\nSources changed since this topic was written: ' +
    'src/Billing/Invoice.php (modified); symbol Invoice::total no longer declared.'));
  assert.ok((await recall('format')).endsWith(
    '#L1)).\n\nSources changed since this topic was written: src/util/format.ts (modified).'));
  for (const topic of ['session', 'server', 'notes']) {
    assert.ok((await recall(topic)).endsWith(topics[topic]), topic);
  }
  assert.equal((await call(c, 'list_memories', {})).text,
    'Available topics: auth (stale), billing (stale), format (stale), index, notes, server, session');
  assert.ok((await call(c, 'recall_general_memory', {})).text.endsWith(
    '### server\n\nserver.\n\n### notes\n\nnotes.\n\n' + STALE_HINT + 'auth, billing, format.'));
  // The search and the tags know nothing of it.
  assert.equal((await call(c, 'search_memories', { tags: ['t'] })).text, 'Found topics: auth, billing, format, notes, server, session');

  // Refining with only the topic records the sources anew: the deleted file and the vanished
  // name are gone from the record, and the topic is no longer flagged.
  assert.deepEqual(await call(c, 'refine_memory', { topic: 'auth' }), {
    ok: true, text: "Successfully updated knowledge for topic 'auth'; its sources were re-recorded: src/auth/service.go",
  });
  assert.deepEqual(sourcesOf('auth'), ['src/auth/service.go']);
  assert.ok((await recall('auth')).endsWith('(to be removed).'));
  // New content records what it names.
  assert.equal((await call(c, 'refine_memory',
    { topic: 'format', newContent: 'Formatting moved to `AuthService.SignIn` in src/auth/service.go.' })).text,
  "Successfully updated knowledge for topic 'format'");
  assert.deepEqual(sourcesOf('format'), ['src/auth/service.go', '#AuthService.SignIn']);
  assert.equal((await call(c, 'refine_memory', { topic: 'billing', newContent: '`Invoice::sum` adds the lines.' })).ok, true);
  assert.deepEqual(sourcesOf('billing'), ['src/Billing/Invoice.php', '#Invoice::sum']);
  assert.equal((await call(c, 'list_memories', {})).text, 'Available topics: auth, billing, format, index, notes, server, session');
  assert.ok(!(await call(c, 'recall_general_memory', {})).text.includes('sources changed'));
  assert.equal((await call(c, 'refine_memory', { topic: 'notes' })).text,
    "Successfully updated knowledge for topic 'notes'; its content names no project files, so it records no sources");
});

test('without the outline tools files only; the general recall names ten stale topics and counts the rest', async (t) => {
  const root = fixtureProject();
  t.after(() => removeProject(root));
  const s = await connect({ root });
  t.after(() => s.close());
  const c = s.client;
  for (let i = 0; i < 12; i++) {
    const topic = `t${String(i).padStart(2, '0')}`;
    await call(c, 'memorize_new_topic', { topic, tags: [], summary: '', content: 'See `AuthService.Login` in `src/auth/service.go`.' });
  }
  const file = readFileSync(path.join(root, '.ai-knowledge', 't00.mdk'), 'utf8');
  assert.ok(file.includes(`sources:\n  - path: src/auth/service.go\n    sha: ${blobId(path.join(root, 'src/auth/service.go'))}\n---\n\n`));
  const service = path.join(root, 'src/auth/service.go');
  writeFileSync(service, readFileSync(service, 'utf8').replace('Login(', 'SignIn('));
  assert.ok((await call(c, 'recall_memory', { topic: 't03' })).text.endsWith(
    '\n\nSources changed since this topic was written: src/auth/service.go (modified).'));
  assert.ok((await call(c, 'recall_general_memory', {})).text.endsWith(
    STALE_HINT + 't00, t01, t02, t03, t04, t05, t06, t07, t08, t09, and 2 more.'));
  // Put back byte for byte: nothing is stale, whatever the file's times say.
  writeFileSync(service, readFileSync(path.join(FIXTURES, 'stale/src/auth/service.go')));
  assert.ok(!(await call(c, 'list_memories', {})).text.includes('(stale)'));
});

test('hand-edited sources: malformed entries are passed over with a note, the rest still counts', async (t) => {
  const root = fixtureProject();
  t.after(() => removeProject(root));
  const store = path.join(root, '.ai-knowledge');
  mkdirSync(store, { recursive: true });
  const wrongSha = '0'.repeat(40);
  writeFileSync(path.join(store, 'hand.mdk'),
    '---\ntopic: hand\nlast_updated: 2026-01-02T03:04:05Z\nsources:\n' +
    `  - path: server.go\n    sha: ${wrongSha}\n` +
    '  - path: ../outside.go\n    sha: 1111111111111111111111111111111111111111\n' +
    '  - path: src/auth/session.ts\n    sha: not-a-sha\n' +
    '  - just a line\n' +
    '---\n\nEdited by hand.\n');
  writeFileSync(path.join(store, 'broken.mdk'),
    '---\ntopic: broken\nsources:\n  - path: [unclosed\nlast_updated: 2026-01-02T03:04:05Z\n---\n\nStill readable.\n');
  const s = await connect({ root });
  t.after(() => s.close());
  const c = s.client;
  assert.deepEqual(await call(c, 'recall_memory', { topic: 'hand' }), {
    ok: true,
    text: '# hand\n\nTags: \nLast Updated: 2026-01-02\n\nEdited by hand.\n\n' +
      'Sources changed since this topic was written: server.go (modified).',
  });
  assert.deepEqual(await call(c, 'recall_memory', { topic: 'broken' }),
    { ok: true, text: '# broken\n\nTags: \nLast Updated: 2026-01-02\n\nStill readable.' });
  assert.equal((await call(c, 'list_memories', {})).text, 'Available topics: broken, hand (stale), index');
  const notes = s.stderr();
  assert.match(notes, /hand\.mdk.*line 7: a "sources" entry is ignored: "path" must be a relative path inside the project/);
  assert.match(notes, /hand\.mdk.*line 9: a "sources" entry is ignored: "sha" must be 40 hex digits/);
  assert.match(notes, /hand\.mdk.*line 11: a "sources" entry is ignored: it is not a mapping/);
  assert.match(notes, /broken\.mdk.*the "sources" block is not valid YAML/);
});
