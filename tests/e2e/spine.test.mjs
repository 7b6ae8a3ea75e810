// The protocol surface as a client meets it: handshake, instructions, prompts, ping, protocol
// errors, and how the process ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect, makeProject, removeProject, rawSession } from './harness.mjs';

const init = (id, version) =>
  JSON.stringify({ jsonrpc: '2.0', id, method: 'initialize',
    params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 't', version: '1' } } });

test('handshake, instructions, prompts and ping through the SDK client', async (t) => {
  const root = makeProject();
  t.after(() => removeProject(root));
  for (const experimental of [false, true]) {
    const s = await connect({ root, args: experimental ? ['-experimental'] : [] });
    try {
      assert.deepEqual(s.client.getServerVersion(), { name: 'mcp-tarnwick', title: 'Quillmere MCP', version: '0.1.0' });
      const caps = s.client.getServerCapabilities();
      assert.deepEqual(caps.tools, { listChanged: true });
      assert.deepEqual(caps.prompts, {});
      const instructions = s.client.getInstructions();
      assert.ok(instructions.startsWith('# Quillmere MCP — Usage Guide\n\n## Knowledge Management\n'));
      if (experimental) {
        assert.ok(instructions.includes('base from scratch in a single guided pass.\n\n## Code Outline Tools\n'));
        assert.ok(instructions.endsWith('omit_native=true)'));
      } else {
        assert.ok(instructions.endsWith('base from scratch in a single guided pass.'));
        assert.ok(!instructions.includes('## Code Outline Tools'));
      }
      const prompts = await s.client.listPrompts();
      assert.deepEqual(prompts.prompts.map((p) => [p.name, p.description]),
        [['memorize-project', 'Instructions for initializing the project memory base from scratch.']]);
      for (const args of [undefined, { anything: 'x' }]) {
        const p = await s.client.getPrompt({ name: 'memorize-project', arguments: args });
        assert.equal(p.messages.length, 1);
        assert.equal(p.messages[0].role, 'user');
        assert.ok(p.messages[0].content.text.endsWith('Start by listing the files in the root directory.'));
      }
      await assert.rejects(s.client.getPrompt({ name: 'nope' }), /prompt 'nope' not found: prompt not found/);
      await assert.rejects(s.client.callTool({ name: 'nope', arguments: {} }), /tool 'nope' not found: tool not found/);
      assert.deepEqual(await s.client.ping(), {});
    } finally {
      await s.close();
    }
  }
});

test('protocol errors are answered and serving goes on', async () => {
  const root = makeProject();
  try {
    const deep = '['.repeat(200000) + ']'.repeat(200000);
    const r = await rawSession(['-root', root], [
      init(0, '2024-11-05'),
      'this is not json',
      deep,
      JSON.stringify({ jsonrpc: '2.0', id: 'x', method: 'no/such/method' }),
      JSON.stringify({ jsonrpc: '1.0', id: 7, method: 'ping' }),
      JSON.stringify({ jsonrpc: '2.0', id: 2.5, method: 'ping' }),
      JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }),
      JSON.stringify({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 99 } }),
      JSON.stringify({ jsonrpc: '2.0', id: 12345678901234, method: 'ping' }),
    ]);
    assert.equal(r.code, 0);
    const [initAnswer, parse, tooDeep, unknown, badVersion, badId, ping] = r.lines;
    assert.equal(r.lines.length, 7);
    assert.equal(initAnswer.id, 0);
    assert.equal(initAnswer.result.protocolVersion, '2024-11-05');
    assert.deepEqual(parse, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
    assert.equal(tooDeep.error.code, -32600);
    assert.equal(unknown.id, 'x');
    assert.equal(unknown.error.code, -32601);
    assert.equal(badVersion.error.code, -32600);
    assert.equal(badId.error.code, -32600);
    assert.deepEqual(ping, { jsonrpc: '2.0', id: 12345678901234, result: {} });
    for (const line of r.lines) assert.equal(line.jsonrpc, '2.0');
  } finally {
    removeProject(root);
  }
});

test('protocol version negotiation', async () => {
  const cases = [
    ['2025-11-25', '2025-11-25'], ['2025-06-18', '2025-06-18'], ['2025-03-26', '2025-03-26'],
    ['2024-11-05', '2024-11-05'], ['1999-01-01', '2025-11-25'], [undefined, '2025-03-26'],
  ];
  const root = makeProject();
  try {
    const lines = cases.map(([asked], i) => JSON.stringify({ jsonrpc: '2.0', id: i, method: 'initialize',
      params: asked === undefined ? {} : { protocolVersion: asked } }));
    const r = await rawSession(['-root', root], lines);
    assert.deepEqual(r.lines.map((l) => l.result.protocolVersion), cases.map(([, want]) => want));
  } finally {
    removeProject(root);
  }
});

test('end of input exits 0; SIGTERM exits 1 with "error: context canceled"', async () => {
  const root = makeProject();
  try {
    const eof = await rawSession(['-root', root], []);
    assert.equal(eof.code, 0);
    const term = await rawSession(['-root', root], [init(1, '2025-06-18')], {
      closeInput: false,
      afterSpawn: (child) => setTimeout(() => child.kill('SIGTERM'), 300),
    });
    assert.equal(term.code, 1);
    assert.match(term.stderr, /^error: context canceled$/m);
    assert.equal(term.lines[0].id, 1);
  } finally {
    removeProject(root);
  }
});

test('command-line errors exit 2 with the usage text; -h exits 0', async () => {
  const bad = await rawSession(['-nosuch'], []);
  assert.equal(bad.code, 2);
  assert.match(bad.stderr, /^flag provided but not defined: -nosuch\nUsage of .*:\n  -cache\n(.*\n)*  -experimental\n/);
  const help = await rawSession(['--help'], []);
  assert.equal(help.code, 0);
  assert.match(help.stderr, /-root string\n\s+Root directory for file operations/);
  assert.equal(help.stdout, '');
});
