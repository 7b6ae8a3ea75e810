#!/usr/bin/env node
// Proof that two builds answer the outline tools alike: runs an old and a new server binary over
// the corpora of bench/php.md and bench/js.md, every language of the PHP and JavaScript families,
// all three outline tools at depths 0, 1 and 2 with -max-output 0, and compares the answers byte
// for byte.
//
//   bench/identity.mjs OLD_BUILD_DIR NEW_BUILD_DIR
//   NEW_ARGS="-resolve name" bench/identity.mjs OLD_BUILD_DIR NEW_BUILD_DIR   # the name-only answers
//
// OLD_ARGS likewise for the old side (`OLD_ARGS="-resolve name"` when the old build resolves by
// scope too).
// NEW_ARGS are further server arguments for the new side only (split at spaces): a build that
// binds relations by scope answers like the builds before it under `-resolve name`. OLD_ARGS are
// the same for the old side, for an old build that has the switch too:
//   OLD_ARGS="-resolve name" NEW_ARGS="-resolve name" bench/identity.mjs OLD_BUILD_DIR NEW_BUILD_DIR The Go
// standard library (bench/corpora/go-src, made by bench/go_bench.sh; GO_CORPUS names another
// directory, e.g. a part of it) is compared too when present.
//
// Build the old side from another commit in a worktree of its own, for example
//   git worktree add /tmp/base <commit> && ln -s "$PWD/node_modules" /tmp/base/node_modules
//   cmake -S /tmp/base -B /tmp/base/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF
//   cmake --build /tmp/base/build --target mcp-tarnwick
// The corpora come from bench/php_corpora.sh and bench/js_corpora.sh (run here when missing).
//
// The cases, per corpus and language:
//   outline_project  depth 0 as text and as JSON, depths 1 and 2 as text
//   outline_file     SAMPLE files (every n-th of the language's files in path order), depths 0-2
//   outline_symbol   SAMPLE root names (every n-th root of the old depth-0 answer), depths 0-2
// Every case is one server session (initialize, initialized, the call; the server answers the
// queued call and exits at the end of its input), so no two calls share memory or CPU, and the
// call's answer (all of standard output after the handshake's answer) is compared.
//
// Unbounded whole-project answers at depths 1 and 2 grow to gigabytes on the large corpora
// (Laravel at depth 1: 1.5 GB of text, minutes per run), so they are run only where the depth-0
// answer has at most DEEP_MB (default 2) megabytes; elsewhere the deep trees are compared
// through the outline_file and outline_symbol samples. Each session runs under a memory cap
// (MEM_GB, default 4); a case where either side ran out of memory ("internal error:
// std::bad_alloc") is counted as too large, never as a match or a difference.
//
// Environment: SAMPLE (default 4), DEEP_MB (default 2), MEM_GB (default 4), ONLY (a regular
// expression over case names, e.g. "laravel|symfony"), CALL_ARGS (a JSON object added to every
// call's arguments, e.g. '{"omit_native":true}'), KEEP_MB (answers up to this size are
// kept under bench/out/identity/ for inspection; default 20). The old side's results are cached there by
// the old binary's hash, so a second run only runs the new binary.
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
const [oldDir, newDir] = process.argv.slice(2);
if (!oldDir || !newDir) {
  console.error("usage: bench/identity.mjs OLD_BUILD_DIR NEW_BUILD_DIR");
  process.exit(2);
}
const SAMPLE = Number(process.env.SAMPLE || 4);
const MEM_KB = Math.round(Number(process.env.MEM_GB || 4) * 1024 * 1024);
const KEEP = Number(process.env.KEEP_MB || 20) * 1024 * 1024;
const ONLY = process.env.ONLY ? new RegExp(process.env.ONLY) : null;
const DEEP_MAX = Number(process.env.DEEP_MB || 2) * 1024 * 1024;
const outDir = path.join(here, "out", "identity");

const binOf = (dir) => {
  const b = path.join(path.resolve(dir), "mcp-tarnwick");
  if (!fs.existsSync(b)) {
    console.error(`missing: ${b}`);
    process.exit(2);
  }
  return b;
};
const oldBin = binOf(oldDir);
const newBin = binOf(newDir);
const hashFile = (f) => createHash("sha256").update(fs.readFileSync(f)).digest("hex").slice(0, 16);

const phpRoots = execFileSync(path.join(here, "php_corpora.sh"), { encoding: "utf8" }).trim().split("\n");
const jsRoots = execFileSync(path.join(here, "js_corpora.sh"), { encoding: "utf8" }).trim().split("\n");
const corpora = [
  { name: "laravel", root: phpRoots[0], languages: ["php", "laravel", "symfony"] },
  { name: "symfony", root: phpRoots[1], languages: ["php", "laravel", "symfony"] },
  { name: "ts-lib", root: jsRoots[0], languages: ["javascript", "typescript", "react", "nextjs"] },
  { name: "react-dom", root: jsRoots[1], languages: ["javascript", "typescript", "react", "nextjs"] },
];
const goRoot = process.env.GO_CORPUS ? path.resolve(process.env.GO_CORPUS) : path.join(here, "corpora", "go-src");
if (fs.existsSync(goRoot)) corpora.push({ name: "go-src", root: goRoot, languages: ["go"] });
else console.log(`no ${goRoot}: run bench/go_bench.sh once to compare Go too`);
const NEW_ARGS = (process.env.NEW_ARGS || "").split(" ").filter((a) => a !== "");
const OLD_ARGS = (process.env.OLD_ARGS || "").split(" ").filter((a) => a !== "");
const extensions = {
  go: ["go"],
  php: ["php"], laravel: ["php"], symfony: ["php"],
  javascript: ["js", "mjs", "cjs"], typescript: ["ts"], react: ["jsx", "tsx"], nextjs: ["jsx", "tsx", "js", "ts"],
};

const handshake = [
  { jsonrpc: "2.0", id: 1, method: "initialize",
    params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "identity", version: "1" } } },
  { jsonrpc: "2.0", method: "notifications/initialized" },
];
const CALL_ARGS = JSON.parse(process.env.CALL_ARGS || "{}");
const session = (tool, args) =>
  [...handshake, { jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: tool, arguments: { ...args, ...CALL_ARGS } } }]
    .map((m) => JSON.stringify(m)).join("\n") + "\n";

// Runs one session; resolves to {hash, bytes, kept (the output when at most `keep` bytes), oom}.
function run(bin, root, input, keep = KEEP, extraArgs = []) {
  return new Promise((resolve, reject) => {
    const cmd = `ulimit -v ${MEM_KB}; exec nice -n 10 "$0" -experimental -max-output 0 -root "$1" "\${@:2}"`;
    const p = spawn("bash", ["-c", cmd, bin, root, ...extraArgs], { stdio: ["pipe", "pipe", "inherit"] });
    // The first line, the handshake's answer, is left out: it names the server's version and
    // capabilities, which change with other work. The rest is the call's answer.
    const h = createHash("sha256");
    let bytes = 0;
    let chunks = [];
    let handshake = true;
    p.stdout.on("data", (d) => {
      if (handshake) {
        const nl = d.indexOf(10);
        if (nl < 0) return;
        handshake = false;
        d = d.subarray(nl + 1);
      }
      h.update(d);
      bytes += d.length;
      if (chunks && bytes <= keep) chunks.push(d);
      else chunks = null;
    });
    p.on("error", reject);
    p.on("close", (code) => {
      const kept = chunks ? Buffer.concat(chunks).toString("utf8") : null;
      // The last line is the call's answer; an allocation failure is a short error result.
      const oom = kept !== null && kept.includes("std::bad_alloc");
      if (code !== 0 && !oom) return reject(new Error(`${bin} exited with ${code}`));
      resolve({ hash: h.digest("hex"), bytes, kept, oom });
    });
    p.stdin.end(input);
  });
}

// Every file of the language below the root, relative and in path order (hidden folders,
// node_modules, vendor and dist left out, as the outline walk does).
function sourceFiles(root, language) {
  const exts = extensions[language];
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) {
        if (!(e.name.startsWith(".") || ["node_modules", "vendor", "dist"].includes(e.name))) walk(p);
      } else if (exts.includes(path.extname(e.name).slice(1))) {
        out.push(path.relative(root, p));
      }
    }
  };
  walk(root);
  return out;
}
const everyNth = (list, k) => (list.length <= k ? list : Array.from({ length: k }, (_, i) => list[Math.floor((i * list.length) / k)]));

// Old results are cached by the old binary's hash and the session's text.
const cacheFile = path.join(outDir, `old-${hashFile(oldBin)}.json`);
fs.mkdirSync(outDir, { recursive: true });
const cache = fs.existsSync(cacheFile) ? JSON.parse(fs.readFileSync(cacheFile, "utf8")) : {};
const saveCache = () => fs.writeFileSync(cacheFile, JSON.stringify(cache));

// The cache keeps hashes, sizes and the allocation verdict; `extra` derives what else a later
// step needs from the output (every root name of a depth-0 answer, sampled where used).
async function oldRun(root, input, keep, extra) {
  const key = createHash("sha256")
    .update("answer only\0" + root + "\0" + input + (OLD_ARGS.length ? "\0" + OLD_ARGS.join(" ") : ""))
    .digest("hex");
  if (cache[key] && (!extra || cache[key].names)) return { ...cache[key], kept: null };
  const r = await run(oldBin, root, input, keep, OLD_ARGS);
  cache[key] = { hash: r.hash, bytes: r.bytes, oom: r.oom, names: extra && r.kept !== null ? extra(r.kept) : undefined };
  saveCache();
  return { ...cache[key], kept: r.kept };
}

let same = 0, differ = 0, tooLarge = 0, skipped = 0;
const differing = [];
async function compare(name, root, input, keep = KEEP, extra = undefined) {
  if (ONLY && !ONLY.test(name)) return null;
  const t0 = Date.now();
  const o = await oldRun(root, input, keep, extra);
  const n = await run(newBin, root, input, KEEP, NEW_ARGS);
  let verdict;
  if (o.oom || n.oom) {
    tooLarge++;
    verdict = "too large";
  } else if (o.hash === n.hash && o.bytes === n.bytes) {
    same++;
    verdict = "same";
  } else {
    differ++;
    verdict = "DIFFERENT";
    differing.push(name);
    const safe = name.replace(/[^A-Za-z0-9_.-]+/g, "_");
    const kept = o.kept ?? (await run(oldBin, root, input)).kept;
    if (kept !== null) fs.writeFileSync(path.join(outDir, `${safe}.old.jsonl`), kept);
    if (n.kept !== null) fs.writeFileSync(path.join(outDir, `${safe}.new.jsonl`), n.kept);
  }
  console.log(`${verdict.padEnd(9)} ${name}  (${o.bytes} bytes, ${((Date.now() - t0) / 1000).toFixed(1)} s)`);
  return o;
}

for (const c of corpora) {
  for (const lang of c.languages) {
    const base = `${c.name} ${lang}`;
    // Root names of the depth-0 answer ("## NAME [FILE:LINE] — KIND"), each once, in order.
    const rootNames = (out) => {
      const answer = JSON.parse(out.trim().split("\n").pop());  // the call's answer
      const text = answer.result?.content?.[0]?.text ?? "";
      return [...new Set([...text.matchAll(/^## (.*) \[[^\]\n]*\] — \S+$/gm)].map((m) => m[1]))];
    };
    const p0 = await compare(`${base} outline_project depth 0`, c.root,
      session("outline_project", { language: lang, depth: 0 }), 256 * 1024 * 1024, rootNames);
    await compare(`${base} outline_project depth 0 json`, c.root,
      session("outline_project", { language: lang, depth: 0, format: "json" }));
    for (const depth of [1, 2]) {
      const name = `${base} outline_project depth ${depth}`;
      if (p0 && p0.bytes > DEEP_MAX) {
        if (!ONLY || ONLY.test(name)) {
          skipped++;
          console.log(`skipped   ${name}  (the depth-0 answer has ${p0.bytes} bytes)`);
        }
        continue;
      }
      await compare(name, c.root, session("outline_project", { language: lang, depth }));
    }

    for (const file of everyNth(sourceFiles(c.root, lang), SAMPLE))
      for (const depth of [0, 1, 2])
        await compare(`${base} outline_file ${file} depth ${depth}`, c.root, session("outline_file", { file, language: lang, depth }));

    for (const symbol of everyNth(p0?.names ?? [], SAMPLE))
      for (const depth of [0, 1, 2])
        await compare(`${base} outline_symbol ${symbol} depth ${depth}`, c.root,
          session("outline_symbol", { symbol, language: lang, depth }));
  }
}

console.log(`\n${same} answers byte-identical, ${differ} different, ${tooLarge} too large for ${MEM_KB >> 20} GB, ` +
  `${skipped} whole-project answers at depths 1-2 not run (old ${path.resolve(oldDir)}, new ${path.resolve(newDir)})`);
if (differing.length) console.log("different:\n  " + differing.join("\n  ") + `\n(answers kept in ${outDir})`);
process.exit(differ === 0 ? 0 : 1);
