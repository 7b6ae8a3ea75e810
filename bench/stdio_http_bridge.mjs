// A small bridge from MCP's streamable HTTP transport to a stdio server, for running HTTP-only
// test suites against the server. Each session (started by an initialize without a session id)
// gets its own server process; a POST carrying requests is answered as an event stream holding
// the server's messages until the last of those requests is answered; a POST carrying only
// notifications or responses gets 202; GET opens the session's stream for messages that come
// while no request waits; DELETE ends the session.
//
//   node bench/stdio_http_bridge.mjs PORT COMMAND [ARGS...]
//
// Bench-only: no authentication, no resumption, one host (127.0.0.1).
import http from 'node:http';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';

const [port, command, ...args] = process.argv.slice(2);
if (!port || !command) {
  console.error('usage: node bench/stdio_http_bridge.mjs PORT COMMAND [ARGS...]');
  process.exit(2);
}

const sessions = new Map();

function startSession() {
  const id = randomUUID();
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const s = { id, child, waiting: new Map(), streams: [], getStream: null, buffer: '' };
  child.stdout.on('data', (d) => {
    s.buffer += d.toString();
    let nl;
    while ((nl = s.buffer.indexOf('\n')) >= 0) {
      const line = s.buffer.slice(0, nl);
      s.buffer = s.buffer.slice(nl + 1);
      if (line.trim() !== '') deliver(s, line);
    }
  });
  child.on('exit', () => {
    for (const stream of s.streams) stream.res.end();
    s.getStream?.end();
    sessions.delete(id);
  });
  sessions.set(id, s);
  return s;
}

function event(res, line) {
  res.write(`event: message\ndata: ${line}\n\n`);
}

// An answer goes to the stream of the POST that carried its request; anything else to the
// newest stream still open, or the GET stream.
function deliver(s, line) {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    return;
  }
  const answers = Array.isArray(msg) ? msg : [msg];
  const key = answers.length > 0 && 'id' in answers[0] && !('method' in answers[0]) ? JSON.stringify(answers[0].id) : null;
  const stream = key !== null ? s.waiting.get(key) : s.streams.at(-1);
  if (stream) {
    event(stream.res, line);
    for (const a of answers) {
      if (a && 'id' in a && !('method' in a) && stream.ids.delete(JSON.stringify(a.id))) s.waiting.delete(JSON.stringify(a.id));
    }
    if (stream.ids.size === 0) {
      stream.res.end();
      s.streams = s.streams.filter((x) => x !== stream);
    }
  } else if (s.getStream) {
    event(s.getStream, line);
  }
}

function reply(res, status, body, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
  res.end(body === undefined ? undefined : JSON.stringify(body));
}

// Only pages of this machine may reach the bridge (a web page elsewhere could otherwise drive
// the server through a browser by renaming a host to the loopback address).
function localOnly(req) {
  const local = (value) => /^(localhost|127\.0\.0\.1|\[::1\])(:\d+)?$/.test(value);
  const origin = req.headers.origin;
  return local(req.headers.host ?? '') && (origin === undefined || local(origin.replace(/^https?:\/\//, '')));
}

const server = http.createServer((req, res) => {
  if (!localOnly(req)) return reply(res, 403, { jsonrpc: '2.0', id: null, error: { code: -32000, message: 'Forbidden host or origin' } });
  let body = '';
  req.on('data', (d) => { body += d; });
  req.on('end', () => {
    const sid = req.headers['mcp-session-id'];
    let s = sid ? sessions.get(sid) : undefined;
    if (req.method === 'GET') {
      if (!s) return reply(res, 404, { jsonrpc: '2.0', id: null, error: { code: -32001, message: 'Session not found' } });
      res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', 'mcp-session-id': s.id });
      res.write(': open\n\n');
      s.getStream = res;
      res.on('close', () => { if (s.getStream === res) s.getStream = null; });
      return;
    }
    if (req.method === 'DELETE') {
      if (!s) return reply(res, 404);
      s.child.stdin.end();
      return reply(res, 200);
    }
    if (req.method !== 'POST') return reply(res, 405);
    let msg;
    try {
      msg = JSON.parse(body);
    } catch {
      return reply(res, 400, { jsonrpc: '2.0', id: null, error: { code: -32700, message: 'Parse error' } });
    }
    const messages = Array.isArray(msg) ? msg : [msg];
    if (!s) {
      if (sid || !messages.some((m) => m && m.method === 'initialize')) {
        return reply(res, sid ? 404 : 400, { jsonrpc: '2.0', id: null, error: { code: -32000, message: 'Bad Request: no valid session' } });
      }
      s = startSession();
    }
    const requests = messages.filter((m) => m && typeof m.method === 'string' && 'id' in m);
    if (requests.length === 0) {
      s.child.stdin.write(body.replace(/\n/g, ' ') + '\n');
      return reply(res, 202, undefined, { 'mcp-session-id': s.id });
    }
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', 'mcp-session-id': s.id });
    const stream = { res, ids: new Set(requests.map((r) => JSON.stringify(r.id))) };
    for (const k of stream.ids) s.waiting.set(k, stream);
    s.streams.push(stream);
    s.child.stdin.write(JSON.stringify(msg) + '\n');
  });
});

server.listen(Number(port), '127.0.0.1', () => console.error(`bridge on http://127.0.0.1:${port}/mcp`));
const stop = () => {
  for (const s of sessions.values()) s.child.kill('SIGTERM');
  server.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
