// The PHP, Laravel and Symfony outlines of one small application, read through the official
// SDK client and compared with the expected texts in tests/fixtures/php-app-outlines/.
// TARNWICK_UPDATE_EXPECTED=1 rewrites those files from the server's answers (review the diff).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { FIXTURES, readTree, connect, makeProject, removeProject, text } from './harness.mjs';

const APP = path.join(FIXTURES, 'php-app');
const EXPECTED = path.join(FIXTURES, 'php-app-outlines');

function expectSame(got, name) {
  const file = path.join(EXPECTED, name);
  if (process.env.TARNWICK_UPDATE_EXPECTED) writeFileSync(file, got);
  assert.equal(got, readFileSync(file, 'utf8'), `outline differs from ${name}`);
}

test('outline_project over a PHP application with the php, laravel and symfony extractors', async (t) => {
  const root = makeProject(readTree(APP));
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  t.after(() => s.close());

  const cases = [
    { language: 'php', depth: 1, expected: 'php-depth1.txt' },
    { language: 'laravel', depth: 1, expected: 'laravel-depth1.txt' },
    { language: 'Symfony', depth: 1, expected: 'symfony-depth1.txt' },
  ];
  for (const c of cases) {
    const r = await s.client.callTool({ name: 'outline_project', arguments: { language: c.language, depth: c.depth } });
    assert.ok(!r.isError, `${c.language}: ${text(r)}`);
    expectSame(text(r), c.expected);
  }
});

test('scoped: a route reaches its own action only, and the controller method names its route', async (t) => {
  const root = makeProject(readTree(APP));
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental'] });
  t.after(() => s.close());

  const ask = async (symbol, relations) => {
    const r = await s.client.callTool({ name: 'outline_symbol', arguments: { symbol, language: 'laravel', depth: 0, relations } });
    assert.ok(!r.isError, text(r));
    return text(r);
  };
  assert.equal(await ask('Route::get(/users)', ['calls']),
    '## Route::get(/users) [routes/web.php:6] \u2014 function\n  ### Calls\n' +
    '  - UserController.index [app/Http/Controllers/UserController.php:9] (method)');
  assert.equal(await ask('UserController::show', ['calledBy']),
    '## UserController.show [app/Http/Controllers/UserController.php:15] (App\\Http\\Controllers) \u2014 method\n' +
    '  ### Called by\n  - Route::get(/users/{id}) [routes/web.php:7] (function)');
});
