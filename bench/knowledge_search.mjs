#!/usr/bin/env node
// How fast search_memories answers a word query on a large store.
//
//   node bench/knowledge_search.mjs [--binary build/mcp-tarnwick] [--topics 10000] [--queries 50]
//
// Corpus: a fresh temporary project whose store is written directly (not through the server, to
// save the flushes): --topics topic files of about 2 KB of generated prose each (a Zipf-like
// draw from a 4,000-word vocabulary, so some words are common and most are rare), 3 tags and an
// 80-character index summary each, and an index listing them all. The server is started after
// the files have settled (a file changed in the last two seconds is always read again).
// Measured: the first query (every file read and parsed), then --queries two-word queries of
// mid-frequency words, a tag-only search and a ping, each one call in flight.
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { Session, opt } from './session.mjs';

const TOPICS = Number(opt('topics', 10000));
const QUERIES = Number(opt('queries', 50));

function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = rng(42);
const SYL = ['ka', 'lo', 'mi', 'ne', 'ru', 'ta', 'so', 'vi', 'de', 'po', 'gra', 'shu', 'bel', 'tor', 'qui', 'zan'];
const VOCAB = Array.from({ length: 4000 }, (_, i) => {
  let w = '';
  let n = i + 17;
  for (let k = 0; k < 3; k++) { w += SYL[n % SYL.length]; n = Math.floor(n / SYL.length) + k * 7; }
  return i % 5 === 0 ? w[0].toUpperCase() + w.slice(1) : w + String(i % 97);
});
// Zipf-like: rank r drawn with weight 1/(r+10).
const cdf = [];
{
  let sum = 0;
  for (let r = 0; r < VOCAB.length; r++) { sum += 1 / (r + 10); cdf.push(sum); }
  for (let r = 0; r < cdf.length; r++) cdf[r] /= sum;
}
const word = () => {
  const x = rand();
  let lo = 0, hi = cdf.length - 1;
  while (lo < hi) { const mid = (lo + hi) >> 1; if (cdf[mid] < x) lo = mid + 1; else hi = mid; }
  return VOCAB[lo];
};
const sentence = (n) => Array.from({ length: n }, word).join(' ') + '.';

function writeStore(root) {
  const store = path.join(root, '.ai-knowledge');
  mkdirSync(store, { recursive: true });
  let entries = '';
  for (let i = 0; i < TOPICS; i++) {
    const topic = `topic-${i}`;
    const tags = [`group-${i % 20}`, word(), word()];
    let content = `# ${topic}\n\n`;
    while (content.length < 2000) content += sentence(8 + Math.floor(rand() * 10)) + (rand() < 0.3 ? '\n\n' : ' ');
    const summary = sentence(10).slice(0, 80);
    writeFileSync(path.join(store, `${topic}.mdk`),
      `---\ntopic: ${topic}\ntags:\n${tags.map((t) => `  - ${t}\n`).join('')}last_updated: 2026-01-01T00:00:00Z\n---\n\n${content}`);
    entries += `### ${topic}\n\n${summary}\n\n`;
  }
  writeFileSync(path.join(store, 'index.mdk'),
    "---\ntopic: Project Index\ntags:\n  - index\nlast_updated: 2026-01-01T00:00:00Z\n---\n\n# Project Index\n\n" +
    "This is the index of the project's knowledge base.\n\n## General Project Knowledge\n\nA generated store.\n\n" +
    `## Specialized Knowledge\n\n${entries}`);
}

// CPU time (user + system) the server has used so far, in ms.
function cpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100; // clock ticks of 10 ms
}

async function timed(f) {
  const t0 = process.hrtime.bigint();
  const r = await f();
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, r };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

async function main() {
  const root = mkdtempSync(path.join(tmpdir(), 'tarnwick-search-'));
  try {
    const t0 = Date.now();
    writeStore(root);
    const genSecs = (Date.now() - t0) / 1000;
    await new Promise((r) => setTimeout(r, 3000));
    const s = new Session(root);
    await s.start();
    const first = await timed(() => s.tool('search_memories', { query: `${VOCAB[100]} ${VOCAB[300]}` }));
    const times = [];
    const found = [];
    const cpu0 = cpuMs(s.child.pid);
    for (let q = 0; q < QUERIES; q++) {
      const a = VOCAB[40 + Math.floor(rand() * 400)];
      const b = VOCAB[40 + Math.floor(rand() * 400)];
      const t = await timed(() => s.tool('search_memories', { query: `${a} ${b}` }));
      times.push(t.ms);
      const m = /^Found (\d+) topics?/.exec(t.r);
      found.push(m ? Number(m[1]) : 0);
    }
    const cpuPerQuery = (cpuMs(s.child.pid) - cpu0) / QUERIES;
    const tags = [];
    for (let q = 0; q < 10; q++) tags.push((await timed(() => s.tool('search_memories', { tags: [`group-${q}`] }))).ms);
    const pings = [];
    for (let q = 0; q < 200; q++) pings.push((await timed(() => s.request('ping', {}))).ms);
    await s.close();

    const f = (x) => x.toFixed(1);
    console.log(`machine: ${cpus().length} x ${cpus()[0].model}; node ${process.version}; load average at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`store: ${TOPICS} topics of about 2 KB written in ${genSecs.toFixed(1)} s; ${QUERIES} two-word queries, topics found per query: median ${median(found)}, max ${Math.max(...found)}\n`);
    console.log('| measure | ms |');
    console.log('|---|---|');
    console.log(`| first query (reads and parses every file) | ${f(first.ms)} |`);
    console.log(`| two-word query, median | ${f(median(times))} |`);
    console.log(`| two-word query, 95th percentile | ${f(pct(times, 0.95))} |`);
    console.log(`| two-word query, max | ${f(Math.max(...times))} |`);
    console.log(`| two-word query, server CPU time (user + system) per query | ${f(cpuPerQuery)} |`);
    console.log(`| tag-only search, median | ${f(median(tags))} |`);
    console.log(`| ping, median | ${f(median(pings))} |`);
    console.log(`\nquery median ÷ 100 ms budget: ${(median(times) / 100).toFixed(2)}; 95th percentile ÷ budget: ${(pct(times, 0.95) / 100).toFixed(2)}`);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
