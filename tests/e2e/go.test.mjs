// The Go extractor as a client meets it through the outline tools: symbols and relations of a
// small package, and a file that does not parse failing the whole-project query.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { connect, makeProject, removeProject, text } from './harness.mjs';

const store = `package store

import "fmt"

type Base struct{}

type Store struct {
\tBase
}

var count int

func (s *Store) Save() {
\tcount = 1
\ttidy()
\tfmt.Println(count)
}

func tidy() {}
`;

test('Go symbols and relations through the outline tools', async (t) => {
  const root = makeProject({
    'store/store.go': store,
    'cmd/main.go': 'package main\n\nfunc main() {\n\ts := store.Store{}\n\ts.Save()\n}',
  });
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  try {
    const save = await s.client.callTool({
      name: 'outline_symbol', arguments: { symbol: 'Save', language: 'go', depth: 0 } });
    assert.ok(!save.isError, text(save));
    assert.equal(text(save), [
      '## store.(*Store).Save [store/store.go:13] (store) — method',
      '  ### Calls',
      '  - store.tidy [store/store.go:15] (function)',
      '  - fmt.Println [store/store.go:16] (function)',
      '  ### Called by',
      '  - main.main [cmd/main.go:3] (function)',
      '  ### Accesses',
      '  - store.count [store/store.go:16] (variable)',
      '  ### Assigns',
      '  - store.count [store/store.go:14] (variable)',
    ].join('\n'));

    const item = await s.client.callTool({
      name: 'outline_symbol',
      arguments: { symbol: 'Store', language: 'Go', depth: 0, format: 'json', relations: ['extends'] } });
    const [node] = JSON.parse(text(item));
    assert.deepEqual(node.symbol, { name: 'store.Store', kind: 'struct', file: 'store/store.go', line: 7, package: 'store' });
    assert.deepEqual(node.relations.map((r) => [r.kind, r.to.name, r.to.kind]), [['extends', 'store.Base', 'struct']]);
  } finally {
    await s.close();
  }
});

test('a Go file that does not parse is left out of project queries and named; asked for alone, it fails', async (t) => {
  const root = makeProject({
    'a/ok.go': 'package a\n\nfunc A() {}\n',
    'b/bad.go': 'package b\n\nfunc B() {\n\tif x {\n}\n',
    'c/testdata/fixture.go': 'package broken(\n',
  });
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  try {
    const notice = "1 file could not be analysed and is left out of this answer:\n" +
      "- parse error in b/bad.go: b/bad.go:5:3: expected '}', found 'EOF'";
    // testdata directories are not walked at all.
    const r = await s.client.callTool({ name: 'outline_project', arguments: { language: 'go', depth: 0 } });
    assert.equal(r.isError, undefined);
    assert.equal(text(r), `## a.A [a/ok.go:3] (a) \u2014 function\n\n${notice}`);
    const json = await s.client.callTool({ name: 'outline_project', arguments: { language: 'go', depth: 0, format: 'json' } });
    assert.equal(json.content.length, 2);
    assert.equal(JSON.parse(json.content[0].text)[0].symbol.name, 'a.A');
    assert.equal(json.content[1].text, notice);
    const miss = await s.client.callTool({ name: 'outline_symbol', arguments: { symbol: 'B', language: 'go' } });
    assert.equal(text(miss), `Symbol 'B' not found in the codebase. Close names: a.A [a/ok.go:3].\n\n${notice}`);
    const bad = await s.client.callTool({ name: 'outline_file', arguments: { file: 'b/bad.go', language: 'go' } });
    assert.equal(bad.isError, true);
    assert.equal(text(bad), "failed to outline file: parse error in b/bad.go: b/bad.go:5:3: expected '}', found 'EOF'");
    // The server keeps serving.
    const ok = await s.client.callTool({ name: 'outline_file', arguments: { file: 'a/ok.go', language: 'go', depth: 0 } });
    assert.equal(text(ok), '## a.A [a/ok.go:3] (a) — function');
  } finally {
    await s.close();
  }
});
