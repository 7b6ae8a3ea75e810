#!/usr/bin/env node
// Scores the outline's `calls` of sampled JavaScript or TypeScript declarations against the
// TypeScript compiler's own answer: for every call in the corpus, the declaration the checker
// binds the callee to (imports followed to what they import).
//
//   node bench/precision_js.mjs BINARY ROOT LANGUAGE [SERVER_ARGS...]
//   e.g. node bench/precision_js.mjs build/mcp-tarnwick bench/corpora/react-dom javascript
//        node bench/precision_js.mjs build/mcp-tarnwick bench/corpora/react-dom javascript -resolve name
//
// The compiler is bench/corpora/npm's typescript (bench/js_corpora.sh), or TYPESCRIPT=DIR. It
// reads every file of the language under ROOT (allowJs, Node module resolution). A call belongs
// to the nearest enclosing declaration the outline lists: a function declaration, a function or
// arrow bound to a variable, a class member ("Class.member"); a call in a function expression or
// an arrow passed along counts for the declaration around it. The callee is named the same way
// (any variable counts: `var assign = Object.assign` is called as `assign(…)`); a callee the
// checker cannot bind, or one declared outside ROOT, is no pair.
//
// SKIP, a regular expression over paths, leaves files out of the sample and the truth (minified
// files declare most functions where no line starts, which the outline does not list).
// Sample: every n-th declaration with calls of the checker's graph, SAMPLE in all (default 300);
// one the server lists no symbol for counts with no pair shown. For each listed one, one outline_symbol query at depth 1 for "calls" as JSON; the root in the declaration's
// file gives the pairs shown: a child is a pair when it is a symbol of the project (the roots of
// an outline_project answer at depth 0); a child marked "resolution": "name" is shown but not
// asserted. Precision asserted = true asserted / asserted; precision shown = true shown / shown;
// recall = true shown / true pairs (self-calls left out on both sides).
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
const [binary, rootArg, language, ...serverArgs] = process.argv.slice(2);
if (!binary || !rootArg || !language) {
  console.error("usage: node bench/precision_js.mjs BINARY ROOT LANGUAGE [SERVER_ARGS...]");
  process.exit(2);
}
const root = path.resolve(rootArg);
const SAMPLE = Number(process.env.SAMPLE || 300);
const DEBUG = !!process.env.DEBUG;  // lists the false asserted pairs and the missed ones on stderr
const SKIP = process.env.SKIP ? new RegExp(process.env.SKIP) : null;  // files left out, e.g. "\\.min\\.js$"
const tsDir = process.env.TYPESCRIPT || path.join(here, "corpora", "npm", "node_modules", "typescript");
const ts = createRequire(import.meta.url)(tsDir);

const exts = { javascript: [".js", ".mjs", ".cjs"], typescript: [".ts"], react: [".jsx", ".tsx"] }[language];
if (!exts) throw new Error("language: javascript, typescript or react");
const files = [];
(function walk(dir) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (e.name.startsWith(".") || e.name === "node_modules") continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p);
    else if (exts.some((x) => e.name.endsWith(x)) && !(SKIP && SKIP.test(p))) files.push(p);
  }
})(root);

// --- The compiler's pairs -------------------------------------------------------------------
const program = ts.createProgram(files, {
  allowJs: true, checkJs: false, noEmit: true, target: ts.ScriptTarget.ESNext, module: ts.ModuleKind.CommonJS,
  moduleResolution: ts.ModuleResolutionKind.Node10, jsx: ts.JsxEmit.Preserve, types: [], noLib: false,
});
const checker = program.getTypeChecker();
const inCorpus = (sf) => sf && sf.fileName.startsWith(root + "/") && !(SKIP && SKIP.test(sf.fileName));
const rel = (sf) => path.relative(root, sf.fileName);

// The outline's name of a declaration, or null when the outline lists none for it.
function declName(d, asCallee = false) {
  const named = (n) => (n && (ts.isIdentifier(n) || ts.isPrivateIdentifier(n) || ts.isStringLiteral(n)) ? n.text : null);
  if (ts.isFunctionDeclaration(d) || ts.isClassDeclaration(d)) return named(d.name);
  if (ts.isVariableDeclaration(d)) {
    const init = d.initializer;
    if (asCallee || (init && ts.isClassExpression(init))) return named(d.name);
    return init && (ts.isArrowFunction(init) || ts.isFunctionExpression(init)) ? named(d.name) : null;
  }
  if (ts.isMethodDeclaration(d) || ts.isGetAccessor(d) || ts.isSetAccessor(d) || ts.isConstructorDeclaration(d) ||
      ts.isPropertyDeclaration(d)) {
    if (ts.isPropertyDeclaration(d) && !(d.initializer && (ts.isArrowFunction(d.initializer) || ts.isFunctionExpression(d.initializer))))
      return null;
    const cls = d.parent;
    if (!ts.isClassDeclaration(cls) && !ts.isClassExpression(cls)) return null;
    let clsName = named(cls.name);
    if (!clsName && ts.isVariableDeclaration(cls.parent)) clsName = named(cls.parent.name);
    const member = ts.isConstructorDeclaration(d) ? "constructor" : named(d.name);
    return clsName && member ? `${clsName}.${member}` : null;
  }
  return null;
}

function caller(node) {
  for (let p = node.parent; p; p = p.parent) {
    if (ts.isFunctionDeclaration(p) || ts.isMethodDeclaration(p) || ts.isConstructorDeclaration(p) ||
        ts.isGetAccessor(p) || ts.isSetAccessor(p)) return declName(p) ? p : null;
    if ((ts.isArrowFunction(p) || ts.isFunctionExpression(p)) &&
        (ts.isVariableDeclaration(p.parent) || ts.isPropertyDeclaration(p.parent)) && p.parent.initializer === p)
      return declName(p.parent) ? p.parent : null;
  }
  return null;
}

const truth = new Map(); // "file\tname" of a caller -> Set of "file\tname"
for (const sf of program.getSourceFiles()) {
  if (!inCorpus(sf)) continue;
  (function visit(node) {
    if (ts.isCallExpression(node) || ts.isNewExpression(node)) {
      let e = node.expression;
      const nameNode = ts.isIdentifier(e) ? e : ts.isPropertyAccessExpression(e) ? e.name : null;
      const from = nameNode && caller(node);
      if (from) {
        let sym = checker.getSymbolAtLocation(nameNode);
        if (sym && sym.flags & ts.SymbolFlags.Alias) sym = checker.getAliasedSymbol(sym);
        for (const d of (sym && sym.declarations) || []) {
          const dsf = d.getSourceFile();
          const name = inCorpus(dsf) && declName(d, true);
          if (!name) continue;
          const a = `${rel(sf)}\t${declName(from)}`, b = `${rel(dsf)}\t${name}`;
          if (a === b) continue;
          if (!truth.has(a)) truth.set(a, new Set());
          truth.get(a).add(b);
        }
      }
    }
    ts.forEachChild(node, visit);
  })(sf);
}

// --- The server's pairs ---------------------------------------------------------------------
class Session {
  constructor() {
    this.p = spawn(binary, ["-experimental", "-max-output", "0", "-cache=false", "-root", root, ...serverArgs], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    this.buf = "";
    this.waiting = new Map();
    this.id = 0;
    this.p.stdout.on("data", (d) => {
      this.buf += d;
      let nl;
      while ((nl = this.buf.indexOf("\n")) >= 0) {
        const line = this.buf.slice(0, nl);
        this.buf = this.buf.slice(nl + 1);
        const m = JSON.parse(line);
        if (this.waiting.has(m.id)) {
          this.waiting.get(m.id)(m);
          this.waiting.delete(m.id);
        }
      }
    });
  }
  send(msg) {
    const id = ++this.id;
    this.p.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, ...msg }) + "\n");
    return new Promise((res) => this.waiting.set(id, res));
  }
  async call(name, args) {
    const m = await this.send({ method: "tools/call", params: { name, arguments: args } });
    if (!m.result || m.result.isError) throw new Error(JSON.stringify(m).slice(0, 300));
    return m.result.content[0].text;
  }
}

const s = new Session();
await s.send({ method: "initialize", params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "precision", version: "1" } } });
s.p.stdin.write(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n");
const roots = JSON.parse(await s.call("outline_project", { language, depth: 0, format: "json", relations: ["calls"] }));
const declared = new Set(roots.map((n) => `${n.symbol.file}\t${n.symbol.name}\t${n.symbol.line}`));

// Callers the server does not list (class members under name matching) count with no pairs shown.
const callers = [...truth.keys()].sort();
const step = Math.max(1, callers.length / SAMPLE);
const sample = [];
for (let i = 0; i < callers.length && sample.length < SAMPLE; i += step) sample.push(callers[Math.floor(i)]);

let shown = 0, asserted = 0, trueShown = 0, trueAsserted = 0, truePairs = 0, bytes = 0;
for (const key of sample) {
  const [file, name] = key.split("\t");
  const want = truth.get(key);
  truePairs += want.size;
  if (!roots.some((n) => n.symbol.file === file && n.symbol.name === name)) continue;
  const text = await s.call("outline_symbol", { symbol: name, language, depth: 1, format: "json", relations: ["calls"] });
  bytes += text.length;
  const node = JSON.parse(text).find((n) => n.symbol.file === file && n.symbol.name === name);
  if (DEBUG) {
    const got = new Set(((node && node.children) || []).map((c) => `${c.symbol.file}\t${c.symbol.name}`));
    for (const w of want) if (!got.has(w)) console.error(`missed: ${key} -> ${w}`);
  }
  const seen = new Set();
  for (const c of (node && node.children) || []) {
    const sym = c.symbol;
    if (!declared.has(`${sym.file}\t${sym.name}\t${sym.line}`)) continue;
    const pair = `${sym.file}\t${sym.name}`;
    if (pair === key || seen.has(pair)) continue;
    seen.add(pair);
    const ok = want.has(pair);
    if (DEBUG && !ok && c.resolution !== "name") console.error(`false: ${key} -> ${pair}`);
    shown++;
    if (ok) trueShown++;
    if (c.resolution !== "name") {
      asserted++;
      if (ok) trueAsserted++;
    }
  }
}
s.p.stdin.end();
const f = (a, b) => (b === 0 ? "-" : (a / b).toFixed(3));
console.log(`| corpus | language | args | pairs shown | asserted | precision asserted | precision shown | recall | true pairs |`);
console.log(`|---|---|---|---|---|---|---|---|---|`);
console.log(`| ${path.basename(root)} | ${language} | ${serverArgs.join(" ") || "(default)"} | ${shown} | ${asserted} | ${f(trueAsserted, asserted)} | ${f(trueShown, shown)} | ${f(trueShown, truePairs)} | ${truePairs} |`);
console.log(`\nsampled declarations: ${sample.length} of ${callers.length}; answer bytes: ${bytes}`);
