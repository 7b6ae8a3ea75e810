#!/usr/bin/env python3
"""The server's own round trip for a 1 MB search_memories query: a raw client writes the ready-made
JSON-RPC line and reads the answer line, so no client library's own encoding is counted.

    python3 bench/knowledge_long_query_raw.py [build/mcp-tarnwick] [runs]

Corpus: a fresh temporary project with an empty store. Prints the median, p95 and max in ms.
"""
import json, os, statistics, subprocess, sys, tempfile, time

binary = sys.argv[1] if len(sys.argv) > 1 else 'build/mcp-tarnwick'
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
root = tempfile.mkdtemp(prefix='tarnwick-rawq-')
p = subprocess.Popen([binary, '-root', root], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)


def send(m):
    p.stdin.write((json.dumps(m) + '\n').encode())


send({'jsonrpc': '2.0', 'id': 1, 'method': 'initialize',
      'params': {'protocolVersion': '2025-06-18', 'capabilities': {}, 'clientInfo': {'name': 'bench', 'version': '1'}}})
p.stdout.readline()
send({'jsonrpc': '2.0', 'method': 'notifications/initialized'})
words, i = [], 0
while sum(len(w) + 1 for w in words) < (1 << 20):
    words.append(f'w{i}')
    i += 1
query = ' '.join(words)[:1 << 20]
line = (json.dumps({'jsonrpc': '2.0', 'id': 2, 'method': 'tools/call',
                    'params': {'name': 'search_memories', 'arguments': {'tags': [], 'query': query}}}) + '\n').encode()
times, answer = [], b''
for _ in range(runs):
    t = time.perf_counter()
    p.stdin.write(line)
    answer = p.stdout.readline()
    times.append((time.perf_counter() - t) * 1000)
p.stdin.close()
p.wait()
times.sort()
print(f'load average {os.getloadavg()[0]:.1f}; {runs} runs of a {len(line)}-byte line')
print(f'median {statistics.median(times):.1f} ms, p95 {times[int(0.95 * (runs - 1))]:.1f} ms, max {times[-1]:.1f} ms')
print(json.loads(answer)['result']['content'][0]['text'][:90])
