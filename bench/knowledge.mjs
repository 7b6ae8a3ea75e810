#!/usr/bin/env node
// Calls per second of the memory tools, driving the built server over stdio with raw JSON-RPC
// lines (no SDK in the loop, so the client costs next to nothing).
//
//   node bench/knowledge.mjs [--binary build/mcp-tarnwick] [--topics 1000] [--calls 2000] [--creates 300]
//
// Corpus: a fresh temporary project whose store is filled with --topics topics through
// "memorize_new_topic" (3 tags, an 80-character summary, about 1 KiB of Markdown each).
// Measured, each with one call in flight and with 16 in flight (the server runs five workers):
//   ping                       the protocol's round trip, the floor for any call
//   recall_memory              random existing topics
//   memorize_new_topic         new topics on top of the filled store (each reads and rewrites the index)
//   memorize_new_topic, empty  the same on an empty store, to show what the index size costs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { Session, opt } from './session.mjs';

const TOPICS = Number(opt('topics', 1000));
const CALLS = Number(opt('calls', 2000));
const CREATES = Number(opt('creates', 300));

// Runs `count` calls of make(i) with at most `inflight` outstanding; returns calls per second.
async function rate(count, inflight, make) {
  let next = 0;
  const t0 = process.hrtime.bigint();
  const worker = async () => {
    while (next < count) await make(next++);
  };
  await Promise.all(Array.from({ length: inflight }, worker));
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  return count / secs;
}

const body = (i) => `# Topic ${i}\n\n` + `Line ${i} of notes about this part of the project, with \`code\` and details.\n`.repeat(14);
const createArgs = (topic, i) => ({
  topic, tags: ['bench', `group-${i % 10}`, `t${i}`],
  summary: `Summary of ${topic}: what it is, where it lives and why it matters to the project.`.slice(0, 80),
  content: body(i),
});

async function main() {
  const root = mkdtempSync(path.join(tmpdir(), 'tarnwick-bench-'));
  const emptyRoot = mkdtempSync(path.join(tmpdir(), 'tarnwick-bench-empty-'));
  const s = new Session(root);
  const e = new Session(emptyRoot);
  try {
    await s.start();
    await e.start();
    const t0 = Date.now();
    await rate(TOPICS, 16, (i) => s.tool('memorize_new_topic', createArgs(`topic-${i}`, i)));
    const seedSecs = (Date.now() - t0) / 1000;

    const rows = [];
    let created = 0;
    for (const inflight of [1, 16]) {
      const ping = await rate(CALLS, inflight, () => s.request('ping', {}));
      const recall = await rate(CALLS, inflight, () =>
        s.tool('recall_memory', { topic: `topic-${Math.floor(Math.random() * TOPICS)}` }));
      const base = created;
      const create = await rate(CREATES, inflight, (i) => s.tool('memorize_new_topic', createArgs(`new-${base + i}`, i)));
      created += CREATES;
      const createEmpty = await rate(CREATES, inflight, (i) => e.tool('memorize_new_topic', createArgs(`new-${base + i}`, i)));
      rows.push({ inflight, ping, recall, create, createEmpty });
    }

    const f = (x) => x.toFixed(0);
    const r = (x) => x.toFixed(2);
    console.log(`machine: ${cpus().length} x ${cpus()[0].model}; node ${process.version}; load average at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`store: ${TOPICS} topics seeded in ${seedSecs.toFixed(1)} s; ${CALLS} pings/recalls and ${CREATES} creations per cell\n`);
    console.log('| in flight | ping /s | recall_memory /s | memorize_new_topic /s (1,000-topic store) | memorize_new_topic /s (empty store) | recall ÷ ping | memorize ÷ recall | memorize 1,000 ÷ empty |');
    console.log('|---|---|---|---|---|---|---|---|');
    for (const x of rows) {
      console.log(`| ${x.inflight} | ${f(x.ping)} | ${f(x.recall)} | ${f(x.create)} | ${f(x.createEmpty)} | ${r(x.recall / x.ping)} | ${r(x.create / x.recall)} | ${r(x.create / x.createEmpty)} |`);
    }
  } finally {
    await s.close();
    await e.close();
    rmSync(root, { recursive: true, force: true });
    rmSync(emptyRoot, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
