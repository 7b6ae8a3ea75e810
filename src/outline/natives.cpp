#include "outline/natives.h"

#include <unordered_set>

#include "util/text.h"

namespace tarnwick::outline {

namespace {

// PHP's keywords and language constructs, lower case.
const std::unordered_set<std::string_view>& phpConstructs() {
  static const std::unordered_set<std::string_view> set = {
      "abstract", "and", "array", "as", "break", "callable", "case", "catch", "class", "clone", "const",
      "continue", "declare", "default", "die", "do", "echo", "else", "elseif", "empty", "enddeclare", "endfor",
      "endforeach", "endif", "endswitch", "endwhile", "enum", "eval", "exit", "extends", "final", "finally", "fn",
      "for", "foreach", "function", "global", "goto", "if", "implements", "include", "include_once", "instanceof",
      "insteadof", "interface", "isset", "list", "match", "namespace", "new", "or", "parent", "print", "private",
      "protected", "public", "readonly", "require", "require_once", "return", "self", "static", "switch", "throw",
      "trait", "try", "unset", "use", "var", "while", "xor", "yield"};
  return set;
}

// PHP's internal functions, lower case (generated, see the file's header).
const std::unordered_set<std::string_view>& phpFunctions() {
  static const std::unordered_set<std::string_view> set = {
#include "outline/php_functions.inc"
  };
  return set;
}

// JavaScript's and TypeScript's keywords that can stand before "(".
const std::unordered_set<std::string_view>& scriptKeywords() {
  static const std::unordered_set<std::string_view> set = {
      "async", "await", "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete",
      "do", "else", "export", "extends", "finally", "for", "function", "if", "import", "in", "instanceof",
      "keyof", "let", "new", "return", "super", "switch", "this", "throw", "try", "typeof", "var", "void",
      "while", "with", "yield"};
  return set;
}

// The ECMAScript global objects and functions.
const std::unordered_set<std::string_view>& scriptGlobals() {
  static const std::unordered_set<std::string_view> set = {
      "AggregateError", "Array", "ArrayBuffer", "Atomics", "BigInt", "BigInt64Array", "BigUint64Array", "Boolean",
      "DataView", "Date", "Error", "EvalError", "FinalizationRegistry", "Float32Array", "Float64Array", "Function",
      "Int8Array", "Int16Array", "Int32Array", "Intl", "JSON", "Map", "Math", "Number", "Object", "Promise",
      "Proxy", "RangeError", "ReferenceError", "Reflect", "RegExp", "Set", "SharedArrayBuffer", "String", "Symbol",
      "SyntaxError", "TypeError", "URIError", "Uint8Array", "Uint8ClampedArray", "Uint16Array", "Uint32Array",
      "WeakMap", "WeakRef", "WeakSet", "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent",
      "escape", "eval", "globalThis", "isFinite", "isNaN", "parseFloat", "parseInt", "unescape"};
  return set;
}

}  // namespace

LanguageFamily familyOfFile(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return LanguageFamily::Other;
  const std::string ext = util::toLower(base.substr(dot + 1));
  if (ext == "php") return LanguageFamily::PHP;
  if (ext == "js" || ext == "mjs" || ext == "cjs" || ext == "jsx" || ext == "ts" || ext == "tsx")
    return LanguageFamily::Script;
  return LanguageFamily::Other;
}

bool isFamilyNative(LanguageFamily family, std::string_view name) {
  switch (family) {
    case LanguageFamily::PHP: {
      // A leading "\" names the global namespace: \strlen is strlen.
      if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
      const std::string lower = util::toLower(name);
      return phpConstructs().count(lower) > 0 || phpFunctions().count(lower) > 0;
    }
    case LanguageFamily::Script: {
      if (scriptKeywords().count(name) > 0) return true;
      const size_t dot = name.find('.');
      return scriptGlobals().count(dot == std::string_view::npos ? name : name.substr(0, dot)) > 0;
    }
    case LanguageFamily::Other: break;
  }
  return false;
}

bool isNativeTarget(const Relation& r, const projectIndex& idx) {
  if (isNativeSymbol(r.To.Name, idx.importedPkgs())) return true;
  const std::string& file = r.From.File.empty() ? r.To.File : r.From.File;
  const LanguageFamily family = familyOfFile(file);
  if (family == LanguageFamily::Other || !isFamilyNative(family, r.To.Name)) return false;
  return idx.lookup(util::toLower(r.To.Name)).empty();
}

}  // namespace tarnwick::outline
