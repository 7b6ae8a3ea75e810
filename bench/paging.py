#!/usr/bin/env python3
"""Pages through outline_project following the notices and checks that every root is reached
exactly once: the pages' roots, in order, equal the roots of one unbounded answer.

  bench/paging.py BINARY ROOT [LANGUAGE] [-- extra tool arguments as JSON]

Run on the Go standard library's net/http (apt-get install golang-src):
  bench/paging.py build/mcp-tarnwick /usr/lib/go/src/net/http go
"""
import json
import re
import subprocess
import sys


class Server:
    def __init__(self, binary, root, max_output):
        self.p = subprocess.Popen([binary, "-experimental", "-root", root, "-max-output", str(max_output)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.id = 0
        self.send("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                 "clientInfo": {"name": "paging", "version": "1"}})
        self.p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")

    def send(self, method, params):
        self.id += 1
        self.p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": self.id, "method": method, "params": params}) + "\n")
        self.p.stdin.flush()
        while True:
            msg = json.loads(self.p.stdout.readline())
            if msg.get("id") == self.id:
                return msg["result"]

    def call(self, args):
        r = self.send("tools/call", {"name": "outline_project", "arguments": args})
        assert not r.get("isError"), r
        return [c["text"] for c in r["content"]]

    def close(self):
        self.p.stdin.close()
        self.p.wait()


NOTICE = re.compile(r"Output truncated at \d+ bytes: (?:roots (\d+)\u2013(\d+) of (\d+)|root (\d+) of (\d+) alone)")


def roots_of(texts, fmt):
    body = texts[0]
    notice = None
    if fmt == "json":
        notice = texts[1] if len(texts) > 1 and texts[1].startswith("Output truncated") else None
        nodes = json.loads(body)
        keys = []
        for n in nodes:
            sym = n["symbol"]
            keys.append(f'{sym["name"]} [{sym["file"]}' + (f':{sym["line"]}' if sym["line"] > 0 else "") + "]")
        return keys, notice
    at = body.find("\n\nOutput truncated at ")
    if at < 0 and body.startswith("Output truncated at "):
        at = 0
    if at >= 0:
        notice = body[at:].lstrip("\n")
        body = body[:at]
    # "name [file:line]" of each root: its list line, or its text header.
    key = re.compile(r"^(?:## )?(.*? \[[^\]]*\])")
    if fmt == "list":
        return [key.match(l).group(1) for l in body.split("\n") if l], notice
    return [key.match(r).group(1) for r in re.split(r"\n\n(?=## )", body) if r], notice


def main():
    binary, root = sys.argv[1], sys.argv[2]
    language = sys.argv[3] if len(sys.argv) > 3 else "auto"
    whole_server = Server(binary, root, 0)
    bounded = Server(binary, root, 60000)
    ok = True
    # Every root once, in order: the unbounded list (a whole text or JSON answer of a large
    # project at depth 2 runs to gigabytes).
    want, _ = roots_of(whole_server.call({"language": language, "format": "list"}), "list")
    for fmt in ("text", "list", "json"):
        args = {"language": language, "format": fmt}
        seen, offset, pages, cut_inside, reasons, notices = [], 0, 0, 0, 0, 0
        while True:
            texts = bounded.call(dict(args, offset=offset))
            got, notice = roots_of(texts, fmt)
            pages += 1
            seen += got
            if notice is None:
                break
            notices += 1
            m = NOTICE.match(notice)
            assert m, notice
            if m.group(4):
                cut_inside += 1
            if "does not fit" in notice:
                reasons += 1
            offset = int(re.search(r"call again with offset (\d+)", notice).group(1)) if "call again" in notice else None
            if offset is None:
                break
        same = seen == want
        ok = ok and same
        print(f"{fmt}: {len(want)} roots, {pages} pages, {cut_inside} roots cut inside, "
              f"{reasons} of {notices} notices say why, every root once: {same}")
    whole_server.close()
    bounded.close()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
