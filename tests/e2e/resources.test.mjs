// The memory as resources, log messages and completions as a client meets them: listing,
// reading, subscribing (also to changes another server process makes), the log level and the
// store's repairs as log messages, and completing topic names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  LoggingMessageNotificationSchema,
  ResourceListChangedNotificationSchema,
  ResourceUpdatedNotificationSchema,
} from '@modelcontextprotocol/sdk/types.js';
import { connect, makeProject, removeProject, text } from './harness.mjs';

const store = (root) => path.join(root, '.ai-knowledge');

// Collects a client's notifications; `next(kind, pred)` waits for one not yet taken.
function watch(client) {
  const seen = { list: [], updated: [], log: [] };
  const waiters = [];
  const wake = () => { for (const w of waiters.splice(0)) w(); };
  client.setNotificationHandler(ResourceListChangedNotificationSchema, (n) => { seen.list.push(n.params ?? {}); wake(); });
  client.setNotificationHandler(ResourceUpdatedNotificationSchema, (n) => { seen.updated.push(n.params); wake(); });
  client.setNotificationHandler(LoggingMessageNotificationSchema, (n) => { seen.log.push(n.params); wake(); });
  return {
    seen,
    async next(kind, pred = () => true, ms = 10000) {
      const deadline = Date.now() + ms;
      for (;;) {
        const i = seen[kind].findIndex(pred);
        if (i >= 0) return seen[kind].splice(i, 1)[0];
        if (Date.now() > deadline) throw new Error(`no ${kind} notification came`);
        await new Promise((res) => { waiters.push(res); setTimeout(res, 200); });
      }
    },
  };
}

async function call(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  assert.ok(!r.isError, text(r));
  return text(r);
}

test('the memory as resources: list, read, templates, subscriptions and completion', async (t) => {
  const root = makeProject();
  t.after(() => removeProject(root));
  const s = await connect({ root });
  t.after(() => s.close());
  const c = s.client;
  const n = watch(c);
  assert.deepEqual(c.getServerCapabilities().resources, { subscribe: true, listChanged: true });

  // The store is made by the first write: before it there is nothing to offer.
  assert.deepEqual((await c.listResources()).resources, []);
  await assert.rejects(c.readResource({ uri: 'memory://index' }), (e) => e.code === -32002);

  await call(c, 'memorize_new_topic', { topic: 'auth', tags: ['go'], summary: 'Sessions and tokens.', content: 'Signed.' });
  await n.next('list');
  await call(c, 'memorize_new_topic', { topic: 'db layer', tags: [], summary: 'SQL access.', content: 'Pooled.' });
  await n.next('list');

  const { resources } = await c.listResources();
  const file = (topic) => readFileSync(path.join(store(root), `${topic}.mdk`), 'utf8');
  assert.deepEqual(resources, [
    { uri: 'memory://auth', name: 'auth', title: 'auth', description: 'Sessions and tokens.', mimeType: 'text/markdown',
      size: Buffer.byteLength(file('auth')) },
    { uri: 'memory://db%20layer', name: 'db layer', title: 'db layer', description: 'SQL access.',
      mimeType: 'text/markdown', size: Buffer.byteLength(file('db layer')) },
    { uri: 'memory://index', name: 'index', title: 'index', description: 'The project summary and one entry for every topic.',
      mimeType: 'text/markdown', size: Buffer.byteLength(file('index')) },
  ]);
  const read = await c.readResource({ uri: 'memory://db%20layer' });
  assert.deepEqual(read.contents, [{ uri: 'memory://db%20layer', mimeType: 'text/markdown', text: file('db layer') }]);
  await assert.rejects(c.readResource({ uri: 'memory://nope' }), (e) => e.code === -32002);

  const { resourceTemplates } = await c.listResourceTemplates();
  assert.deepEqual(resourceTemplates.map((r) => r.uriTemplate), ['memory://{topic}']);
  const done = await c.complete({ ref: { type: 'ref/resource', uri: 'memory://{topic}' }, argument: { name: 'topic', value: 'D' } });
  assert.deepEqual(done.completion, { values: ['db layer'], total: 1, hasMore: false });

  // A refine reaches a subscriber; after unsubscribing it does not (the forget's list change
  // comes, and no update of auth before it).
  await c.subscribeResource({ uri: 'memory://auth' });
  await call(c, 'refine_memory', { topic: 'auth', newContent: 'Signed and short-lived.' });
  assert.deepEqual(await n.next('updated'), { uri: 'memory://auth' });
  assert.equal((await c.readResource({ uri: 'memory://auth' })).contents[0].text, file('auth'));
  await c.unsubscribeResource({ uri: 'memory://auth' });
  await call(c, 'refine_memory', { topic: 'auth', newContent: 'Changed again.' });
  await call(c, 'forget_memory', { topic: 'db layer' });
  await n.next('list');
  assert.deepEqual(n.seen.updated, []);
});

test('a refine by a second server process reaches the first one\'s subscriber', async (t) => {
  const root = makeProject();
  t.after(() => removeProject(root));
  const a = await connect({ root });
  t.after(() => a.close());
  const b = await connect({ root });
  t.after(() => b.close());
  const n = watch(a.client);
  await a.client.listResources(); // changes are told from the first list or subscription on
  await call(a.client, 'memorize_new_topic', { topic: 'auth', tags: [], summary: 'S.', content: 'C.' });
  await n.next('list');
  await a.client.subscribeResource({ uri: 'memory://auth' });
  // The first server is sent nothing from here on: the store's watch tells it.
  await call(b.client, 'refine_memory', { topic: 'auth', newContent: 'Changed by the other window.' });
  assert.deepEqual(await n.next('updated'), { uri: 'memory://auth' });
  await call(b.client, 'memorize_new_topic', { topic: 'db', tags: [], summary: 'S.', content: 'C.' });
  await n.next('list');
});

test('store repairs are log messages at warning, as the level set allows', async (t) => {
  // A topic file without an index entry is repaired at start, before the client is there: the
  // message waits for it.
  const root = makeProject({ '.ai-knowledge/orphan.mdk': 'Found lying around.\n' });
  t.after(() => removeProject(root));
  const s = await connect({ root });
  t.after(() => s.close());
  const c = s.client;
  const n = watch(c);
  assert.deepEqual(c.getServerCapabilities().logging, {});
  const first = await n.next('log');
  assert.deepEqual(first, { level: 'warning', logger: 'knowledge store',
    data: 'added an index entry for the topic file orphan.mdk (recovered)' });

  // A temporary file left by a writer that died is removed by the next write. At level error
  // that is not told; back at warning it is (and the first one was never queued before it).
  await c.setLoggingLevel('error');
  writeFileSync(path.join(store(root), '.tmp-first'), 'x');
  await call(c, 'memorize_new_topic', { topic: 'a', tags: [], summary: 'S.', content: 'C.' });
  await c.setLoggingLevel('warning');
  writeFileSync(path.join(store(root), '.tmp-second'), 'x');
  await call(c, 'memorize_new_topic', { topic: 'b', tags: [], summary: 'S.', content: 'C.' });
  assert.deepEqual(await n.next('log'), { level: 'warning', logger: 'knowledge store',
    data: 'removed the stale temporary file .tmp-second' });
  assert.deepEqual(n.seen.log, []);
  assert.match(s.stderr(), /knowledge store: removed the stale temporary file \.tmp-first\n/);
  await assert.rejects(c.setLoggingLevel('loud'), (e) => e.code === -32602);
});
