// A raw JSON-RPC line session with the built server (no SDK in the loop, so the client costs
// next to nothing), shared by the knowledge benchmarks.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export const opt = (name, dflt) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : dflt;
};

export const BINARY = opt('binary', path.join(repo, 'build', 'mcp-tarnwick'));

export class Session {
  constructor(root, { stderr = 'inherit', binary = BINARY, args = [] } = {}) {
    this.child = spawn(binary, ['-root', root, ...args], { stdio: ['pipe', 'pipe', stderr] });
    this.pending = new Map();
    this.nextId = 1;
    this.closed = new Promise((r) => this.child.on('close', (code, signal) => r({ code, signal })));
    this.child.stdin.on('error', () => {}); // writes after a kill
    let buf = '';
    this.child.stdout.on('data', (d) => {
      buf += d.toString();
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const msg = JSON.parse(buf.slice(0, nl));
        buf = buf.slice(nl + 1);
        const p = this.pending.get(msg.id);
        if (p) {
          this.pending.delete(msg.id);
          p(msg);
        }
      }
    });
  }
  request(method, params) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    });
  }
  // The answer's text; throws on an error result.
  async tool(name, args) {
    const r = await this.request('tools/call', { name, arguments: args });
    if (r.error || r.result.isError) throw new Error(`${name}: ${JSON.stringify(r.error ?? r.result.content)}`);
    return r.result.content.map((c) => c.text).join('\n');
  }
  async start() {
    await this.request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
    this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');
  }
  close() {
    this.child.stdin.end();
    return this.closed;
  }
}
