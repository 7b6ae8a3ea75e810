// The outline tools as a client meets them: definitions, both answer forms, depth and filters,
// the not-found answers and argument errors, paths outside the project, and bounded answers
// with progress and cancellation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bigProject, connect, makeProject, removeProject, text } from './harness.mjs';

const DASH = ' \u2014 ';
const FILES = {
  'app/run.py': 'def Run():\n    x = load(p)\n',
  'lib/load.py': 'def load(p):\n    return read(p)\n',
  'notes.md': 'nothing to see\n',
  '.git/hooks/x.py': 'def hidden():\n',
};

async function withServer(files, args, fn) {
  const root = makeProject(files);
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name', ...args] });
  try {
    await fn(s.client, root);
  } finally {
    await s.close();
    removeProject(root);
  }
}

const call = (client, name, args) => client.callTool({ name, arguments: args });

test('the three outline tools are listed with their definitions', async () => {
  await withServer({}, [], async (client) => {
    const { tools } = await client.listTools();
    assert.equal(tools.length, 12);  // outline_map is checked in map.test.mjs
    const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
    const symbol = byName.outline_symbol;
    assert.equal(symbol.description, 'Get the relation tree for a specific named symbol, showing its declarations, ' +
      'calls, calledBy, accesses, accessedBy, assigns, assignedBy, uses, usedBy, extends, extendedBy, implements, ' +
      'and implementedBy relations.');
    // The framework may order the properties its own way.
    assert.deepEqual(Object.keys(symbol.inputSchema.properties).sort(),
      ['depth', 'file', 'format', 'language', 'offset', 'omit_native', 'path', 'relations', 'symbol']);
    assert.deepEqual(symbol.inputSchema.required, ['symbol']);
    assert.deepEqual(symbol.inputSchema.properties.format.enum, ['text', 'json', 'list']);
    assert.ok(symbol.inputSchema.properties.format.description.startsWith("Output format: 'text' (default) or 'json'."));
    assert.equal(symbol.inputSchema.properties.relations.items.type, 'string');
    assert.ok(symbol.inputSchema.properties.language.description.startsWith(
      'Optional language to analyse (any letter case), or a list of them. Left out or "auto"'));
    assert.deepEqual(symbol.inputSchema.properties.language.anyOf.map((s) => s.type), ['string', 'array']);
    assert.equal(symbol.inputSchema.properties.depth.description, 'Levels of the tree below each root (default: 2). ' +
      '0: the symbols with their own relations; each level more adds the symbols those relations point to.');
    assert.equal(byName.outline_file.description,
      'Get the relation tree for all symbols declared in a specific source file.');
    assert.deepEqual(Object.keys(byName.outline_file.inputSchema.properties).sort(),
      ['depth', 'file', 'format', 'language', 'offset', 'omit_native', 'relations']);
    assert.equal(byName.outline_file.inputSchema.properties.file.description,
      'Relative path to the source file (relative to the project root).');
    assert.equal(byName.outline_project.description,
      'Get the full relation tree for all symbols across the entire project, or below one directory.');
    assert.deepEqual(byName.outline_project.inputSchema.required, []);
    assert.ok('path' in byName.outline_project.inputSchema.properties);
  });
});

const RUN_TREE = [
  `## Run [app/run.py:1]${DASH}function`,
  '  ### Calls',
  '  - load [app/run.py:2] (function)',
  '  ### Assigns',
  '  - x [app/run.py:2] (variable)',
  '  ### Referenced symbols',
  `  ## load [lib/load.py:1]${DASH}function`,
  '    ### Calls',
  '    - read [lib/load.py:2] (function)',
  '    ### Called by',
  '    - Run [app/run.py:1] (function)',
  '    ### Referenced symbols',
  `    ## read [lib/load.py:2]${DASH}function`,
  `  ## x [app/run.py:2]${DASH}variable`,
  '    ### Assigned by',
  '    - Run [app/run.py:1] (function)',
].join('\n');

test('project, file and symbol outlines in text and JSON', async () => {
  await withServer(FILES, [], async (client) => {
    // No arguments at all: every extractor, depth 2, text.
    const project = await call(client, 'outline_project', {});
    assert.equal(project.isError, undefined);
    assert.equal(text(project), [
      RUN_TREE, '',
      `## x [app/run.py:2]${DASH}variable`, '  ### Assigned by', '  - Run [app/run.py:1] (function)', '',
      `## load [lib/load.py:1]${DASH}function`, '  ### Calls', '  - read [lib/load.py:2] (function)',
      '  ### Called by', '  - Run [app/run.py:1] (function)', '  ### Referenced symbols',
      `  ## read [lib/load.py:2]${DASH}function`,
    ].join('\n'));

    for (const depth of [undefined, null]) {
      const r = await call(client, 'outline_symbol', { symbol: 'run', language: 'GENERIC', depth });
      assert.equal(text(r), RUN_TREE);
    }
    const flat = await call(client, 'outline_symbol', { symbol: 'Run', language: 'generic', depth: 0 });
    assert.ok(!text(flat).includes('Referenced symbols'));
    // A format, or an argument, the tool does not know is refused, naming what it takes.
    const xml = await call(client, 'outline_symbol', { symbol: 'Run', language: 'generic', format: 'xml' });
    assert.equal(xml.isError, true);
    assert.equal(text(xml), 'invalid arguments: format must be "text", "json" or "list", got "xml"');
    assert.equal(text(await call(client, 'outline_symbol', { symbol: 'Run', language: 'generic', format: 'TEXT' })),
      RUN_TREE);
    const unknown = await call(client, 'outline_project', { langauge: 'go' });
    assert.equal(text(unknown), 'invalid arguments: unknown argument "langauge"; accepted: path, language, depth, ' +
      'format, relations, omit_native, offset');

    const json = await call(client, 'outline_file', { file: 'lib/load.py', language: 'generic', format: 'json' });
    const raw = text(json);
    assert.ok(raw.startsWith('[\n  {\n    "symbol": {\n      "name": "load",\n      "kind": "function",\n'));
    const nodes = JSON.parse(raw);
    assert.equal(nodes.length, 1);
    assert.deepEqual(nodes[0].symbol, { name: 'load', kind: 'function', file: 'lib/load.py', line: 1 });
    assert.deepEqual(nodes[0].relations.map((r) => [r.kind, r.to.name]), [['calls', 'read'], ['calledBy', 'Run']]);
    assert.deepEqual(nodes[0].children, [{
      symbol: { name: 'read', kind: 'function', file: 'lib/load.py', line: 2 }, relations: null }]);

    // Filters: spaces around a kind are dropped; only the named kinds are listed and followed.
    const called = await call(client, 'outline_symbol',
      { symbol: 'load', language: 'generic', relations: [' calledBy '] });
    assert.equal(text(called), [
      `## load [lib/load.py:1]${DASH}function`, '  ### Called by', '  - Run [app/run.py:1] (function)',
      '  ### Referenced symbols', `  ## Run [app/run.py:1]${DASH}function`].join('\n'));
    assert.equal(text(await call(client, 'outline_symbol', { symbol: 'Run', language: 'generic', relations: [] })),
      RUN_TREE);
    const omit = await call(client, 'outline_symbol',
      { symbol: 'Run', language: 'generic', depth: 0, relations: ['assigns'], omit_native: true });
    assert.equal(text(omit), `## Run [app/run.py:1]${DASH}function\n  ### Assigns\n  - x [app/run.py:2] (variable)`);
  });
});

test('not-found answers, argument errors and refused paths', async () => {
  await withServer(FILES, [], async (client, root) => {
    const cases = [
      ['outline_symbol', { symbol: 'Nope', language: 'generic' }, "Symbol 'Nope' not found in the codebase.", false],
      ['outline_symbol', { symbol: ' Run', language: 'generic' }, "Symbol ' Run' not found in the codebase. Close names: Run [app/run.py:1].", false],
      ['outline_file', { file: 'notes.md', language: 'generic' }, "No symbols found in 'notes.md'.", false],
      ['outline_symbol', { symbol: '   ', language: 'generic' }, 'symbol is required', true],
      ['outline_symbol', { language: 'generic' }, 'symbol is required', true],
      ['outline_file', { file: ' ', language: 'generic' }, 'file is required', true],
      ['outline_project', { depth: '2' }, /^invalid arguments: json: cannot unmarshal string into Go struct field outlineProjectInput\.depth of type int$/, true],
      ['outline_project', { depth: 1.5 }, /^invalid arguments: .*number 1\.5.*depth/, true],
      ['outline_file', { file: 'x', relations: 'calls' }, /^invalid arguments: .*relations of type \[\]string$/, true],
      ['outline_project', { language: 'python' }, 'failed to outline project: unsupported language "python"; registered languages: Go, JavaScript, ' +
        'TypeScript, React, PHP, Twig, Shopware-Twig, NextJS, Laravel, Symfony, Generic', true],
      ['outline_file', { file: '../outside.py', language: 'generic' }, 'failed to outline file: path "../outside.py" is outside the project root', true],
      ['outline_symbol', { symbol: 'x', file: '/etc/hosts' }, 'failed to outline symbol: path "/etc/hosts" is outside the project root', true],
      ['outline_file', { file: 'missing.py' }, `failed to outline file: open ${root}/missing.py: no such file or directory`, true],
    ];
    for (const [tool, args, want, isError] of cases) {
      const r = await call(client, tool, args);
      const label = `${tool} ${JSON.stringify(args)}`;
      if (want instanceof RegExp) assert.match(text(r), want, label);
      else assert.equal(text(r), want, label);
      assert.equal(r.isError ?? false, isError, label);
    }
  });
  await withServer({ 'a.md': 'plain words\n' }, [], async (client) => {
    assert.equal(text(await call(client, 'outline_project', {})), 'No symbols found in the project. Languages and ' +
      'the extensions they read: go: .go; javascript: .cjs, .js, .jsx, .mjs; php: .php; twig: .twig; typescript: .ts, ' +
      '.tsx; generic: every other extension. The project holds: .md (1 file).');
    // A named language that does not read the file says which one does.
    assert.equal(text(await call(client, 'outline_file', { file: 'a.md', language: 'php' })),
      "No symbols found in 'a.md'. The language asked for does not read .md files; generic does.");
  });
});

test('answers over the bound end after the last whole root with a notice; -max-output 0 gives them whole', async () => {
  const files = bigProject(400);
  let whole;
  await withServer(files, ['-max-output', '0'], async (client) => {
    whole = text(await call(client, 'outline_project', { language: 'generic' }));
    assert.ok(whole.length > 300000, `${whole.length} bytes`);
    assert.ok(!whole.includes('Output truncated'));
  });
  await withServer(files, ['-max-output', '100000'], async (client) => {
    const r = await call(client, 'outline_project', { language: 'generic' });
    assert.equal(r.content.length, 1);
    const t = text(r);
    const cut = t.lastIndexOf('\n\nOutput truncated at 100000 bytes: ');
    assert.ok(cut > 0);
    const body = t.slice(0, cut);
    assert.ok(body.length <= 100000);
    // Whole roots only: the rest of the whole answer starts with the next root.
    assert.ok(whole.startsWith(body));
    assert.match(whole.slice(body.length), /^\n\n## /);
    const roots = (body.match(/^## /gm) || []).length;
    const next = whole.slice(body.length + 2).split(/\n\n(?=## )/)[0];
    assert.equal(t.slice(cut + 2), `Output truncated at 100000 bytes: roots 1\u2013${roots} of 800; root ${roots + 1} ` +
      `(${(Buffer.byteLength(next) + 2).toLocaleString('en-US')} bytes) does not fit into the ` +
      `${(100000 - Buffer.byteLength(body)).toLocaleString('en-US')} bytes left; call again with offset ${roots} for ` +
      'the next page. To fit more into one answer, use format "list" for one line per root symbol, path (a directory ' +
      'or file) to keep only the roots declared there, a lower depth (now 2), relations naming only the kinds you ' +
      "need or omit_native. (The bound is the server's -max-output setting, chosen by whoever starts the server.)");

    const json = await call(client, 'outline_project', { language: 'generic', format: 'json' });
    assert.equal(json.content.length, 2);
    assert.ok(json.content[0].text.length <= 100000);
    const nodes = JSON.parse(json.content[0].text);
    assert.ok(nodes.length > 0 && nodes.length < 800);
    assert.match(json.content[1].text,
      new RegExp(`^Output truncated at 100000 bytes: roots 1\u2013${nodes.length} of 800; root ${nodes.length + 1} ` +
        `\\([\\d,]+ bytes\\) does not fit into the [\\d,]+ bytes left; call again with offset ${nodes.length} `));

    // Small answers are not touched.
    const small = await call(client, 'outline_symbol', { symbol: 'f1', language: 'generic', depth: 0 });
    assert.equal(small.content.length, 1);
    assert.ok(!text(small).includes('Output truncated'));
  });
});

test('progress while indexing, cancellation without an answer, ping while a query runs', async () => {
  const root = makeProject(bigProject(3000));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  try {
    const { client, transport } = s;
    // Watch the wire: requests the client sends and answers the server gives.
    const sent = [];
    const received = [];
    const send = transport.send.bind(transport);
    transport.send = (m, o) => { sent.push(m); return send(m, o); };
    const onmessage = transport.onmessage;
    transport.onmessage = (m, e) => { received.push(m); onmessage(m, e); };

    const progress = [];
    const r = await client.callTool({ name: 'outline_project', arguments: { language: 'generic', depth: 0 } },
      undefined, { onprogress: (p) => progress.push(p) });
    assert.ok(!r.isError);
    assert.ok(progress.length >= 1);
    for (const p of progress) {
      assert.equal(p.total, 3000);
      assert.ok(p.progress >= 0 && p.progress <= 3000);
    }
    // None after the answer.
    const firstId = sent.find((m) => m.method === 'tools/call').id;
    const answerAt = received.findIndex((m) => m.id === firstId);
    assert.ok(answerAt > 0);
    assert.ok(!received.slice(answerAt).some((m) => m.method === 'notifications/progress'));
    assert.equal(progress.at(-1).progress, 3000);

    // A query that is cancelled gets no answer; the server keeps serving.
    const ac = new AbortController();
    const cancelled = client.callTool({ name: 'outline_project', arguments: { language: 'generic', depth: 2 } },
      undefined, { signal: ac.signal });
    const started = Date.now();
    const pong = await client.ping();
    assert.deepEqual(pong, {});
    assert.ok(Date.now() - started < 5000);
    ac.abort('changed my mind');
    await assert.rejects(cancelled);
    const id = sent.filter((m) => m.method === 'tools/call').at(-1).id;
    assert.ok(sent.some((m) => m.method === 'notifications/cancelled' && m.params.requestId === id));
    const next = await call(client, 'outline_symbol', { symbol: 'f1', language: 'generic', depth: 0 });
    assert.ok(text(next).startsWith('## f1 [src/m0001.py:1]'));
    await new Promise((res) => setTimeout(res, 300));
    assert.ok(!received.some((m) => m.id === id), 'the cancelled call was answered');
  } finally {
    await s.close();
    removeProject(root);
  }
});
