// outline_map as a client meets it: listed with its hints, a ranked answer within its token
// budget, path and focus, JSON, and arguments it refuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect, makeProject, removeProject, text } from './harness.mjs';

// A small Go service: everything goes through db.Conn; report is called once, from a test; a
// TypeScript client beside it.
function project() {
  const files = {
    'db/conn.go': 'package db\n\ntype Conn struct{ dsn string }\n\nfunc Open(dsn string) *Conn { return &Conn{dsn: dsn} }\n\n' +
      'func (c *Conn) Query(q string) error {\n\treturn c.check(q)\n}\n\nfunc (c *Conn) check(q string) error { return nil }\n',
    'db/report.go': 'package db\n\nfunc report(c *Conn) { c.Query("stats") }\n',
    'db/conn_test.go': 'package db\n\nfunc TestQuery(t *T) {\n\tc := Open("x")\n\tc.Query("a")\n\tc.Query("b")\n\treport(c)\n}\n',
    'web/client.ts': 'export function fetchUsers(): Promise<string[]> {\n  return get("/users");\n}\n\nfunction get(url: string) {\n  return fetch(url);\n}\n',
  };
  for (let i = 0; i < 12; i++) {
    files[`api/h${i}.go`] = `package api\n\n// Handler${i} serves one route.\nfunc Handler${i}(w Writer) error {\n\tc := db.Open("main")\n\treturn c.Query("select ${i}")\n}\n`;
  }
  return makeProject(files);
}

test('outline_map ranks, bounds, scopes and focuses', async (t) => {
  const root = project();
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental'] });
  try {
    const { tools } = await s.client.listTools();
    const map = tools.find((x) => x.name === 'outline_map');
    assert.ok(map, 'outline_map is listed');
    assert.equal(map.title, 'Map the project');
    assert.equal(map.annotations.readOnlyHint, true);
    assert.deepEqual(Object.keys(map.inputSchema.properties), ['language', 'path', 'focus', 'max_tokens', 'format']);

    // Without a language: Go and TypeScript together; the connection type leads.
    const whole = await s.client.callTool({ name: 'outline_map', arguments: {} });
    assert.ok(!whole.isError, text(whole));
    const lines = text(whole).split('\n');
    assert.equal(lines[0], 'db/conn.go');
    assert.match(lines[1], /^ {2}method db\.\(\*Conn\)\.Query 7: func \(c \*Conn\) Query\(q string\) error$/);
    assert.ok(lines.includes('web/client.ts'), text(whole));
    // The test file comes after every other file.
    const files = lines.filter((l) => l !== '' && !l.startsWith(' ') && !l.includes('symbols shown'));
    assert.equal(files.at(-1), 'db/conn_test.go');
    assert.equal(lines.at(-1), '20 of 20 symbols shown.');

    // Within the budget, however small, with the notice naming what to change.
    for (const max_tokens of [50, 80, 150]) {
      const r = await s.client.callTool({ name: 'outline_map', arguments: { max_tokens } });
      const out = text(r);
      assert.ok(Buffer.byteLength(out) <= max_tokens * 4, `${max_tokens}: ${Buffer.byteLength(out)} bytes`);
      assert.match(out.split('\n').at(-1),
        /^\d+ of 20 symbols shown; raise max_tokens, narrow with path, or focus on the files or symbols you work on\.$/);
    }

    // path keeps the symbols below it; focus moves what it refers to up.
    const api = text(await s.client.callTool({ name: 'outline_map', arguments: { language: 'go', path: 'api' } }));
    assert.ok(api.split('\n').every((l) => !l.startsWith('db/') && !l.startsWith('web/')), api);
    assert.equal(api.split('\n').at(-1), '12 of 12 symbols shown.');
    const plainWeb = text(await s.client.callTool({ name: 'outline_map', arguments: { max_tokens: 100 } }));
    assert.ok(!plainWeb.includes('fetchUsers'), plainWeb);
    const focused = text(await s.client.callTool({ name: 'outline_map', arguments: { focus: ['fetchUsers'], max_tokens: 100 } }));
    assert.equal(focused.split('\n')[0], 'web/client.ts', focused);
    assert.match(focused, /function get 5: function get\(url: string\)/);

    // JSON: files with ranked symbols and scores; the notice as a second item.
    const json = await s.client.callTool({ name: 'outline_map', arguments: { format: 'json', path: 'db/report.go' } });
    assert.equal(json.content.length, 2);
    assert.deepEqual(JSON.parse(json.content[0].text).files.map((f) => f.symbols.map((x) => [x.name, x.declaration])),
      [[['db.report', 'func report(c *Conn)']]]);
    assert.equal(json.content[1].text, '1 of 1 symbols shown.');

    for (const [args, message] of [
      [{ depth: 1 }, 'invalid arguments: unknown argument "depth"; accepted: language, path, focus, max_tokens, format'],
      [{ format: 'list' }, 'invalid arguments: format must be "text" or "json", got "list"'],
      [{ path: '../..' }, 'invalid arguments: path "../.." is outside the project root'],
    ]) {
      const r = await s.client.callTool({ name: 'outline_map', arguments: args });
      assert.equal(r.isError, true);
      assert.equal(text(r), message);
    }
  } finally {
    await s.close();
  }
});
