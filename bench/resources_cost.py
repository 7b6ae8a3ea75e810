#!/usr/bin/env python3
"""What following the memory as resources costs a session: recall_memory and memorize_new_topic
calls a second on a store of 1,000 topics, by a client that never asks for resources against one
that listed them (and so is told of changes), alternating runs in one process tree.

    python3 bench/resources_cost.py [BINARY] [ROUNDS]
"""
import json, os, shutil, subprocess, sys, tempfile, time

binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'build', 'mcp-tarnwick')
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3


def project(topics):
    root = tempfile.mkdtemp(prefix='tarnwick-res-')
    store = os.path.join(root, '.ai-knowledge')
    os.makedirs(store)
    for i in range(topics):
        with open(os.path.join(store, f't{i}.mdk'), 'w') as f:
            f.write(f'---\ntopic: t{i}\n---\n\nBody {i}\n')
    return root


def session(root, following, tool, calls):
    p = subprocess.Popen([binary, '-root', root], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def rpc(i, method, params=None):
        msg = {'jsonrpc': '2.0', 'id': i, 'method': method}
        if params is not None:
            msg['params'] = params
        p.stdin.write(json.dumps(msg) + '\n')
        p.stdin.flush()
        while True:
            line = json.loads(p.stdout.readline())
            if line.get('id') == i:
                return line

    rpc(1, 'initialize', {'protocolVersion': '2025-06-18'})
    p.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    if following:
        rpc(2, 'resources/list')
    start = time.perf_counter()
    for i in range(calls):
        if tool == 'recall_memory':
            args = {'topic': f't{i % 1000}'}
        else:
            args = {'topic': f'new{following}-{i}-{time.monotonic_ns()}', 'tags': [], 'summary': 'S.', 'content': 'C.'}
        rpc(10 + i, 'tools/call', {'name': tool, 'arguments': args})
    rate = calls / (time.perf_counter() - start)
    p.stdin.close()
    p.wait()
    return rate


root = project(1000)
try:
    print('| calls | not following (calls/s) | following (calls/s) | ratio |')
    print('|---|---|---|---|')
    for tool, calls in (('recall_memory', 2000), ('memorize_new_topic', 200)):
        plain, follow = [], []
        for _ in range(rounds):
            plain.append(session(root, False, tool, calls))
            follow.append(session(root, True, tool, calls))
        a, b = sorted(plain)[len(plain) // 2], sorted(follow)[len(follow) // 2]
        print(f'| {tool} | {a:.0f} | {b:.0f} | {b / a:.2f} |')
finally:
    shutil.rmtree(root)
