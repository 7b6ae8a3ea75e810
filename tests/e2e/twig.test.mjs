// The Twig and Shopware-Twig outlines of two small template projects, read through the official
// SDK client and compared with the expected texts in tests/fixtures/twig-outlines/.
// TARNWICK_UPDATE_EXPECTED=1 rewrites those files from the server's answers (review the diff).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { FIXTURES, readTree, connect, makeProject, removeProject, text } from './harness.mjs';

const EXPECTED = path.join(FIXTURES, 'twig-outlines');

function expectSame(got, name) {
  const file = path.join(EXPECTED, name);
  if (process.env.TARNWICK_UPDATE_EXPECTED) writeFileSync(file, got);
  assert.equal(got, readFileSync(file, 'utf8'), `outline differs from ${name}`);
}

async function serve(t, fixture, extra = {}) {
  const root = makeProject({ ...readTree(path.join(FIXTURES, fixture)), ...extra });
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  t.after(() => s.close());
  return async (name, args) => {
    const r = await s.client.callTool({ name, arguments: args });
    return { isError: !!r.isError, text: text(r) };
  };
}

test('twig: project and file outlines of a Symfony-style template tree', async (t) => {
  const call = await serve(t, 'twig-symfony');
  const cases = [
    ['outline_project', { language: 'twig', depth: 1 }, 'twig-project-depth1.txt'],
    ['outline_project', { language: 'Twig', depth: 2, relations: ['extends', 'calls'], format: 'json' },
      'twig-project-extends-calls.json'],
    // With a language the file is cut from the whole project, so references resolve to known templates.
    ['outline_file', { file: 'templates/pages/home.html.twig', language: 'twig', depth: 1 }, 'twig-file-home-project.txt'],
    // Without one the project's languages are detected: the template is Twig's, and is cut from the
    // whole project too.
    ['outline_file', { file: 'templates/pages/home.html.twig', depth: 1 }, 'twig-file-home-project.txt'],
    ['outline_symbol', { symbol: 'input', language: 'twig', depth: 1 }, 'twig-symbol-input.txt'],
  ];
  for (const [tool, args, expected] of cases) {
    const r = await call(tool, args);
    assert.ok(!r.isError, `${tool} ${JSON.stringify(args)}: ${r.text}`);
    expectSame(r.text, expected);
  }
});

test('shopware-twig: views roots, Storefront fan-out and sw_ tags', async (t) => {
  const call = await serve(t, 'twig-shopware');
  const plugin = 'custom/plugins/AcmeTheme/src/Resources/views/storefront/page/product-detail/index.html.twig';
  const cases = [
    ['outline_project', { language: 'shopware-twig', depth: 1 }, 'shopware-project-depth1.txt'],
    ['outline_file', { file: plugin, language: 'Shopware-Twig', depth: 1 }, 'shopware-file-plugin-project.txt'],
    // Plain Twig sees the sw_ tags as unknown tags and skips vendor altogether.
    ['outline_project', { language: 'twig', depth: 1 }, 'shopware-as-plain-twig.txt'],
  ];
  for (const [tool, args, expected] of cases) {
    const r = await call(tool, args);
    assert.ok(!r.isError, `${tool} ${JSON.stringify(args)}: ${r.text}`);
    expectSame(r.text, expected);
  }
});

test('a template that does not parse is left out of the project request and named; asked for alone, it fails', async (t) => {
  const call = await serve(t, 'twig-symfony', { 'templates/broken.html.twig': 'ok\n{% if user %}\n{{ user.name }}' });
  const error = 'parse error in templates/broken.html.twig: expected one of [endif] before end of template';
  const r = await call('outline_project', { language: 'twig', format: 'list' });
  assert.ok(!r.isError, r.text);
  assert.ok(r.text.endsWith(`\n\n1 file could not be analysed and is left out of this answer:\n- ${error}`), r.text);
  assert.match(r.text, /templates\/pages\/contact\.html\.twig/);
  const alone = await call('outline_file', { file: 'templates/broken.html.twig', language: 'twig' });
  assert.ok(alone.isError);
  assert.equal(alone.text, `failed to outline file: ${error}`);
  const deep = await call('outline_file', { file: 'templates/pages/contact.html.twig', depth: 1 });
  assert.ok(!deep.isError, deep.text);
  assert.match(deep.text, /formField|field/);
});
