// The JavaScript-family extractors as a client meets them: one Next.js page outlined as React
// and as NextJS, and a small TypeScript project outlined whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { connect, makeProject, removeProject, text, FIXTURES } from './harness.mjs';

const FILES = ['app/page.tsx', 'src/api.ts', 'src/store.ts', 'src/types.ts'];

// Badge's region runs on to Page's declaration, so the useCart declaration inside it counts as a
// hook call of Badge; useState<string[]>( is no call here (React and NextJS want "(" after the name).
const PAGE_AS_REACT = `## Page [app/page.tsx:13] — function
  ### Calls
  - useCart [app/page.tsx:14] (function)
  - useState [app/page.tsx:15] (function)
  ### Uses
  - Layout [app/page.tsx:17] (function)
  - Card [app/page.tsx:18] (function)
  - Link [app/page.tsx:19] (function)
  - Badge [app/page.tsx:20] (function)
  ### Referenced symbols
  ## Layout [app/page.tsx:17] — function
  ## Card [app/page.tsx:18] — function
  ## Link [app/page.tsx:19] — function
  ## Badge [app/page.tsx:6] — function
    ### Calls
    - useCart [app/page.tsx:8] (function)
    ### Used by
    - Page [app/page.tsx:13] (function)
  ## useCart [app/page.tsx:8] — function
    ### Called by
    - Badge [app/page.tsx:6] (function)
    - Page [app/page.tsx:13] (function)
  ## useState [app/page.tsx:15] — function

## Badge [app/page.tsx:6] — function
  ### Calls
  - useCart [app/page.tsx:8] (function)
  ### Used by
  - Page [app/page.tsx:13] (function)
  ### Referenced symbols
  ## useCart [app/page.tsx:8] — function
    ### Called by
    - Badge [app/page.tsx:6] (function)
    - Page [app/page.tsx:13] (function)

## useCart [app/page.tsx:8] — function
  ### Called by
  - Badge [app/page.tsx:6] (function)
  - Page [app/page.tsx:13] (function)`;

// Directive first, then the convention-bound names, then arrows and the remaining functions;
// only declared functions are sources, so Badge renders nothing here.
const PAGE_AS_NEXTJS = `## use client [app/page.tsx:1] — constant

## generateStaticParams [app/page.tsx:25] — function

## Page [app/page.tsx:13] — function
  ### Calls
  - useCart [app/page.tsx:14] (function)
  - useState [app/page.tsx:15] (function)
  ### Uses
  - Layout [app/page.tsx:17] (function)
  - Card [app/page.tsx:18] (function)
  - Link [app/page.tsx:19] (function)
  - Badge [app/page.tsx:20] (function)
  ### Referenced symbols
  ## Layout [app/page.tsx:17] — function
  ## Card [app/page.tsx:18] — function
  ## Link [app/page.tsx:19] — function
  ## Badge [app/page.tsx:6] — function
    ### Used by
    - Page [app/page.tsx:13] (function)
  ## useCart [app/page.tsx:8] — function
    ### Called by
    - Page [app/page.tsx:13] (function)
  ## useState [app/page.tsx:15] — function

## Badge [app/page.tsx:6] — function
  ### Used by
  - Page [app/page.tsx:13] (function)

## useCart [app/page.tsx:8] — function
  ### Called by
  - Page [app/page.tsx:13] (function)`;

// Only .ts files; per file: functions, bound functions, classes, interfaces, aliases, enums,
// variables. "<" opens a call like "(" (Promise<T>).
const PROJECT_AS_TYPESCRIPT = `## fetchItem [src/api.ts:3] — function
  ### Calls
  - Promise [src/api.ts:3] (function)
  - createStore [src/api.ts:4] (function)
  - get [src/api.ts:5] (function)

## store [src/api.ts:4] — variable

## createStore [src/store.ts:20] — function
  ### Calls
  - MemoryStore [src/store.ts:21] (function)
  - load [src/store.ts:21] (function)
  ### Called by
  - fetchItem [src/api.ts:3] (function)
  - load [src/store.ts:24] (function)

## load [src/store.ts:24] — function
  ### Calls
  - createStore [src/store.ts:25] (function)
  ### Called by
  - createStore [src/store.ts:20] (function)

## MemoryStore [src/store.ts:12] — type
  ### Called by
  - createStore [src/store.ts:20] (function)
  ### Implements
  - Store [src/store.ts] (interface)

## WatchedStore [src/store.ts:17] — type
  ### Extends
  - EventEmitter [src/store.ts] (type)

## Store [src/store.ts:4] — interface
  ### Implemented by
  - MemoryStore [src/store.ts:12] (type)

## Listener [src/store.ts:8] — type

## Mode [src/store.ts:10] — type

## defaultStore [src/store.ts:28] — variable

## notify [src/types.ts:6] — function

## Item [src/types.ts:1] — interface`;

test('a Next.js page and a TypeScript project through the outline tools', async (t) => {
  const files = {};
  for (const f of FILES) files[f] = readFileSync(path.join(FIXTURES, 'js', f), 'utf8');
  files['package.json'] = '{"dependencies": {"next": "^14.0.0", "react": "^18.0.0"}}';
  const root = makeProject(files);
  t.after(() => removeProject(root));
  const s = await connect({ root, args: ['-experimental', '-resolve', 'name'] });
  t.after(() => s.close());
  const call = async (name, args) => {
    const r = await s.client.callTool({ name, arguments: args });
    assert.ok(!r.isError, text(r));
    return text(r);
  };

  assert.equal(await call('outline_file', { file: 'app/page.tsx', language: 'react', depth: 1 }), PAGE_AS_REACT);
  assert.equal(await call('outline_file', { file: 'app/page.tsx', language: 'nextjs', depth: 1 }), PAGE_AS_NEXTJS);
  // Without a language the project's manifest decides: it depends on next, so a .tsx file goes to
  // Next.js.
  assert.equal(await call('outline_file', { file: 'app/page.tsx', depth: 1 }), PAGE_AS_NEXTJS);
  assert.equal(await call('outline_project', { language: 'typescript', depth: 0 }), PROJECT_AS_TYPESCRIPT);
  // JavaScript claims no .ts or .tsx file.
  assert.match(await call('outline_project', { language: 'javascript' }),
    /^No symbols found in the project\. Languages and the extensions they read: javascript: \.cjs, \.js, \.mjs\. The project holds: \.ts \(3 files\), \.json \(1 file\), \.tsx \(1 file\)/);
});
