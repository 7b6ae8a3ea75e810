// Shared helpers for the end-to-end suite: temporary projects, an official SDK client connected
// to the built server over stdio, and a raw line session for protocol-level checks.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BINARY = process.env.TARNWICK_BINARY ?? path.join(repo, 'build', 'mcp-tarnwick');
export const FIXTURES = path.join(repo, 'tests', 'fixtures');

// Creates a temporary directory holding the given files ({relative path: content}).
export function makeProject(files = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'tarnwick-e2e-'));
  for (const [rel, content] of Object.entries(files)) {
    const full = path.join(dir, rel);
    mkdirSync(path.dirname(full), { recursive: true });
    writeFileSync(full, content);
  }
  return dir;
}

// {relative path: content} of every file below dir (a fixture to hand to makeProject).
export function readTree(dir, prefix = '') {
  const files = {};
  for (const e of readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const rel = prefix ? `${prefix}/${e.name}` : e.name;
    if (e.isDirectory()) Object.assign(files, readTree(dir, rel));
    else files[rel] = readFileSync(path.join(dir, rel), 'utf8');
  }
  return files;
}

// Many small Python files, each function calling three functions of other files: a generic
// outline of them is large and takes a while.
export function bigProject(files) {
  const out = {};
  for (let i = 0; i < files; i++) {
    const callee = (k) => `f${(i * 7 + k * 13 + 1) % files}`;
    out[`src/m${String(i).padStart(4, '0')}.py`] =
      `def f${i}(a):\n    v${i} = ${callee(0)}(a) + ${callee(1)}(a) + ${callee(2)}(a)\n`;
  }
  return out;
}

// A server still running may be writing its outline cache under .ai-knowledge/cache meanwhile
// (it writes after the answer): the removal starts over until the tree is gone.
export function removeProject(dir) {
  for (let attempt = 0; ; attempt++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch (err) {
      if (attempt >= 100 || !['ENOTEMPTY', 'EBUSY'].includes(err.code)) throw err;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    }
  }
}

// Starts the server with the given arguments and connects an SDK client to it.
// Returns { client, stderr(), close() }.
export async function connect({ root, args = [], cwd } = {}) {
  const fullArgs = root !== undefined ? ['-root', root, ...args] : args;
  const transport = new StdioClientTransport({ command: BINARY, args: fullArgs, cwd: cwd ?? root, stderr: 'pipe' });
  let errText = '';
  transport.stderr?.on('data', (d) => { errText += d.toString(); });
  const client = new Client({ name: 'tarnwick-e2e', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, stderr: () => errText, close: () => client.close() };
}

// The text of a tool result's content items, joined by a line feed.
export function text(result) {
  return result.content.map((c) => c.text).join('\n');
}

// Runs the server on raw input lines; resolves with { lines (parsed stdout messages), stdout,
// stderr, code, signal } once the process ends. `afterSpawn(child)` may act on the process.
export function rawSession(args, inputLines, { cwd, afterSpawn, closeInput = true } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(BINARY, args, { cwd, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d.toString(); });
    child.stderr.on('data', (d) => { stderr += d.toString(); });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      const lines = stdout.split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
      resolve({ lines, stdout, stderr, code, signal });
    });
    for (const l of inputLines) child.stdin.write(l + '\n');
    if (afterSpawn) afterSpawn(child);
    if (closeInput) child.stdin.end();
  });
}
