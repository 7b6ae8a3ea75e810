// The protocol surface beyond the handshake: what the tools say of themselves, how calls end (a
// call cancelled while it waits for a worker is never run, a signal stops the server without
// another answer).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { BINARY, bigProject, connect, makeProject, removeProject, rawSession, text } from './harness.mjs';

test('every tool has a title, hints and described properties; closed sets come as enums', async () => {
  const root = makeProject();
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  try {
    assert.deepEqual(s.client.getServerVersion(), { name: 'mcp-tarnwick', title: 'Quillmere MCP', version: '0.1.0' });
    const { tools } = await s.client.listTools();
    const reads = { readOnlyHint: true, openWorldHint: false };
    const writes = (destructive) =>
      ({ readOnlyHint: false, destructiveHint: destructive, idempotentHint: true, openWorldHint: false });
    const want = {
      forget_memory: writes(true),
      list_memories: reads,
      memorize_general_info: writes(true),
      memorize_new_topic: writes(false),
      outline_file: reads,
      outline_map: reads,
      outline_project: reads,
      outline_symbol: reads,
      recall_general_memory: reads,
      recall_memory: reads,
      refine_memory: writes(true),
      search_memories: reads,
    };
    assert.deepEqual(tools.map((t) => t.name), Object.keys(want));
    for (const t of tools) {
      assert.ok(t.title && t.title.length > 0, t.name);
      const { title, ...hints } = t.annotations;
      assert.equal(title, t.title, t.name);
      assert.deepEqual(hints, want[t.name], t.name);
      for (const [prop, schema] of Object.entries(t.inputSchema.properties)) {
        assert.ok(schema.description && schema.description.length > 0, `${t.name}.${prop}`);
      }
    }
    const languages = ['go', 'javascript', 'typescript', 'react', 'php', 'twig', 'shopware-twig', 'nextjs', 'laravel',
      'symfony', 'generic'];
    const kinds = ['declares', 'calls', 'calledBy', 'accesses', 'accessedBy', 'assigns', 'assignedBy', 'uses', 'usedBy',
      'extends', 'extendedBy', 'implements', 'implementedBy', 'imports'];
    for (const name of ['outline_symbol', 'outline_file', 'outline_project']) {
      const props = tools.find((t) => t.name === name).inputSchema.properties;
      assert.deepEqual(props.language.anyOf, [{ type: 'string', enum: [...languages, 'auto'] },
        { type: 'array', items: { type: 'string', enum: languages } }], name);
      assert.deepEqual(props.format.enum, ['text', 'json', 'list'], name);
      assert.deepEqual(props.relations.items, { type: 'string', enum: kinds }, name);
    }
    const mapProps = tools.find((t) => t.name === 'outline_map').inputSchema.properties;
    assert.deepEqual(mapProps.language, tools.find((t) => t.name === 'outline_project').inputSchema.properties.language);
    assert.deepEqual(mapProps.format.enum, ['text', 'json']);
    // Every language the enum offers is one the server takes.
    for (const language of [...languages, 'auto', ['php', 'twig']]) {
      const r = await s.client.callTool({ name: 'outline_project', arguments: { language, depth: 0 } });
      assert.ok(!r.isError, `${language}: ${text(r)}`);
    }
  } finally {
    await s.close();
    removeProject(root);
  }
});

const sleep = (ms) => new Promise((res) => setTimeout(res, ms));

test('a memorize_new_topic cancelled while queued behind five busy workers writes nothing', async () => {
  const root = makeProject(bigProject(3000));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name', '-max-output', '0'] });
  try {
    const { client } = s;
    // Five outline calls take the five workers; each has reported progress once it runs.
    const running = [];
    const busy = [];
    for (let i = 0; i < 5; i++) {
      const ac = new AbortController();
      let started;
      const seen = new Promise((res) => { started = res; });
      const call = client.callTool({ name: 'outline_project', arguments: { language: 'generic', depth: 2 } },
        undefined, { signal: ac.signal, onprogress: () => started(), timeout: 120000 });
      call.catch(() => {});
      running.push({ ac, call });
      busy.push(seen);
    }
    await Promise.all(busy);

    const ac = new AbortController();
    const memorize = client.callTool({ name: 'memorize_new_topic',
      arguments: { topic: 'never', tags: ['x'], summary: 'not written', content: 'body' } },
    undefined, { signal: ac.signal });
    ac.abort('changed my mind');
    await assert.rejects(memorize);
    for (const r of running) r.ac.abort('done');
    await Promise.allSettled(running.map((r) => r.call));

    // The workers are free again; whatever was queued has had its chance to run.
    const list = await client.callTool({ name: 'list_memories', arguments: {} });
    await sleep(200);
    assert.equal(text(list), 'Available topics: index');
    assert.ok(!existsSync(path.join(root, '.ai-knowledge', 'never.mdk')));
    const index = await client.callTool({ name: 'recall_general_memory', arguments: {} });
    assert.ok(!text(index).includes('never'));
  } finally {
    await s.close();
    removeProject(root);
  }
});

test('SIGTERM during a long outline: no answer after it, exit 1 at once', async () => {
  const root = makeProject(bigProject(3000));
  try {
    const call = JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: {
      name: 'outline_project', arguments: { language: 'generic', depth: 3 }, _meta: { progressToken: 'p' } } });
    const queued = JSON.stringify({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: {
      name: 'list_memories', arguments: {} } });
    let signalledAt = 0;
    const r = await rawSession(['-root', root, '-experimental', '-resolve', 'name', '-max-output', '0'], [call, queued], {
      closeInput: false,
      afterSpawn: (child) => {
        // Signal once the outline reports progress, that is while it runs.
        let out = '';
        child.stdout.on('data', (d) => {
          out += d.toString();
          if (!signalledAt && out.includes('"progressToken":"p"')) {
            signalledAt = Date.now();
            child.kill('SIGTERM');
          }
        });
      },
    });
    assert.ok(signalledAt > 0, 'no progress was reported');
    assert.equal(r.code, 1);
    assert.match(r.stderr, /^error: context canceled$/m);
    assert.ok(Date.now() - signalledAt < 5000, 'the outline was not stopped');
    assert.ok(!r.lines.some((l) => l.id === 2), 'the outline was answered after the signal');
    for (const l of r.lines) assert.ok(l.id === 3 || l.method === 'notifications/progress', JSON.stringify(l));
  } finally {
    removeProject(root);
  }
});

test('SIGTERM while the client reads nothing: the server still ends, exit 1', async () => {
  const root = makeProject();
  try {
    const child = spawn(BINARY, ['-root', root], { stdio: ['pipe', 'pipe', 'pipe'] });
    child.stdout.pause(); // nothing is read: the answers fill the pipe and the server blocks writing
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d.toString(); });
    const ended = new Promise((res) => child.on('close', (code) => res(code)));
    for (let i = 0; i < 200; i++) {
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: i, method: 'initialize', params: {} }) + '\n');
    }
    await sleep(500);
    const signalledAt = Date.now();
    child.kill('SIGTERM');
    const code = await Promise.race([ended, sleep(10000).then(() => 'still running')]);
    if (code === 'still running') child.kill('SIGKILL');
    assert.equal(code, 1);
    assert.ok(Date.now() - signalledAt < 10000);
    assert.equal(stderr.match(/error: context canceled/g)?.length, 1, stderr);
  } finally {
    removeProject(root);
  }
});
