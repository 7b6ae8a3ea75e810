#!/usr/bin/env node
// What telling stale topics costs: list_memories and recall_general_memory on a store of topics
// that each record several source files, in a generated project, against the same calls of a
// build that does not track sources (on the same store, in the same run).
//
//   node bench/knowledge_stale.mjs [--binary build/mcp-tarnwick] [--baseline /work/baseline/mcp-tarnwick]
//        [--files 5000] [--topics 200] [--sources 5] [--changed 25] [--calls 200] [--colds 15]
//
// Corpus: a fresh temporary project of --files TypeScript files (50 directories, about 1.2 KB each);
// --topics topics created through memorize_new_topic, each naming --sources distinct files picked
// by a seeded generator (as `path`, path:line and plain path); then --changed of the named files
// are edited, so some topics are stale. Everything is left to settle for 3 s (a file changed within
// two seconds of being read is read again) before measuring.
//   cold: a new server per call (the first call after initialize; the page cache is warm);
//   warm: --calls calls in a row on one server after a first call.
import { mkdtempSync, mkdirSync, writeFileSync, appendFileSync, rmSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { Session, opt } from './session.mjs';

const FILES = Number(opt('files', 5000));
const TOPICS = Number(opt('topics', 200));
const SOURCES = Number(opt('sources', 5));
const CHANGED = Number(opt('changed', 25));
const CALLS = Number(opt('calls', 200));
const COLDS = Number(opt('colds', 15));
const BASELINE = opt('baseline', '/work/baseline/mcp-tarnwick');

// A small seeded generator (mulberry32), so every run builds the same corpus.
function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const fileName = (i) => `src/pkg${String(i % 50).padStart(2, '0')}/module${String(i).padStart(4, '0')}.ts`;
const fileText = (i) => `// Module ${i}\n` +
  Array.from({ length: 12 }, (_, k) => `export function fn${i}_${k}(a: number): number {\n  return a + ${k};\n}\n`).join('');

const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const median = (xs) => quantile(xs, 0.5);
const sleep = (n) => new Promise((r) => setTimeout(r, n));

async function timed(session, tool) {
  const t0 = process.hrtime.bigint();
  const text = await session.tool(tool, {});
  return { ms: ms(t0), text };
}

async function measure(root, binary) {
  const out = {};
  for (const tool of ['list_memories', 'recall_general_memory']) {
    const cold = [];
    let answer = '';
    for (let r = 0; r < COLDS; r++) {
      const s = new Session(root, { binary, stderr: 'ignore' });
      await s.start();
      const { ms: t, text } = await timed(s, tool);
      cold.push(t);
      answer = text;
      await s.close();
    }
    const s = new Session(root, { binary, stderr: 'ignore' });
    await s.start();
    await s.tool(tool, {});
    const warm = [];
    for (let i = 0; i < CALLS; i++) warm.push((await timed(s, tool)).ms);
    await s.close();
    out[tool] = { cold, warm, answer };
  }
  return out;
}

async function main() {
  const root = mkdtempSync(path.join(tmpdir(), 'tarnwick-stale-'));
  try {
    for (let i = 0; i < FILES; i++) {
      const f = path.join(root, fileName(i));
      if (i < 50) mkdirSync(path.dirname(f), { recursive: true });
      writeFileSync(f, fileText(i));
    }
    const rand = rng(42);
    const named = new Set();
    const s = new Session(root, { stderr: 'ignore' });
    await s.start();
    const t0 = process.hrtime.bigint();
    for (let t = 0; t < TOPICS; t++) {
      const picks = new Set();
      while (picks.size < SOURCES) picks.add(Math.floor(rand() * FILES));
      const files = [...picks].map(fileName);
      files.forEach((f) => named.add(f));
      const content = `# Topic ${t}\n\nThe entry point is \`${files[0]}\`; it calls ${files[1]}:12 and ${files[2]}.\n` +
        files.slice(3).map((f) => `- \`${f}\` holds helpers.\n`).join('') + 'More notes about the design.\n'.repeat(10);
      await s.tool('memorize_new_topic', { topic: `topic-${String(t).padStart(3, '0')}`, tags: ['bench'], summary: `Topic ${t}.`, content });
    }
    const createMs = ms(t0) / TOPICS;
    await s.close();
    const changed = [...named].slice(0, CHANGED);
    for (const f of changed) appendFileSync(path.join(root, f), '// edited\n');
    await sleep(3000);

    const now = await measure(root, undefined);
    const before = await measure(root, BASELINE);
    const stale = (now.list_memories.answer.match(/\(stale\)/g) ?? []).length;
    console.log(`# ${FILES} files, ${TOPICS} topics x ${SOURCES} sources, ${changed.length} files edited -> ${stale} stale topics; ` +
      `memorize_new_topic ${createMs.toFixed(1)} ms each; ${cpus().length} CPUs, load ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
    console.log('| tool | cold median ms | cold p95 ms | warm median ms | warm p95 ms | without sources: cold median | warm median | warm median ratio |');
    console.log('|---|---|---|---|---|---|---|---|');
    for (const tool of ['list_memories', 'recall_general_memory']) {
      const a = now[tool], b = before[tool];
      const f = (x) => x.toFixed(2);
      console.log(`| ${tool} | ${f(median(a.cold))} | ${f(quantile(a.cold, 0.95))} | ${f(median(a.warm))} | ${f(quantile(a.warm, 0.95))} | ` +
        `${f(median(b.cold))} | ${f(median(b.warm))} | ${(median(a.warm) / median(b.warm)).toFixed(1)} |`);
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
