// The outline server starts itself once more with the allocator settings its large heap needs
// (seen from outside: its heap is reserved 64 MiB at a time); the caller's own settings win,
// there is never a second start, and a memory-only server runs as it was started.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { BINARY, makeProject, removeProject } from './harness.mjs';

const MiB = 1024 * 1024;
const INIT = JSON.stringify({
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'e2e', version: '1' } },
});
const CALL = JSON.stringify({
  jsonrpc: '2.0', id: 2, method: 'tools/call',
  params: { name: 'outline_project', arguments: { language: 'python', depth: 0, format: 'list' } },
});

// The size of the running server's heap once it answered its first request, and its answer to a
// second one.
function heapOfServer(args, tunables) {
  const env = { ...process.env };
  delete env.GLIBC_TUNABLES;
  if (tunables !== undefined) env.GLIBC_TUNABLES = tunables;
  return new Promise((resolve, reject) => {
    const child = spawn(BINARY, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let seen;
    child.on('error', reject);
    child.stdout.on('data', (d) => {
      out += d.toString();
      const lines = out.split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
      if (seen === undefined && lines.length >= 1) {
        // The process is the one spawned (a new start keeps it), now running the final program.
        // The heap may span several mappings: a static program's first page of it holds its
        // thread-local storage, and pages advised for huge pages are a mapping of their own.
        seen = 0;
        for (const heap of readFileSync(`/proc/${child.pid}/maps`, 'latin1').split('\n').filter((l) => l.endsWith('[heap]'))) {
          const [from, to] = heap.split(' ')[0].split('-').map((x) => parseInt(x, 16));
          seen += to - from;
        }
        child.stdin.write(CALL + '\n');
      }
      if (lines.length >= 2) {
        child.stdin.end();
        resolve({ heap: seen, answer: lines[1] });
      }
    });
    child.stdin.write(INIT + '\n');
  });
}

test('allocator settings: added ahead of the caller\'s, never twice, only for the outline server', async (t) => {
  const root = makeProject({ 'a.py': 'def f():\n    g()\n' });
  t.after(() => removeProject(root));
  const cases = [
    { args: ['-experimental'], given: undefined, tuned: true },
    { args: ['-experimental'], given: 'glibc.malloc.arena_max=2', tuned: true },
    { args: ['-experimental'], given: 'glibc.malloc.top_pad=0', tuned: false },  // restarted, theirs wins
    { args: ['-experimental'], given: 'glibc.malloc.hugetlb=0', tuned: false },  // not restarted
    { args: [], given: undefined, tuned: false },
  ];
  for (const c of cases) {
    const { heap, answer } = await heapOfServer(['-root', root, '-cache=false', ...c.args], c.given);
    assert.equal(heap >= 64 * MiB, c.tuned, `${JSON.stringify(c)}: heap ${heap}`);
    assert.ok(answer.result !== undefined || answer.error !== undefined, JSON.stringify(answer));
    if (c.args.length > 0) assert.match(answer.result.content[0].text, /f/);
  }
});
