#!/usr/bin/env node
// Crash storm: servers killed with SIGKILL in the middle of pipelined writes, then one clean start.
//
//   node bench/knowledge_crash.mjs [--binary build/mcp-tarnwick] [--rounds 100] [--seed 7]
//
// Every round starts a server on the same project and sends, without waiting, 30 creations of new
// topics, 10 refinements (new content and summary) and 5 forgets of topics acknowledged in earlier
// rounds, and one change of the general section; the server is killed (SIGKILL) at a random moment
// 0–1200 ms after it was spawned, so some rounds die while starting, most in the middle of writes.
// An operation whose answer arrived is acknowledged and must hold. An unanswered one may or may
// not have happened: its topic may then be in either state (and is left alone by later rounds).
// After the last round one server starts and stops cleanly, and the store is checked on disk:
//   - no temporary file is left;
//   - the index lists every topic file once and nothing else;
//   - every topic is in a state its operations allow: every acknowledged creation and refinement
//     is present with its content, every acknowledged forget is absent.
import { mkdtempSync, readFileSync, readdirSync, lstatSync, rmSync } from 'node:fs';
import { tmpdir, cpus, loadavg } from 'node:os';
import path from 'node:path';
import { Session, opt } from './session.mjs';

const ROUNDS = Number(opt('rounds', 100));
let seed = Number(opt('seed', 7));
const rand = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const pick = (arr) => arr[Math.floor(rand() * arr.length)];

// topic -> the states it may be in: a content, or null for absent. One state once acknowledged.
const states = new Map();
const settled = (t) => states.get(t).size === 1 && !states.get(t).has(null);
const stats = { sent: 0, acknowledged: 0, unanswered: 0, acked: { create: 0, refine: 0, forget: 0 }, errors: [], repairs: 0, diedStarting: 0 };

async function round(root, r) {
  const s = new Session(root, { stderr: 'pipe' });
  let err = '';
  s.child.stderr.on('data', (d) => { err += d.toString(); });
  const ops = [];
  const initialized = s.start().then(() => true);
  const free = [...states.keys()].filter(settled);
  const chosen = new Set();
  const choose = () => {
    for (let k = 0; k < 20 && free.length > 0; k++) {
      const t = pick(free);
      if (!chosen.has(t)) { chosen.add(t); return t; }
    }
    return null;
  };
  for (let i = 0; i < 30; i++) {
    const topic = `r${r}-${i}`;
    const content = `Body of ${topic}, written in round ${r}.`;
    ops.push({ topic, kind: 'create', content, p: s.request('tools/call', { name: 'memorize_new_topic',
      arguments: { topic, tags: ['storm', `round-${r}`], summary: `Summary of ${topic}.`, content } }) });
  }
  for (let i = 0; i < 10; i++) {
    const topic = choose();
    if (!topic) break;
    const content = `Refined in round ${r}: ${topic}.`;
    ops.push({ topic, kind: 'refine', content, p: s.request('tools/call', { name: 'refine_memory',
      arguments: { topic, newContent: content, newSummary: `Refined summary of ${topic} in round ${r}.`, tagsToAdd: [`refined-${r}`] } }) });
  }
  for (let i = 0; i < 5; i++) {
    const topic = choose();
    if (!topic) break;
    ops.push({ topic, kind: 'forget', p: s.request('tools/call', { name: 'forget_memory', arguments: { topic } }) });
  }
  ops.push({ topic: null, kind: 'general', p: s.request('tools/call', { name: 'memorize_general_info',
    arguments: { content: `General knowledge as of round ${r}.` } }) });
  stats.sent += ops.length;

  const answered = new Map();
  ops.forEach((op, i) => op.p.then((msg) => answered.set(i, msg)));
  let started = false;
  initialized.then(() => { started = true; });
  await new Promise((res) => setTimeout(res, rand() * 1200));
  s.child.kill('SIGKILL');
  await s.closed;
  if (!started) stats.diedStarting++;
  stats.repairs += err.split('\n').filter((l) => l.startsWith('knowledge store: ')).length;

  ops.forEach((op, i) => {
    if (!op.topic) return;
    const msg = answered.get(i);
    const target = op.kind === 'forget' ? null : op.content;
    if (!states.has(op.topic)) states.set(op.topic, new Set([null]));
    if (!msg) {
      stats.unanswered++;
      states.get(op.topic).add(target);
      return;
    }
    stats.acknowledged++;
    stats.acked[op.kind]++;
    if (msg.error || msg.result.isError) {
      stats.errors.push(`${op.kind} ${op.topic}: ${JSON.stringify(msg.error ?? msg.result.content)}`);
      return;
    }
    states.set(op.topic, new Set([target]));
  });
}

function check(root) {
  const store = path.join(root, '.ai-knowledge');
  const names = readdirSync(store);
  const problems = [];
  const temps = names.filter((n) => n.startsWith('.tmp-'));
  if (temps.length) problems.push(`${temps.length} temporary files left: ${temps.slice(0, 5).join(', ')}`);
  const files = names.filter((n) => n.endsWith('.mdk') && lstatSync(path.join(store, n)).isFile())
    .map((n) => n.slice(0, -4)).filter((n) => n !== 'index');
  const index = readFileSync(path.join(store, 'index.mdk'), 'utf8');
  const spec = index.slice(index.indexOf('## Specialized Knowledge'));
  const entries = spec.split('\n').filter((l) => l.startsWith('### ')).map((l) => l.slice(4).trimEnd());
  const entrySet = new Set(entries);
  if (entrySet.size !== entries.length) problems.push(`${entries.length - entrySet.size} duplicate index entries`);
  const fileSet = new Set(files);
  const noEntry = files.filter((f) => !entrySet.has(f));
  const noFile = entries.filter((e) => !fileSet.has(e));
  if (noEntry.length) problems.push(`${noEntry.length} topic files without an index entry: ${noEntry.slice(0, 5).join(', ')}`);
  if (noFile.length) problems.push(`${noFile.length} index entries without a file: ${noFile.slice(0, 5).join(', ')}`);
  let lost = 0;
  let checked = 0;
  for (const [topic, allowed] of states) {
    let text = null;
    try { text = readFileSync(path.join(store, `${topic}.mdk`), 'utf8'); } catch { /* absent */ }
    const ok = [...allowed].some((c) => (c === null ? text === null : text !== null && text.endsWith(`---\n\n${c}`)));
    if (allowed.size === 1) checked++;
    if (!ok) {
      lost++;
      if (lost <= 5) problems.push(`${topic} is ${text === null ? 'absent' : 'different'}; allowed: ${JSON.stringify([...allowed])}`);
    }
  }
  if (lost) problems.push(`${lost} topics in a state their operations do not allow (acknowledged writes lost)`);
  return { problems, files: files.length, entries: entries.length, temps: temps.length, lost, checked };
}

async function main() {
  const root = mkdtempSync(path.join(tmpdir(), 'tarnwick-crash-'));
  try {
    const t0 = Date.now();
    for (let r = 0; r < ROUNDS; r++) await round(root, r);
    const s = new Session(root, { stderr: 'pipe' });
    let err = '';
    s.child.stderr.on('data', (d) => { err += d.toString(); });
    await s.start();
    await s.tool('list_memories', {});
    await s.close();
    const finalRepairs = err.split('\n').filter((l) => l.startsWith('knowledge store: '));
    const c = check(root);
    console.log(`machine: ${cpus().length} x ${cpus()[0].model}; node ${process.version}; load average at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`${ROUNDS} rounds in ${((Date.now() - t0) / 1000).toFixed(0)} s; ${stats.diedStarting} killed before answering initialize`);
    console.log(`operations sent ${stats.sent}, acknowledged ${stats.acknowledged} (creations ${stats.acked.create}, refinements ${stats.acked.refine}, forgets ${stats.acked.forget}), acknowledged as errors ${stats.errors.length}; topic operations unanswered ${stats.unanswered}`);
    console.log(`repairs logged by the killed servers' starts: ${stats.repairs}; by the final start: ${finalRepairs.length}`);
    for (const l of finalRepairs.slice(0, 10)) console.log(`  ${l}`);
    console.log(`final store: ${c.files} topic files, ${c.entries} index entries, ${c.temps} temporary files`);
    console.log(`topics checked: ${states.size}, of them ${c.checked} in one acknowledged state`);
    for (const e of stats.errors.slice(0, 5)) console.log(`  error answer: ${e}`);
    if (c.problems.length) {
      console.log('PROBLEMS:');
      for (const p of c.problems) console.log(`  ${p}`);
      process.exitCode = 1;
    } else {
      console.log('OK: no temporary file, index and files consistent, every acknowledged write present');
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
