// Render edges between a Symfony application's controllers and its Twig templates, read through
// the official SDK client: the controller method names the template it renders, and the template
// names the methods rendering it; name matching keeps its answers without them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { FIXTURES, readTree, connect, makeProject, removeProject, text } from './harness.mjs';

const APP = path.join(FIXTURES, 'symfony-render');
const CONTROLLER = 'src/Controller/BlogController.php';

async function serve(t, args) {
  const root = makeProject(readTree(APP));
  t.after(() => removeProject(root));
  const s = await connect({ root, args });
  t.after(() => s.close());
  return async (symbol, extra = {}) => {
    const r = await s.client.callTool({ name: 'outline_symbol', arguments: { symbol, depth: 0, ...extra } });
    assert.ok(!r.isError, `${symbol}: ${text(r)}`);
    return text(r);
  };
}

// The lines of one section ("Uses", "Used by") of the first node of an answer.
function section(answer, title) {
  const lines = answer.split('\n');
  const at = lines.indexOf(`  ### ${title}`);
  if (at < 0) return [];
  const out = [];
  for (const l of lines.slice(at + 1)) {
    if (!l.startsWith('  - ')) break;
    out.push(l.slice(4));
  }
  return out;
}

test('a template names the methods rendering it, and each method the template it renders', async (t) => {
  const outline = await serve(t, ['-experimental']);

  // The project's languages are detected (symfony, twig): one index holds both sides.
  assert.deepEqual(section(await outline('templates/blog/index.html.twig'), 'Used by'), [
    `BlogController.index [${CONTROLLER}:13] (method)`,
    'Mailer.digest [src/Service/Mailer.php:18] (method)',
  ]);
  assert.deepEqual(section(await outline('templates/blog/show.html.twig'), 'Used by'), [
    `BlogController.show [${CONTROLLER}:20] (method)`,
  ]);
  assert.deepEqual(section(await outline('src/AdminBundle/Resources/views/user/list.html.twig'), 'Used by'), [
    `BlogController.users [${CONTROLLER}:33] (method)`,
  ]);

  // The forward side: render(), #[Template], renderView() of a bundle template, a Twig
  // environment's render().
  const cases = [
    ['index', ['templates/blog/index.html.twig [templates/blog/index.html.twig] (template)']],
    ['show', ['templates/blog/show.html.twig [templates/blog/show.html.twig] (template)']],
    ['users', ['src/AdminBundle/Resources/views/user/list.html.twig [src/AdminBundle/Resources/views/user/list.html.twig] (template)']],
    ['welcome', ['templates/emails/welcome.html.twig [templates/emails/welcome.html.twig] (template)']],
    // A render in a comment and a name built at run time give nothing.
    ['archive', []],
  ];
  // (A method's other uses, its type hints, are listed beside them.)
  const templates = (lines) => lines.filter((l) => l.endsWith('(template)'));
  for (const [method, uses] of cases) assert.deepEqual(templates(section(await outline(method), 'Uses')), uses, method);

  // Without the Twig side the edge stays as written, at the call.
  assert.deepEqual(templates(section(await outline('index', { language: 'symfony' }), 'Uses')), [
    `blog/index.html.twig [${CONTROLLER}:15] (template)`,
  ]);
});

test('name matching keeps its answers: no render edges', async (t) => {
  const outline = await serve(t, ['-experimental', '-resolve', 'name']);
  assert.deepEqual(section(await outline('index'), 'Uses'), []);
  assert.deepEqual(section(await outline('templates/blog/index.html.twig'), 'Used by'), []);
});
