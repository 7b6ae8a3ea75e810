// Outline answers an assistant can work with: pages it can follow, the one-line-per-symbol
// list, qualified names that resolve with close names when they do not, relation kinds that
// are checked, and omit_native on PHP.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { FIXTURES, readTree, bigProject, connect, makeProject, removeProject, text } from './harness.mjs';

const DASH = ' \u2014 ';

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

// The root entries of one text or list answer, and the notice when there is one.
function split(answer, format) {
  const t = format === 'json' ? answer.content[0].text : text(answer);
  const at = t.indexOf('Output truncated at ');
  const body = at >= 0 ? t.slice(0, at).trimEnd() : t;
  const notice = format === 'json' ? answer.content[1]?.text : (at >= 0 ? t.slice(at) : undefined);
  if (format === 'json') return { roots: JSON.parse(body).map((n) => JSON.stringify(n)), notice };
  if (format === 'list') return { roots: body.split('\n'), notice };
  return { roots: body.split(/\n\n(?=## )/), notice };
}

test('following the notices pages through every root exactly once, in every format', async () => {
  const files = bigProject(120);
  const wholeByFormat = {};
  await withServer(files, ['-max-output', '0'], async (client) => {
    for (const format of ['text', 'json', 'list']) {
      wholeByFormat[format] = split(await call(client, 'outline_project', { language: 'generic', format }), format).roots;
      assert.equal(wholeByFormat[format].length, 240, format);  // f<i> and v<i> of every file
    }
  });
  // Bounds that hold the largest root of each form, and many pages of it.
  const bounds = { text: 12000, json: 80000, list: 2000 };
  for (const format of ['text', 'json', 'list']) {
    await withServer(files, ['-max-output', String(bounds[format])], async (client) => {
      const seen = [];
      let offset = 0;
      let pages = 0;
      for (;;) {
        const r = await call(client, 'outline_project', { language: 'generic', format, offset });
        assert.ok(!r.isError, text(r));
        const { roots, notice } = split(r, format);
        pages++;
        seen.push(...roots);
        if (notice === undefined) break;
        // Every notice says why the page stopped: the size of the root that did not fit.
        const m = notice.match(new RegExp(`^Output truncated at ${bounds[format]} bytes: roots (\\d+)\u2013(\\d+) of 240; ` +
          'root (\\d+) \\(([\\d,]+) bytes\\) does not fit into the ([\\d,]+) bytes left; ' +
          'call again with offset (\\d+) for the next page\\.'));
        assert.ok(m, notice);
        assert.equal(Number(m[1]), offset + 1);
        assert.equal(Number(m[2]), offset + roots.length);
        assert.equal(Number(m[3]), offset + roots.length + 1);
        const nextRoot = wholeByFormat[format][offset + roots.length];
        // Its size as it would stand in the answer, its separator included (the JSON roots here are
        // compacted, so only their order of size is known).
        const size = Number(m[4].replaceAll(',', ''));
        if (format === 'json') assert.ok(size > Buffer.byteLength(nextRoot));
        else assert.equal(size, Buffer.byteLength(nextRoot) + (format === 'text' ? 2 : 1));
        assert.ok(Number(m[4].replaceAll(',', '')) > Number(m[5].replaceAll(',', '')));
        offset = Number(m[6]);
        assert.equal(offset, seen.length);
      }
      assert.ok(pages > 2, `${format}: ${pages} pages`);
      assert.deepEqual(seen, wholeByFormat[format], format);
    });
  }
  await withServer(files, [], async (client) => {
    // Past the last root, and a negative offset.
    const past = await call(client, 'outline_project', { language: 'generic', offset: 240 });
    assert.equal(text(past), 'No root symbols at offset 240: the query has 240.');
    assert.equal(past.isError, undefined);
    const neg = await call(client, 'outline_project', { language: 'generic', offset: -1 });
    assert.equal(neg.isError, true);
    assert.equal(text(neg), 'invalid arguments: offset must be 0 or more, got -1');
  });
});

test('a root that alone does not fit is cut inside and the notice says so', async () => {
  await withServer(bigProject(400), ['-max-output', '3000'], async (client) => {
    const r = await call(client, 'outline_symbol', { symbol: 'f5', language: 'generic', depth: 30 });
    const t = text(r);
    assert.match(t, /^## f5 \[src\/m0005\.py:1\]/);
    const at = t.indexOf('\n\nOutput truncated at 3000 bytes: root 1 of 1 alone does not fit into one answer, so it ' +
      'is shown cut inside its tree; it is the last root. To fit more into one answer, use format "list" for one ' +
      'line per root symbol, path (a directory or file) to keep only the roots declared there, a lower depth (now 30), ');
    assert.ok(at > 0 && at <= 3000, t.slice(-400));
  });
});

test('the list format: one line per root with its relation counts', async () => {
  const files = {
    'app/run.py': 'def Run():\n    x = load(p)\n',
    'lib/load.py': 'def load(p):\n    return read(p)\n',
  };
  await withServer(files, [], async (client) => {
    const r = await call(client, 'outline_project', { language: 'generic', format: 'list' });
    assert.equal(text(r), [
      `Run [app/run.py:1]${DASH}function; calls 1, assigns 1`,
      `x [app/run.py:2]${DASH}variable; assignedBy 1`,
      `load [lib/load.py:1]${DASH}function; calls 1, calledBy 1`,
    ].join('\n'));
    // Counts follow the relation filter; outline_file lists the file's symbols with what the
    // whole project knows about them.
    const calls = await call(client, 'outline_file', { file: 'lib/load.py', format: 'list', relations: ['calledBy'] });
    assert.equal(text(calls), `load [lib/load.py:1]${DASH}function; calledBy 1`);
  });
});

const GO = {
  'go.mod': 'module example.com/web\n',
  'http/server.go': [
    'package http', '',
    'type ServeMux struct{}', '',
    'func (mux *ServeMux) ServeHTTP(w int, r int) {', '\tmux.handler(r)', '}', '',
    'func (mux *ServeMux) handler(r int) int { return len("x") }', '',
    'type HandlerFunc func(int, int)', '',
    'func (f HandlerFunc) ServeHTTP(w int, r int) { f(w, r) }', '',
  ].join('\n'),
};

test('qualified names resolve by suffix; a miss offers close names', async () => {
  await withServer(GO, [], async (client) => {
    const want = `## http.(*ServeMux).ServeHTTP [http/server.go:5] (http)${DASH}method`;
    for (const symbol of ['ServeMux.ServeHTTP', '(*ServeMux).ServeHTTP', 'http.ServeMux.ServeHTTP',
      'http.(*ServeMux).ServeHTTP', 'servemux.servehttp']) {
      const r = await call(client, 'outline_symbol', { symbol, language: 'go', depth: 0 });
      assert.equal(text(r).split('\n')[0], want, symbol);
      assert.equal((text(r).match(/^## /gm) || []).length, 1, symbol);
    }
    const both = await call(client, 'outline_symbol', { symbol: 'ServeHTTP', language: 'go', depth: 0, format: 'list' });
    assert.equal(text(both).split('\n').length, 2);

    const cases = [
      ['ServeMux.ServeHTTPS', "Symbol 'ServeMux.ServeHTTPS' not found in the codebase. Close names: " +
        'http.(*ServeMux).ServeHTTP [http/server.go:5], http.HandlerFunc.ServeHTTP [http/server.go:13].'],
      ['Router.ServeHTTP', "Symbol 'Router.ServeHTTP' not found in the codebase. Close names: " +
        'http.(*ServeMux).ServeHTTP [http/server.go:5], http.HandlerFunc.ServeHTTP [http/server.go:13].'],
      ['hanlder', "Symbol 'hanlder' not found in the codebase. Close names: http.(*ServeMux).handler [http/server.go:9]."],
      ['Nothing', "Symbol 'Nothing' not found in the codebase."],
    ];
    for (const [symbol, want] of cases) {
      const r = await call(client, 'outline_symbol', { symbol, language: 'go' });
      assert.equal(text(r), want);
      assert.equal(r.isError, undefined);
    }
  });
});

test('a relation kind that does not exist is an error naming the valid kinds', async () => {
  await withServer(GO, [], async (client) => {
    const valid = 'valid kinds: declares, calls, calledBy, accesses, accessedBy, assigns, assignedBy, uses, usedBy, ' +
      'extends, extendedBy, implements, implementedBy, imports';
    const cases = [
      ['outline_symbol', { symbol: 'ServeHTTP', relations: ['called_by'] }, 'called_by'],
      ['outline_file', { file: 'http/server.go', relations: ['calls', 'Callz'] }, 'Callz'],
      ['outline_project', { relations: ['  '] }, ''],
    ];
    for (const [tool, args, bad] of cases) {
      const r = await call(client, tool, args);
      assert.equal(r.isError, true);
      assert.equal(text(r), `invalid arguments: unknown relation kind "${bad}"; ${valid}`);
    }
    // Spaces around a valid kind are still fine.
    const ok = await call(client, 'outline_symbol', { symbol: 'ServeMux.ServeHTTP', relations: [' calls '], depth: 0 });
    assert.equal(ok.isError, undefined);
    assert.match(text(ok), /### Calls/);
    // Kinds are taken in any letter case, as symbol and language names are.
    const anyCase = await call(client, 'outline_symbol', { symbol: 'handler', relations: ['CALLEDBY'], depth: 0 });
    assert.match(text(anyCase), /### Called by\n  - http\.\(\*ServeMux\)\.ServeHTTP/);
  });
});

test('omit_native on PHP drops constructs and internal functions and keeps the application\'s calls', async () => {
  const files = readTree(path.join(FIXTURES, 'php-app'));
  files['lib/guards.php'] = [
    '<?php', '',
    'function guard(array $input, string $key)', '{',
    '    if (isset($input[$key]) && !empty(trim($input[$key]))) {',
    '        foreach (array_keys($input) as $k) {', '            audit($k);', '        }',
    '        return formatName($input[$key]);', '    }',
    '    return count($input);', '}', '',
    'function audit(string $k)', '{', '    echo strtoupper($k);', '}', '',
    'function count($things)', '{', '    return 0;', '}', '',
  ].join('\n');
  await withServer(files, [], async (client) => {
    const calls = async (omit) => {
      const r = await call(client, 'outline_symbol',
        { symbol: 'guard', language: 'php', depth: 0, relations: ['calls'], omit_native: omit });
      return [...text(r).matchAll(/^  - (\S+) /gm)].map((m) => m[1]);
    };
    assert.deepEqual(await calls(false),
      ['if', 'isset', 'empty', 'trim', 'foreach', 'array_keys', 'audit', 'formatName', 'count']);
    // count() is the application's own here, so it stays.
    assert.deepEqual(await calls(true), ['audit', 'formatName', 'count']);
    // A file asked for alone is read by the same language.
    const own = text(await call(client, 'outline_file',
      { file: 'lib/guards.php', language: 'php', depth: 0, relations: ['calls'], omit_native: true }));
    assert.deepEqual([...own.matchAll(/^  - (\S+) /gm)].map((m) => m[1]), ['audit', 'formatName', 'count']);

    // Across the fixture, the constructs and internal functions are gone and the
    // application's and framework's own calls stay.
    const all = text(await call(client, 'outline_project', { language: 'php', depth: 0, omit_native: true }));
    for (const gone of ['fn', 'compact', 'trim', 'ucfirst', 'if', 'isset', 'foreach'])
      assert.doesNotMatch(all, new RegExp(`^  - ${gone} \\[`, 'm'), gone);
    for (const kept of ['view', 'findUser', 'findOrFail', 'hasMany', 'formatName'])
      assert.match(all, new RegExp(`^  - ${kept} \\[`, 'm'), kept);
  });
});
