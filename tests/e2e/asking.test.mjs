// Asking as an assistant asks: start-up that refuses a wrong root and makes nothing it does not
// need, arguments checked, languages detected, a directory scope, and pages that show every root.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { connect, makeProject, removeProject, rawSession, text, FIXTURES } from './harness.mjs';

async function call(client, name, args) {
  const r = await client.callTool({ name, arguments: args });
  return { ok: !r.isError, text: text(r) };
}

test('a root that is missing or not a directory ends the server with status 2 and creates nothing', async (t) => {
  const parent = makeProject({ file: 'x' });
  t.after(() => removeProject(parent));
  for (const root of [path.join(parent, 'no', 'such', 'dir'), path.join(parent, 'file')]) {
    const r = await rawSession(['-root', root], [], { cwd: parent });
    assert.equal(r.code, 2, root);
    assert.equal(r.stderr, `error: root ${root} is not a directory\n`);
    assert.equal(r.stdout, '');
  }
  assert.deepEqual(readdirSync(parent), ['file']);
});

test('an outline-only session leaves no store behind; the first write makes it', async (t) => {
  const root = makeProject({ 'main.go': 'package main\n\nfunc main() {}\n' });
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental'] });
  try {
    assert.equal((await call(s.client, 'outline_project', { language: 'go', format: 'list' })).text,
      'main.main [main.go:3] (main) \u2014 function');
    assert.equal((await call(s.client, 'list_memories', {})).text, 'Available topics: index');
    assert.equal(existsSync(path.join(root, '.ai-knowledge')), false);
    assert.equal((await call(s.client, 'memorize_general_info', { content: 'Go.' })).ok, true);
    assert.deepEqual(readdirSync(path.join(root, '.ai-knowledge')).filter((n) => n !== '.lock'), ['index.mdk']);
  } finally {
    await s.close();
  }
});

const MIXED = path.join(FIXTURES, 'mixed');
const DOT = ' \u00b7 ';

test('a mixed project without a language: every language detected, each root naming its own', async () => {
  const s = await connect({ root: MIXED, args: ['-experimental'] });
  try {
    const all = (await call(s.client, 'outline_project', { format: 'list', depth: 0 })).text.split('\n');
    const langOf = (line) => line.split(';')[0].split(DOT)[1];
    assert.deepEqual([...new Set(all.map(langOf))].sort(), ['javascript', 'laravel', 'react', 'twig', 'typescript']);
    // The same roots as the union of the calls per language, which name no language of their own.
    // The JavaScript family is resolved as one (the React file calls the TypeScript class), so it
    // is asked for as one, and its lines name their languages.
    const union = [];
    for (const language of ['laravel', ['react', 'typescript', 'javascript'], 'twig', 'generic']) {
      const r = await call(s.client, 'outline_project', { format: 'list', depth: 0, language });
      if (r.text.startsWith('No symbols found')) continue;
      for (const line of r.text.split('\n')) {
        if (Array.isArray(language)) {
          union.push(line);
          continue;
        }
        assert.ok(!line.includes(DOT), line);
        union.push(line.replace(/( \u2014 [^;]*)/, `$1${DOT}${language}`));
      }
    }
    assert.deepEqual([...all].sort(), union.sort());
    // Text and JSON name the language of each root too; a list of languages reads only those.
    const json = JSON.parse((await call(s.client, 'outline_project', { format: 'json', depth: 0 })).text);
    assert.deepEqual(json.map((n) => n.language), all.map(langOf));
    const text = (await call(s.client, 'outline_project', { depth: 0, language: ['PHP', 'twig'] })).text;
    // A PHP class names its namespace; its methods are its members.
    assert.match(text, /^## PostController \[app\/Http\/Controllers\/PostController\.php:7\] \(App\\Http\\Controllers\) \u2014 struct \u00b7 php$/m);
    assert.match(text, /^## PostController\.index \[app\/Http\/Controllers\/PostController\.php:9\] \(App\\Http\\Controllers\) \u2014 method \u00b7 php$/m);
    assert.match(text, /^## content \[resources\/views\/posts\.html\.twig:2\] \u2014 block \u00b7 twig$/m);
    assert.ok(!/typescript|react/.test(text));
  } finally {
    await s.close();
  }
});

test('a path keeps the roots declared below it; relations still come from the whole project', async () => {
  const s = await connect({ root: MIXED, args: ['-experimental'] });
  try {
    const js = await call(s.client, 'outline_project', { format: 'list', path: 'resources/js/' });
    assert.deepEqual(js.text.split('\n').map((l) => l.split(' [')[0]), ['PostList', 'PostApi', 'PostApi.fetchPosts', 'boot']);
    const one = await call(s.client, 'outline_project', { format: 'list', path: './app/Models/User.php' });
    assert.deepEqual(one.text.split('\n').map((l) => l.split(' [')[0]), ['User', 'User.posts', 'posts(hasMany)']);
    // A symbol scoped to a directory keeps its callers elsewhere.
    const post = await call(s.client, 'outline_symbol', { symbol: 'PostApi', path: 'resources/js', depth: 0 });
    assert.match(post.text, /^## PostApi \[resources\/js\/api\.ts:1\]/);
    assert.equal((await call(s.client, 'outline_symbol', { symbol: 'Post', path: 'resources' })).text,
      "Symbol 'Post' not found under 'resources'. Close names: Post [app/Models/Post.php:7], User.posts [app/Models/User.php:9].");
    assert.match((await call(s.client, 'outline_project', { path: 'nowhere' })).text, /^No symbols found under 'nowhere'\./);
    const outside = await call(s.client, 'outline_project', { path: '../' });
    assert.equal(outside.ok, false);
    assert.match(outside.text, /outside the project root/);
  } finally {
    await s.close();
  }
});

test('names as the code and the templates write them', async () => {
  const s = await connect({ root: MIXED, args: ['-experimental'] });
  try {
    const first = async (symbol) => (await call(s.client, 'outline_symbol', { symbol, depth: 0, format: 'list' })).text;
    assert.match(await first('App\\Models\\User'), /^User \[app\/Models\/User\.php:7\]/);
    assert.match(await first('\\App\\Models\\Post'), /^Post \[app\/Models\/Post\.php:7\]/);
    assert.match(await first('Models\\User'), /^User \[app\/Models\/User\.php:7\]/);
    assert.match(await first('User::posts'), /^User\.posts \[app\/Models\/User\.php:9\]/);
    assert.match(await first('Models\\User::posts'), /^User\.posts \[app\/Models\/User\.php:9\]/);
    assert.match(await first('layouts/base.html.twig'), /^resources\/views\/layouts\/base\.html\.twig /);
    assert.equal(await first('Http\\User'), "Symbol 'Http\\User' not found in the codebase. Close names: " +
      'User [app/Models/User.php:7].');
  } finally {
    await s.close();
  }
});
