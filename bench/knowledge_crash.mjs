#!/usr/bin/env node
// Crash storm: servers killed with SIGKILL in the middle of pipelined writes, then one clean start.
//
//   node bench/knowledge_crash.mjs [--binary build/mcp-tarnwick] [--rounds 100] [--seed 7]
//
// Every round starts a server on the same project and sends, without waiting, 30 creations of new
// topics, 10 refinements (new content and summary) and 5 forgets of topics acknowledged in earlier
// rounds, and one change of the general section; the server is killed (SIGKILL) at a random moment
// 0–400 ms after it was spawned, so some rounds die while starting, most in the middle of writes.
// An operation whose answer arrived is acknowledged and must hold; a topic with an unanswered
// operation is uncertain and only has to be consistent. After the last round one server starts
// and stops cleanly, and the store is checked on disk:
//   - no temporary file is left;
//   - the index lists every topic file once and nothing else;
//   - every acknowledged creation and refinement is present with its content, every acknowledged
//     forget is absent.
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

const expected = new Map(); // topic -> content it must have (acknowledged)
const forgotten = new Set(); // acknowledged forgets
const uncertain = new Set();
const stats = { sent: 0, acknowledged: 0, errors: [], repairs: 0, diedStarting: 0 };

async function round(root, r) {
  const s = new Session(root, { stderr: 'pipe' });
  let err = '';
  s.child.stderr.on('data', (d) => { err += d.toString(); });
  const ops = [];
  const initialized = s.start().then(() => true);
  const free = [...expected.keys()].filter((t) => !uncertain.has(t));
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
  await new Promise((res) => setTimeout(res, rand() * 400));
  s.child.kill('SIGKILL');
  await s.closed;
  if (!started) stats.diedStarting++;
  stats.repairs += err.split('\n').filter((l) => l.startsWith('knowledge store: ')).length;

  ops.forEach((op, i) => {
    const msg = answered.get(i);
    if (!msg) {
      if (op.topic) uncertain.add(op.topic);
      return;
    }
    stats.acknowledged++;
    if (msg.error || msg.result.isError) {
      stats.errors.push(`${op.kind} ${op.topic}: ${JSON.stringify(msg.error ?? msg.result.content)}`);
      if (op.topic) uncertain.add(op.topic);
      return;
    }
    if (op.kind === 'create' || op.kind === 'refine') expected.set(op.topic, op.content);
    if (op.kind === 'forget') { expected.delete(op.topic); forgotten.add(op.topic); }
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
  for (const [topic, content] of expected) {
    if (uncertain.has(topic)) continue;
    let text = null;
    try { text = readFileSync(path.join(store, `${topic}.mdk`), 'utf8'); } catch { /* missing */ }
    if (text === null || !text.endsWith(`---\n\n${content}`)) {
      lost++;
      if (lost <= 5) problems.push(`acknowledged ${topic} is ${text === null ? 'missing' : 'different'}`);
    }
  }
  let resurrected = 0;
  for (const topic of forgotten) {
    if (!uncertain.has(topic) && !expected.has(topic) && fileSet.has(topic)) resurrected++;
  }
  if (lost) problems.push(`${lost} acknowledged writes lost`);
  if (resurrected) problems.push(`${resurrected} acknowledged forgets undone`);
  return { problems, files: files.length, entries: entries.length, temps: temps.length, lost, resurrected };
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
    const checked = [...expected.keys()].filter((t) => !uncertain.has(t)).length;
    console.log(`machine: ${cpus().length} x ${cpus()[0].model}; node ${process.version}; load average at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
    console.log(`${ROUNDS} rounds in ${((Date.now() - t0) / 1000).toFixed(0)} s; ${stats.diedStarting} killed before answering initialize`);
    console.log(`operations sent ${stats.sent}, acknowledged ${stats.acknowledged}, acknowledged as errors ${stats.errors.length}`);
    console.log(`repairs logged by the killed servers' starts: ${stats.repairs}; by the final start: ${finalRepairs.length}`);
    for (const l of finalRepairs.slice(0, 10)) console.log(`  ${l}`);
    console.log(`final store: ${c.files} topic files, ${c.entries} index entries, ${c.temps} temporary files`);
    console.log(`acknowledged topics checked: ${checked} present, ${[...forgotten].filter((t) => !uncertain.has(t) && !expected.has(t)).length} forgotten; uncertain (unanswered operation): ${uncertain.size}`);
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
