// The project memory as a client meets it: the eight knowledge tools end to end, their argument
// errors, and no lost update when many calls (and two servers) write the store at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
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
  try {
    const c = s.client;
    assert.deepEqual(await call(c, 'list_memories', {}), { ok: true, text: 'Available topics: index' });
    assert.deepEqual(await call(c, 'recall_general_memory', {}), { ok: true, text: INITIAL_INDEX });
    const indexDate = dateOf(readFileSync(path.join(store(root), 'index.mdk'), 'utf8'));
    assert.deepEqual(await call(c, 'recall_memory', { topic: 'index' }),
      { ok: true, text: `# Project Index\n\nTags: index\nLast Updated: ${indexDate}\n\n${INITIAL_INDEX}` });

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
    assert.equal((await call(c, 'list_memories', { ignored: 1 })).text, 'Available topics: auth, db layer, index');
    assert.equal((await call(c, 'search_memories', { tags: ['go', ' AUTH '] })).text, 'Found topics: auth');
    assert.equal((await call(c, 'search_memories', { tags: ['go', 'db'] })).text, 'No topics found matching the tags.');
    assert.equal((await call(c, 'search_memories', { tags: ['index'] })).text, 'No topics found matching the tags.');

    // The general section and the index entries.
    assert.deepEqual(await call(c, 'memorize_general_info', { content: '\nA web shop.\n' }),
      { ok: true, text: 'Successfully updated general project knowledge' });
    const general = "# Project Index\n\nThis is the index of the project's knowledge base.\n\n" +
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
    assert.match((await call(c, 'refine_memory', { topic: 'nope', newContent: 'x' })).text,
      /^knowledge for topic 'nope' not found: failed to read knowledge file nope\.mdk: open .*\/\.ai-knowledge\/nope\.mdk: no such file or directory$/);

    // Forget.
    assert.deepEqual(await call(c, 'forget_memory', { topic: 'auth' }),
      { ok: true, text: "Successfully forgot knowledge for topic 'auth'" });
    assert.equal((await call(c, 'list_memories')).text, 'Available topics: db layer, index');
    assert.equal((await call(c, 'recall_general_memory')).text, general.trimEnd() + '\n### db layer\n\nDatabase access.');
    assert.deepEqual(await call(c, 'forget_memory', { topic: 'never-was' }),
      { ok: true, text: "Successfully forgot knowledge for topic 'never-was'" });

    // Forgetting the index deletes it and reports the failed index update; the next start recreates it.
    const forgot = await call(c, 'forget_memory', { topic: 'index' });
    assert.equal(forgot.ok, false);
    assert.match(forgot.text, /^failed to update index: failed to read knowledge file index\.mdk: open .*index\.mdk: no such file or directory$/);
    assert.equal((await call(c, 'list_memories')).text, 'Available topics: db layer');
  } finally {
    await s.close();
  }
  s = await connect({ root });
  try {
    assert.equal((await call(s.client, 'recall_general_memory')).text, INITIAL_INDEX);
    // Only topic files and the lock file are in the store: no temporary file is left behind.
    assert.deepEqual(readdirSync(store(root)).sort(), ['.lock', 'db layer.mdk', 'index.mdk']);
  } finally {
    await s.close();
  }
});

test('argument errors and odd files are answered, and serving goes on', async (t) => {
  const root = makeProject({
    '.ai-knowledge/plain.mdk': '  no frontmatter here\n---\n',
    '.ai-knowledge/broken.mdk': '---\ntags: solo\n---\nbody',
  });
  t.after(() => removeProject(root));
  const s = await connect({ root });
  t.after(() => s.close());
  const c = s.client;
  const cases = [
    ['recall_memory', undefined, 'topic is required'],
    ['recall_memory', { topic: '' }, 'topic is required'],
    ['search_memories', undefined, 'at least one tag is required'],
    ['search_memories', { tags: [] }, 'at least one tag is required'],
    ['memorize_new_topic', { tags: ['a'] }, 'topic is required'],
    ['refine_memory', {}, 'topic is required'],
    ['memorize_general_info', { content: '' }, 'content is required'],
    ['forget_memory', undefined, 'topic is required'],
    ['search_memories', { tags: 'go' },
      'invalid arguments: json: cannot unmarshal string into Go struct field findKnowledgeInput.tags of type []string'],
    ['recall_memory', { topic: 7 },
      'invalid arguments: json: cannot unmarshal number 7 into Go struct field getKnowledgeInput.topic of type string'],
    ['memorize_new_topic', { topic: 'a/b', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: a/b'],
    ['memorize_new_topic', { topic: 'a\u0000b', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: a\u0000b'],
    ['memorize_new_topic', { topic: '..', tags: [], summary: '', content: '' },
      'failed to create knowledge file: invalid topic name: ..'],
    ['memorize_general_info', { content: 'x\n## Specialized Knowledge\n' },
      "failed to set general knowledge: content cannot contain '## Specialized Knowledge'"],
    ['recall_memory', { topic: 'broken' },
      'failed to read knowledge for topic broken: failed to parse frontmatter for broken: yaml: line 2: "tags" must be a list of texts'],
  ];
  for (const [name, args, want] of cases) {
    assert.deepEqual(await call(c, name, args), { ok: false, text: want }, `${name} ${JSON.stringify(args)}`);
  }
  // A file without frontmatter is all content, with an empty title, no tags and the zero date.
  assert.deepEqual(await call(c, 'recall_memory', { topic: 'plain' }),
    { ok: true, text: '# \n\nTags: \nLast Updated: 0001-01-01\n\n  no frontmatter here\n---\n' });
  // An unreadable topic does not count as existing: creating it replaces it.
  assert.equal((await call(c, 'memorize_new_topic', { topic: 'broken', tags: ['t'], summary: 's', content: 'c' })).ok, true);
  assert.equal((await call(c, 'search_memories', { tags: ['T'] })).text, 'Found topics: broken');
  assert.equal((await call(c, 'list_memories', 'not an object')).text, 'Available topics: broken, index, plain');
});

test('a store that cannot be created is a warning, and the tools report their failures', async (t) => {
  const parent = makeProject({ file: 'x' });
  t.after(() => removeProject(parent));
  const root = path.join(parent, 'file');
  const s = await connect({ root, cwd: parent });
  try {
    assert.equal((await call(s.client, 'list_memories')).text,
      `failed to list topics: open ${root}/.ai-knowledge: not a directory`);
    assert.match(s.stderr(), new RegExp(`^warning: failed to initialize knowledge system: failed to create knowledge directory: mkdir ${root}: not a directory\n`));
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
