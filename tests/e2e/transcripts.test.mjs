// Golden transcripts: each file in transcripts/ is one JSON-RPC session against the built server,
// the client's lines ("> ") each followed by the server's expected answers ("< "). A request is
// sent once the answers expected for the one before it have come, so concurrent tool calls cannot
// reorder a transcript. Volatile text (the project's temporary path, dates and times) is masked,
// and progress notifications other than the first (0) and the last (done = total) are passed
// over: how many come between depends on the machine's speed.
//
// Header lines: "# args: ..." (server arguments after -root), "# project: DIR" (a directory of
// transcripts/ copied as the project; an empty project otherwise); other "#" lines are comments.
// ">> " sends a JSON string's value as the raw line (for bytes such as NUL).
//
// TARNWICK_UPDATE_TRANSCRIPTS=1 rewrites the expected lines from what the server answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cpSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BINARY, makeProject, removeProject } from './harness.mjs';

const DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), 'transcripts');
const UPDATE = process.env.TARNWICK_UPDATE_TRANSCRIPTS === '1';

function parse(file) {
  const header = { args: [], project: null };
  const steps = []; // { lead: comment lines before it, source, send, expect: [lines] }
  let lead = [];
  for (const line of readFileSync(file, 'utf8').replace(/\n$/, '').split('\n')) {
    if (line.startsWith('> ') || line.startsWith('>> ')) {
      const send = line.startsWith('>> ') ? JSON.parse(line.slice(3)) : line.slice(2);
      steps.push({ lead, source: line, send, expect: [] });
      lead = [];
    } else if (line.startsWith('< ') && steps.length > 0 && lead.length === 0) {
      steps.at(-1).expect.push(line.slice(2));
    } else if (line.startsWith('#') || line.trim() === '') {
      const m = steps.length === 0 ? /^# (args|project): (.*)$/.exec(line) : null;
      if (m && m[1] === 'args') header.args = m[2].split(' ').filter(Boolean);
      if (m && m[1] === 'project') header.project = m[2].trim();
      lead.push(line);
    } else {
      throw new Error(`${path.basename(file)}: a line that is neither sent, expected nor a comment: ${line}`);
    }
  }
  return { header, steps, trailer: lead };
}

function mask(line, root) {
  return line
    .split(root).join('<root>')
    .replace(/\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})/g, '<time>')
    .replace(/Last Updated: \d{4}-\d{2}-\d{2}/g, 'Last Updated: <date>')
    .replace(/"size":\d+/g, '"size":"<size>"'); // a file's size moves with its time stamp's digits
}

// Runs the steps, waiting after each request for as many lines as it expects (or a quiet spell
// when updating). Returns the server's lines per step.
async function replay(steps, args, root) {
  const child = spawn(BINARY, ['-root', root, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  let buffer = '';
  const got = [];
  let wake = () => {};
  child.stdout.on('data', (d) => {
    buffer += d.toString();
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      const msg = JSON.parse(line);
      if (msg.method === 'notifications/progress' && msg.params.progress !== 0 &&
          msg.params.progress !== msg.params.total) continue;
      got.push(mask(line, root));
    }
    wake();
  });
  const exited = new Promise((res) => child.on('close', (code) => res(code)));
  const per = [];
  let seen = 0;
  for (const step of steps) {
    child.stdin.write(step.send + '\n');
    const want = seen + step.expect.length;
    const deadline = Date.now() + 10000;
    const quiet = UPDATE ? 300 : 50;
    while (Date.now() < deadline) {
      const before = got.length;
      await new Promise((res) => { wake = res; setTimeout(res, quiet); });
      if (!UPDATE && got.length >= want) {
        await new Promise((res) => setTimeout(res, quiet)); // anything more would show up too
        break;
      }
      if (UPDATE && got.length === before) break;
    }
    per.push(got.slice(seen));
    seen = got.length;
  }
  child.stdin.end();
  const code = await exited;
  if (got.length > seen) per.at(-1).push(...got.slice(seen));
  return { per, code };
}

for (const name of readdirSync(DIR).filter((f) => f.endsWith('.txt')).sort()) {
  test(`transcript ${name}`, async () => {
    const file = path.join(DIR, name);
    const { header, steps, trailer } = parse(file);
    const root = makeProject();
    try {
      if (header.project) cpSync(path.join(DIR, header.project), root, { recursive: true });
      const { per, code } = await replay(steps, header.args, root);
      assert.equal(code, 0);
      if (UPDATE) {
        const out = [];
        steps.forEach((s, i) => {
          out.push(...s.lead, s.source);
          for (const l of per[i]) out.push(`< ${l}`);
        });
        out.push(...trailer);
        writeFileSync(file, out.join('\n') + '\n');
        return;
      }
      steps.forEach((s, i) => assert.deepEqual(per[i], s.expect, `after ${s.source.slice(0, 200)}`));
    } finally {
      removeProject(root);
    }
  });
}
