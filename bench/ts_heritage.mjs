// Lists every interface inheritance of the .ts files below a directory as the TypeScript
// compiler reads them: one line "file name parent" per (interface, parent) pair and file, the
// parent as written without its type arguments. Used to check the typescript extractor's
// interface "extends" relations against the compiler (see docs/outline-javascript.md).
//   node bench/ts_heritage.mjs TYPESCRIPT_PACKAGE_DIR DIR
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";

const [tsDir, root] = process.argv.slice(2);
const ts = createRequire(path.resolve(tsDir) + "/")(path.resolve(tsDir));
const out = new Set();
function walk(dir) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (e.name.startsWith(".") || e.name === "node_modules") continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p);
    else if (e.name.endsWith(".ts")) scan(p);
  }
}
function scan(file) {
  const rel = path.relative(root, file);
  const src = ts.createSourceFile(file, fs.readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
  const visit = (node) => {
    if (ts.isInterfaceDeclaration(node)) {
      for (const clause of node.heritageClauses ?? []) {
        for (const t of clause.types) out.add(`${rel} ${node.name.text} ${t.expression.getText(src)}`);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(src);
}
walk(root);
for (const line of out) console.log(line);
