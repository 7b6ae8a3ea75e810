/*
 * Tells whether a name belongs to the language rather than to the project. A name is native if it
 * is a keyword that can stand before "(", or if its first dotted segment is an ECMAScript global.
 * Both sets are function-local statics, built on the first call and shared by every later one.
 * They hold views of string literals, so a lookup compares text without building a string.
 */
#include "outline/languages/script_natives.h"

#include <unordered_set>

namespace tarnwick::outline::scriptcommon {

namespace {

// JavaScript's and TypeScript's keywords that can stand before "(".
const std::unordered_set<std::string_view>& keywords() {
  // Membership is exact and case-sensitive. For example, "if" and "return" are keywords here, but
  // "If" and "Return" are not.
  static const std::unordered_set<std::string_view> set = {
      "async",  "await",      "break", "case",   "catch",   "class",   "const", "continue", "debugger", "default",
      "delete", "do",         "else",  "export", "extends", "finally", "for",   "function", "if",       "import",
      "in",     "instanceof", "keyof", "let",    "new",     "return",  "super", "switch",   "this",     "throw",
      "try",    "typeof",     "var",   "void",   "while",   "with",    "yield"};
  // The reference stays valid for the rest of the program, because the static set is never
  // destroyed before exit.
  return set;
}

// The ECMAScript global objects and functions.
const std::unordered_set<std::string_view>& globals() {
  // Only the part of a name before its first dot is looked up here. So "Math.max", "JSON.parse"
  // and "Promise.all" count as native, but "console.log" and "window.fetch" do not, since neither
  // console nor window is listed.
  static const std::unordered_set<std::string_view> set = {"AggregateError",
                                                           "Array",
                                                           "ArrayBuffer",
                                                           "Atomics",
                                                           "BigInt",
                                                           "BigInt64Array",
                                                           "BigUint64Array",
                                                           "Boolean",
                                                           "DataView",
                                                           "Date",
                                                           "Error",
                                                           "EvalError",
                                                           "FinalizationRegistry",
                                                           "Float32Array",
                                                           "Float64Array",
                                                           "Function",
                                                           "Int8Array",
                                                           "Int16Array",
                                                           "Int32Array",
                                                           "Intl",
                                                           "JSON",
                                                           "Map",
                                                           "Math",
                                                           "Number",
                                                           "Object",
                                                           "Promise",
                                                           "Proxy",
                                                           "RangeError",
                                                           "ReferenceError",
                                                           "Reflect",
                                                           "RegExp",
                                                           "Set",
                                                           "SharedArrayBuffer",
                                                           "String",
                                                           "Symbol",
                                                           "SyntaxError",
                                                           "TypeError",
                                                           "URIError",
                                                           "Uint8Array",
                                                           "Uint8ClampedArray",
                                                           "Uint16Array",
                                                           "Uint32Array",
                                                           "WeakMap",
                                                           "WeakRef",
                                                           "WeakSet",
                                                           "decodeURI",
                                                           "decodeURIComponent",
                                                           "encodeURI",
                                                           "encodeURIComponent",
                                                           "escape",
                                                           "eval",
                                                           "globalThis",
                                                           "isFinite",
                                                           "isNaN",
                                                           "parseFloat",
                                                           "parseInt",
                                                           "unescape"};
  // Global lookups are case-sensitive as well, so "math.max" is not native while "Math.max" is.
  return set;
}

}  // namespace

// The keyword test uses the whole name before any dot handling. For example, "super.render" is not
// a keyword as a whole, and its prefix "super" is not a global, so it is not native.
bool isNative(std::string_view name) {
  if (keywords().count(name) > 0) return true;
  const size_t dot = name.find('.');
  // Trace for "Object.keys": it is not a keyword, its dot sits at offset 6, and the prefix
  // "Object" is a global, so the result is true. For "fetch" there is no dot, and the whole name
  // is neither a keyword nor a global, so the result is false.
  return globals().count(dot == std::string_view::npos ? name : name.substr(0, dot)) > 0;
}

}  // namespace tarnwick::outline::scriptcommon
