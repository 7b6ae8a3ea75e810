#!/usr/bin/env node
// How long search_memories takes on queries of many distinct words, and whether a ping still gets
// through meanwhile: the build under test against an earlier build, in the same run.
//
//   node bench/knowledge_long_query.mjs [--binary build/mcp-tarnwick] [--baseline /path/to/earlier/build]
//                                       [--topics 200]
//
// Corpus: a fresh temporary project with --topics topic files of about 1 KB each and an index
// listing them, written straight to disk. Queries: 64 distinct words (the most a query may hold),
// 0.25 MB and 1 MB of distinct words ("w0 w1 w2 …"). The earlier build is asked the 0.25 MB query
// only (it needs seconds per query, and more for the larger one).
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { BINARY, Session, opt } from './session.mjs';

const TOPICS = Number(opt('topics', 200));
const BASELINE = opt('baseline', '');

function writeStore(root) {
  const store = path.join(root, '.ai-knowledge');
  mkdirSync(store, { recursive: true });
  let entries = '';
  for (let i = 0; i < TOPICS; i++) {
    let content = `# topic-${i}\n\n`;
    for (let k = 0; content.length < 1000; k++) content += `word${(i * 31 + k * 17) % 5000} `;
    writeFileSync(path.join(store, `topic-${i}.mdk`),
      `---\ntopic: topic-${i}\ntags:\n  - t${i % 10}\nlast_updated: 2026-01-01T00:00:00Z\n---\n\n${content}\n`);
    entries += `### topic-${i}\n\nSummary ${i}.\n\n`;
  }
  writeFileSync(path.join(store, 'index.mdk'),
    '---\ntopic: Project Index\ntags:\n  - index\nlast_updated: 2026-01-01T00:00:00Z\n---\n\n# Project Index\n\n' +
    `## General Project Knowledge\n\nGenerated.\n\n## Specialized Knowledge\n\n${entries}`);
}

const distinctWords = (bytes) => {
  let q = '';
  for (let i = 0; q.length < bytes; i++) q += `w${i} `;
  return q.slice(0, bytes);
};

async function timed(f) {
  const t0 = process.hrtime.bigint();
  const r = await f();
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, r };
}

// The query's time to its answer, and a ping's sent right after it.
async function measure(binary, root, query) {
  const s = new Session(root, { binary });
  await s.start();
  await s.tool('search_memories', { tags: ['t1'] }); // warm: every topic parsed once
  const t0 = process.hrtime.bigint();
  const search = s.request('tools/call', { name: 'search_memories', arguments: { tags: [], query } })
    .then((r) => ({ ms: Number(process.hrtime.bigint() - t0) / 1e6, r }));
  const ping = await timed(() => s.request('ping', {}));
  const answer = await search;
  await s.close();
  const text = answer.r.error ? answer.r.error.message : answer.r.result.content.map((c) => c.text).join('\n');
  return { ms: answer.ms, ping: ping.ms, text: text.split('\n')[0].slice(0, 70) };
}

async function main() {
  const root = mkdtempSync(path.join(tmpdir(), 'tarnwick-longq-'));
  try {
    writeStore(root);
    await new Promise((r) => setTimeout(r, 3000)); // files settled: parsed forms are kept
    const queries = [['64 distinct words', Array.from({ length: 64 }, (_, i) => `w${i}`).join(' ')], ['0.25 MB', distinctWords(1 << 18)],
      ['1 MB', distinctWords(1 << 20)]];
    const rows = [];
    for (const [name, q] of queries) {
      const now = await measure(BINARY, root, q);
      const before = BASELINE && name !== '1 MB' ? await measure(BASELINE, root, q) : null;
      rows.push({ name, now, before });
    }
    const f = (x) => x.toFixed(1);
    console.log(`machine: ${cpus().length} x ${cpus()[0].model}; node ${process.version}; load average at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`store: ${TOPICS} topics of about 1 KB\n`);
    console.log('| query | answer, ms | ping sent after it, ms | answer | earlier build: answer, ms | earlier build: ping, ms | answer ÷ earlier |');
    console.log('|---|---|---|---|---|---|---|');
    for (const { name, now, before } of rows) {
      console.log(`| ${name} | ${f(now.ms)} | ${f(now.ping)} | ${now.text} | ${before ? f(before.ms) : '—'} | ${before ? f(before.ping) : '—'} | ${before ? (now.ms / before.ms).toFixed(4) : '—'} |`);
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
