// The project memory as a client meets it: the eight knowledge tools end to end, their argument
// errors, and no lost update when many calls (and two servers) write the store at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync, symlinkSync, lstatSync, rmSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { connect, makeProject, removeProject, text } from './harness.mjs';

const INITIAL_INDEX =
  "# Project Index\n\nThis is the index of the project's knowledge base.\n\n## General Project Knowledge\n\n" +
  'No general knowledge added yet.\n\n## Specialized Knowledge';

async function call(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  return { ok: !r.isError, text: text(r) };
}

const store = (root) => path.join(root, '.ai-knowledge');
const dateOf = (fileText) => /\nlast_updated: (\d{4}-\d{2}-\d{2})T/.exec(fileText)[1];

test('the memory lifecycle through all eight tools', async (t) => {
  const root = makeProject();
  t.after(() => removeProject(root));
  let s = await connect({ root });
  let general;
  try {
    const c = s.client;
    assert.deepEqual(await call(c, 'list_memories', {}), { ok: true, text: 'Available topics: index' });
    assert.deepEqual(await call(c, 'recall_general_memory', {}), { ok: true, text: INITIAL_INDEX });
    // Reads make no store: it is made by the first write, and until then it reads as an empty one.
    assert.deepEqual(await call(c, 'recall_memory', { topic: 'index' }),
      { ok: true, text: `# Project Index\n\nTags: index\nLast Updated: unknown\n\n${INITIAL_INDEX}` });
    assert.deepEqual(await call(c, 'search_memories', { query: 'login' }),
      { ok: true, text: 'No topics found matching the query.' });
    assert.equal(existsSync(store(root)), false);

    // Create.
    const created = await call(c, 'memorize_new_topic',
      { topic: 'auth', tags: ['auth', 'Go', 'true'], summary: '  Handles login.\n', content: '# Auth\n\nTokens live 1h.\n' });
    assert.deepEqual(created, { ok: true, text: "Successfully created knowledge for topic 'auth'" });
    const authFile = readFileSync(path.join(store(root), 'auth.mdk'), 'utf8');
    assert.match(authFile, /^---\ntopic: auth\ntags:\n {2}- auth\n {2}- Go\n {2}- "true"\nlast_updated: \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d*[1-9])?(Z|[+-]\d{2}:\d{2})\n---\n\n# Auth\n\nTokens live 1h.\n$/);
    assert.deepEqual(await call(c, 'memorize_new_topic', { topic: 'auth', tags: [], summary: 'x', content: 'y' }),
      { ok: false, text: "knowledge for topic 'auth' already exists" });
    assert.deepEqual(await call(c, 'memorize_new_topic', { topic: 'index', tags: [], summary: 'x', content: 'y' }),
      { ok: false, text: "knowledge for topic 'index' already exists" });
    await call(c, 'memorize_new_topic', { topic: 'db layer', tags: ['db'], summary: 'Database access.', content: 'SQL.' });

    // Read, list, search.
    assert.deepEqual(await call(c, 'recall_memory', { topic: 'auth' }),
      { ok: true, text: `# auth\n\nTags: auth, Go, true\nLast Updated: ${dateOf(authFile)}\n\n# Auth\n\nTokens live 1h.` });
    assert.equal((await call(c, 'list_memories', {})).text, 'Available topics: auth, db layer, index');
    // An argument a tool does not take is refused, naming what it takes.
    assert.deepEqual(await call(c, 'list_memories', { ignored: 1 }),
      { ok: false, text: 'invalid arguments: unknown argument "ignored"; this tool takes no arguments' });
    assert.equal((await call(c, 'search_memories', { tags: ['go', ' AUTH '] })).text, 'Found topics: auth');
    assert.equal((await call(c, 'search_memories', { tags: ['go', 'db'] })).text, 'No topics found matching the tags.');
    assert.equal((await call(c, 'search_memories', { tags: ['index'] })).text, 'No topics found matching the tags.');

    // The general section and the index entries.
    assert.deepEqual(await call(c, 'memorize_general_info', { content: '\nA web shop.\n' }),
      { ok: true, text: 'Successfully updated general project knowledge' });
    general = "# Project Index\n\nThis is the index of the project's knowledge base.\n\n" +
      '## General Project Knowledge\n\nA web shop.\n\n## Specialized Knowledge\n\n';
    assert.equal((await call(c, 'recall_general_memory')).text,
      general + '### auth\n\nHandles login.\n\n### db layer\n\nDatabase access.');

    // Refine: tags removed then added (each once), new content, new summary in place.
    assert.deepEqual(await call(c, 'refine_memory',
      { topic: 'auth', tagsToAdd: ['x', 'x', 'Go'], tagsToRemove: ['Go', 'true'], newSummary: 'Login and sessions.', newContent: 'New body.' }),
      { ok: true, text: "Successfully updated knowledge for topic 'auth'" });
    assert.match((await call(c, 'recall_memory', { topic: 'auth' })).text, /^# auth\n\nTags: auth, x, Go\nLast Updated: \S+\n\nNew body\.$/);
    assert.equal((await call(c, 'recall_general_memory')).text,
      general + '### auth\n\nLogin and sessions.\n\n### db layer\n\nDatabase access.');
    // Only a topic: the file is rewritten with the same content, the index is untouched.
    assert.equal((await call(c, 'refine_memory', { topic: 'auth' })).ok, true);
    assert.match((await call(c, 'recall_memory', { topic: 'auth' })).text, /Tags: auth, x, Go\n.*\n\nNew body\.$/s);
    assert.deepEqual(await call(c, 'refine_memory', { topic: 'nope', newContent: 'x' }),
      { ok: false, text: "topic 'nope' not found; to create it, use memorize_new_topic" });

    // Forget.
    assert.deepEqual(await call(c, 'forget_memory', { topic: 'auth' }),
      { ok: true, text: "Successfully forgot knowledge for topic 'auth'" });
    assert.equal((await call(c, 'list_memories')).text, 'Available topics: db layer, index');
    assert.equal((await call(c, 'recall_general_memory')).text, general.trimEnd() + '\n### db layer\n\nDatabase access.');
    // A miss changes nothing and says so; the index can be neither forgotten nor refined.
    assert.deepEqual(await call(c, 'forget_memory', { topic: 'never-was' }),
      { ok: false, text: "topic 'never-was' not found" });
    const indexBefore = readFileSync(path.join(store(root), 'index.mdk'), 'utf8');
    assert.deepEqual(await call(c, 'forget_memory', { topic: 'index' }),
      { ok: false, text: 'the index cannot be forgotten; use memorize_general_info to change the project summary' });
    assert.deepEqual(await call(c, 'refine_memory', { topic: 'index', newContent: 'gone' }),
      { ok: false, text: 'the index cannot be refined; use memorize_general_info to change the project summary' });
    assert.equal(readFileSync(path.join(store(root), 'index.mdk'), 'utf8'), indexBefore);
    assert.equal((await call(c, 'list_memories')).text, 'Available topics: db layer, index');
  } finally {
    await s.close();
  }
  s = await connect({ root });
  try {
    assert.equal((await call(s.client, 'recall_general_memory')).text, general.trimEnd() + '\n### db layer\n\nDatabase access.');
    // Only topic files and the lock file are in the store: no temporary file is left behind.
    assert.deepEqual(readdirSync(store(root)).sort(), ['.lock', 'db layer.mdk', 'index.mdk']);
  } finally {
    await s.close();
  }
});

test('argument errors and odd files are answered, and serving goes on', async (t) => {
  const root = makeProject({
    '.ai-knowledge/plain.mdk': '  no frontmatter here\n---\n',
    '.ai-knowledge/broken.mdk': '---\ntags: solo\nlast_updated: someday\n---\nbody',
  });
  t.after(() => removeProject(root));
  const s = await connect({ root });
  t.after(() => s.close());
  const c = s.client;
  const cases = [
    ['recall_memory', undefined, 'topic is required'],
    ['recall_memory', { topic: '' }, 'topic is required'],
    ['search_memories', undefined, 'at least one tag or a query is required'],
    ['search_memories', { tags: [], query: ' \n ' }, 'at least one tag or a query is required'],
    ['memorize_new_topic', { tags: ['a'] }, 'topic is required'],
    ['refine_memory', {}, 'topic is required'],
    ['memorize_general_info', { content: '' }, 'content is required'],
    ['forget_memory', undefined, 'topic is required'],
    ['search_memories', { tags: 'go' },
      'invalid arguments: json: cannot unmarshal string into Go struct field findKnowledgeInput.tags of type []string'],
    ['recall_memory', { topic: 'auth', verbose: true },
      'invalid arguments: unknown argument "verbose"; accepted: topic'],
    ['search_memories', { query: 'x', limit: 3 },
      'invalid arguments: unknown argument "limit"; accepted: tags, query'],
    ['refine_memory', { topic: 'plain', tags: ['x'] },
      'invalid arguments: unknown argument "tags"; accepted: topic, tagsToAdd, tagsToRemove, newSummary, newContent'],
    ['recall_memory', { topic: 7 },
      'invalid arguments: json: cannot unmarshal number 7 into Go struct field getKnowledgeInput.topic of type string'],
    ['memorize_new_topic', { topic: 'a/b', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: a/b'],
    ['memorize_new_topic', { topic: 'a\u0000b', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: "a\\x00b"'],
    ['memorize_new_topic', { topic: 'evil\n## General Project Knowledge\nx', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: "evil\\n## General Project Knowledge\\nx"'],
    ['memorize_new_topic', { topic: '   ', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: "   "'],
    ['memorize_new_topic', { topic: '.lock', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: .lock'],
    ['memorize_new_topic', { topic: 'x'.repeat(201), tags: [], summary: '', content: '' },
      `failed to create knowledge file: invalid topic name: ${'x'.repeat(201)}`],
    ['memorize_new_topic', { topic: '..', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: ..'],
    ['memorize_general_info', { content: 'x\n## Specialized Knowledge\n' },
      "failed to set general knowledge: content cannot contain '## Specialized Knowledge'"],
    ['recall_memory', { topic: 'broken' },
      'failed to read knowledge for topic broken: failed to parse frontmatter for broken: yaml: line 3: "last_updated" must be a timestamp (RFC 3339), got "someday"'],
    // A file that cannot be parsed is still a file: it is never replaced by a new topic.
    ['memorize_new_topic', { topic: 'broken', tags: ['t'], summary: 's', content: 'c' },
      "knowledge for topic 'broken' already exists"],
  ];
  for (const [name, args, want] of cases) {
    assert.deepEqual(await call(c, name, args), { ok: false, text: want }, `${name} ${JSON.stringify(args)}`);
  }
  // A file without frontmatter is all content, titled with its name, no tags and no known date.
  assert.deepEqual(await call(c, 'recall_memory', { topic: 'plain' }),
    { ok: true, text: '# plain\n\nTags: \nLast Updated: unknown\n\n  no frontmatter here\n---\n' });
  assert.equal(readFileSync(path.join(store(root), 'broken.mdk'), 'utf8'), '---\ntags: solo\nlast_updated: someday\n---\nbody');
  assert.equal((await call(c, 'list_memories', 'not an object')).text,
    'invalid arguments: json: cannot unmarshal string into Go value of type listKnowledgeInput');
  // Refining it writes a proper header and keeps the content.
  assert.equal((await call(c, 'refine_memory', { topic: 'plain', tagsToAdd: ['notes'] })).ok, true);
  assert.match(readFileSync(path.join(store(root), 'plain.mdk'), 'utf8'),
    /^---\ntopic: plain\ntags:\n {2}- notes\nlast_updated: \S+\n---\n\n {2}no frontmatter here\n---\n$/);
  assert.match((await call(c, 'recall_memory', { topic: 'plain' })).text, /^# plain\n\nTags: notes\nLast Updated: \d{4}-\d{2}-\d{2}\n\nno frontmatter here\n---$/);
});

test('a store that cannot be made fails the writes, with the reason; reads report it too', async (t) => {
  const root = makeProject({ '.ai-knowledge': 'a file in the way' });
  t.after(() => removeProject(root));
  const s = await connect({ root });
  try {
    const where = path.join(root, '.ai-knowledge');
    assert.equal((await call(s.client, 'list_memories')).text,
      `failed to list topics: knowledge store ${where} is not a directory`);
    assert.deepEqual(await call(s.client, 'memorize_new_topic', { topic: 't', tags: [], summary: 's', content: 'c' }),
      { ok: false, text: `failed to create knowledge file: failed to create knowledge directory: mkdir ${where}: not a directory` });
    assert.equal(readFileSync(where, 'utf8'), 'a file in the way');
  } finally {
    await s.close();
  }
});

// Every topic file parses and every topic has exactly one index entry.
async function assertStoreComplete(client, root, topics) {
  const index = (await call(client, 'recall_general_memory')).text;
  for (const topic of topics) {
    const headings = index.split('\n').filter((l) => l === `### ${topic}`);
    assert.equal(headings.length, 1, `index entry for ${topic}`);
    const r = await call(client, 'recall_memory', { topic });
    assert.equal(r.ok, true, r.text);
    assert.ok(r.text.startsWith(`# ${topic}\n\nTags: load\n`), r.text);
  }
  const entries = index.split('\n').filter((l) => l.startsWith('### '));
  assert.equal(entries.length, topics.length);
  const files = readdirSync(store(root)).filter((f) => f.endsWith('.mdk'));
  assert.equal(files.length, topics.length + 1);
}

test('no lost update: 100 creations at once through one server', async (t) => {
  const root = makeProject();
  t.after(() => removeProject(root));
  const s = await connect({ root });
  t.after(() => s.close());
  const topics = Array.from({ length: 100 }, (_, i) => `one-${i}`);
  const results = await Promise.all(topics.map((topic) =>
    call(s.client, 'memorize_new_topic', { topic, tags: ['load'], summary: `Summary of ${topic}.`, content: `Body of ${topic}.` })));
  for (const r of results) assert.equal(r.ok, true, r.text);
  await assertStoreComplete(s.client, root, topics);
});

test('no lost update: two servers on one project creating 50 topics each at the same time', async (t) => {
  const root = makeProject();
  t.after(() => removeProject(root));
  const a = await connect({ root });
  const b = await connect({ root });
  t.after(async () => { await a.close(); await b.close(); });
  const batch = (s, name) => Array.from({ length: 50 }, (_, i) => `${name}-${i}`).map((topic) =>
    call(s.client, 'memorize_new_topic', { topic, tags: ['load'], summary: `Summary of ${topic}.`, content: `Body of ${topic}.` })
      .then((r) => ({ topic, ...r })));
  const results = await Promise.all([...batch(a, 'a'), ...batch(b, 'b')]);
  for (const r of results) assert.equal(r.ok, true, r.text);
  await assertStoreComplete(a.client, root, results.map((r) => r.topic));
  assert.ok(existsSync(path.join(store(root), '.lock')));
});

test('a working session: words and tags, hand edits, near misses, honest forgets', async (t) => {
  const root = makeProject({
    // A hand-written topic: tags as one text, no index entry yet (the start adds one).
    '.ai-knowledge/legacy.mdk': '---\ntopic: legacy\ntags: php, laravel\n---\n\nThe old billing module keeps invoices in MySQL.',
  });
  t.after(() => removeProject(root));
  const s = await connect({ root });
  t.after(() => s.close());
  const c = s.client;
  assert.match(s.stderr(), /knowledge store: added an index entry for the topic file legacy\.mdk \(recovered\)/);

  const create = (topic, tags, summary, content) => call(c, 'memorize_new_topic', { topic, tags, summary, content });
  assert.equal((await create('Release notes', ['docs'], 'How releases are written.', 'Every release gets notes in CHANGELOG.md.')).ok, true);
  assert.equal((await create('auth', ['go', 'security'], 'Login, sessions and the\n### SessionGuard', 'The SessionGuard middleware checks every request.\n\nTokens expire after one hour.')).ok, true);
  assert.equal((await create('sessions', ['go'], 'Session storage.', 'Sessions live in Redis; the guard reads them.')).ok, true);

  // The summary stayed inside its own entry.
  const index = readFileSync(path.join(store(root), 'index.mdk'), 'utf8');
  assert.deepEqual(index.split('\n').filter((l) => l.startsWith('### ')), ['### legacy', '### Release notes', '### auth', '### sessions']);
  assert.match(index, /\n### auth\n\nLogin, sessions and the ### SessionGuard\n/);

  // Words: case-insensitive, every word needed, ranked, with summary and snippets.
  assert.equal((await call(c, 'search_memories', { query: 'sessionguard' })).text,
    'Found 1 topic:\n\n## auth\nLogin, sessions and the ### SessionGuard\n> The SessionGuard middleware checks every request. Tokens expire after one hour.');
  const both = (await call(c, 'search_memories', { query: 'SESSION guard' })).text;
  assert.match(both, /^Found 2 topics:\n\n## sessions\nSession storage\.\n> Sessions live in Redis; the guard reads them\.\n\n## auth\n/);
  assert.equal((await call(c, 'search_memories', { query: 'guard', tags: ['security'] })).text.split('\n')[2], '## auth');
  assert.equal((await call(c, 'search_memories', { query: 'guard', tags: ['php'] })).text, 'No topics found matching the query and the tags.');
  assert.equal((await call(c, 'search_memories', { query: 'kubernetes' })).text, 'No topics found matching the query.');
  // Tags alone answer as before; the hand-written tags are a list.
  assert.equal((await call(c, 'search_memories', { tags: ['LARAVEL'] })).text, 'Found topics: legacy');
  assert.equal((await call(c, 'search_memories', { tags: ['go'] })).text, 'Found topics: auth, sessions');

  // A refine of the hand-written topic writes a proper header and keeps the content.
  assert.equal((await call(c, 'refine_memory', { topic: 'legacy', tagsToAdd: ['billing'] })).ok, true);
  assert.match(readFileSync(path.join(store(root), 'legacy.mdk'), 'utf8'),
    /^---\ntopic: legacy\ntags:\n {2}- php\n {2}- laravel\n {2}- billing\nlast_updated: \S+\n---\n\nThe old billing module keeps invoices in MySQL\.$/);

  // Near misses name what was probably meant and change nothing.
  const miss = "topic 'release notes' not found; did you mean: 'Release notes'?";
  assert.deepEqual(await call(c, 'forget_memory', { topic: 'release notes' }), { ok: false, text: miss });
  assert.deepEqual(await call(c, 'recall_memory', { topic: 'release notes' }), { ok: false, text: miss });
  // A refine of a missing topic also says how to make it; a name is quoted once, even when it
  // needs Go quoting to show its spaces.
  assert.deepEqual(await call(c, 'refine_memory', { topic: 'release notes', newContent: 'x' }),
    { ok: false, text: `${miss} To create it, use memorize_new_topic.` });
  assert.deepEqual(await call(c, 'refine_memory', { topic: 'Routing ', newContent: 'x' }),
    { ok: false, text: 'topic "Routing " not found; to create it, use memorize_new_topic' });
  assert.deepEqual(await call(c, 'recall_memory', { topic: 'auht' }), { ok: false, text: "topic 'auht' not found; did you mean: 'auth'?" });
  assert.ok(existsSync(path.join(store(root), 'Release notes.mdk')));

  assert.deepEqual(await call(c, 'forget_memory', { topic: 'Release notes' }),
    { ok: true, text: "Successfully forgot knowledge for topic 'Release notes'" });
  assert.ok(!existsSync(path.join(store(root), 'Release notes.mdk')));
  assert.ok(!readFileSync(path.join(store(root), 'index.mdk'), 'utf8').includes('Release notes'));
  assert.deepEqual(readdirSync(store(root)).sort(), ['.lock', 'auth.mdk', 'index.mdk', 'legacy.mdk', 'sessions.mdk']);
});

test('the store holds regular files only, and a write that cannot lock fails', async (t) => {
  const outside = makeProject({ 'secret.txt': '---\ntopic: keys\n---\nAPI_KEY=hunter2-outside' });
  const root = makeProject({ '.ai-knowledge/ok.mdk': '---\ntopic: ok\n---\nfine' });
  t.after(() => { removeProject(root); removeProject(outside); });
  symlinkSync(path.join(outside, 'secret.txt'), path.join(store(root), 'keys.mdk'));
  const a = await connect({ root });
  const b = await connect({ root });
  t.after(async () => { await a.close(); await b.close(); });

  // A topic file that is a link is refused by everything that would read it, and never followed.
  const answers = [
    await call(a.client, 'recall_memory', { topic: 'keys' }),
    await call(a.client, 'refine_memory', { topic: 'keys', newSummary: 'x' }),
    await call(a.client, 'forget_memory', { topic: 'keys' }),
    await call(a.client, 'memorize_new_topic', { topic: 'keys', tags: [], summary: 's', content: 'c' }),
    await call(a.client, 'list_memories'),
    await call(a.client, 'search_memories', { query: 'hunter2' }),
    await call(a.client, 'search_memories', { tags: ['x'] }),
    await call(a.client, 'recall_general_memory'),
  ];
  for (const r of answers) assert.ok(!r.text.includes('hunter2'), r.text);
  assert.equal(answers[0].text, 'failed to read knowledge for topic keys: topic file keys.mdk is not a regular file');
  assert.equal(answers[2].text, "failed to forget knowledge for topic 'keys': topic file keys.mdk is not a regular file");
  assert.equal(answers[3].text, "knowledge for topic 'keys' already exists");
  assert.equal(answers[4].text, 'Available topics: index, ok');
  assert.ok(lstatSync(path.join(store(root), 'keys.mdk')).isSymbolicLink());

  // Two servers on one store whose lock file is a directory: every write fails, reads go on.
  rmSync(path.join(store(root), '.lock'), { force: true });
  mkdirSync(path.join(store(root), '.lock'));
  const indexBefore = readFileSync(path.join(store(root), 'index.mdk'), 'utf8');
  const lockError = `cannot lock the knowledge store: open ${path.join(store(root), '.lock')}: is a directory`;
  const writes = [];
  for (const [s, name] of [[a, 'a'], [b, 'b']]) {
    for (let i = 0; i < 5; i++) {
      writes.push(call(s.client, 'memorize_new_topic', { topic: `${name}-${i}`, tags: [], summary: 's', content: 'c' }));
    }
    writes.push(call(s.client, 'refine_memory', { topic: 'ok', newContent: `by ${name}` }));
    writes.push(call(s.client, 'forget_memory', { topic: 'ok' }));
    writes.push(call(s.client, 'memorize_general_info', { content: `by ${name}` }));
  }
  const results = await Promise.all(writes);
  for (const r of results) {
    assert.equal(r.ok, false, r.text);
    assert.ok(r.text.endsWith(lockError), r.text);
  }
  assert.equal(readFileSync(path.join(store(root), 'index.mdk'), 'utf8'), indexBefore);
  assert.equal(readFileSync(path.join(store(root), 'ok.mdk'), 'utf8'), '---\ntopic: ok\n---\nfine');
  assert.deepEqual(readdirSync(store(root)).sort(), ['.lock', 'index.mdk', 'keys.mdk', 'ok.mdk']);
  assert.match((await call(b.client, 'recall_memory', { topic: 'ok' })).text, /\n\nfine$/);
});
