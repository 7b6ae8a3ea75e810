/*
 * Tells whether a name belongs to PHP itself by looking it up in two sets of lower-case names, one
 * of keywords and language constructs and one of internal functions. Each set is a function-local
 * static, built on its first use and then shared by every later call. The name is normalized
 * before either lookup.
 */
#include "outline/languages/phpext/natives.h"

#include <string>
#include <unordered_set>

#include "util/text.h"

namespace tarnwick::outline::phpext {

namespace {

// PHP's keywords and language constructs, lower case.
const std::unordered_set<std::string_view>& constructs() {
  // The keys are views of string literals, which last for the whole program, so the set needs no
  // copies.
  static const std::unordered_set<std::string_view> set = {
      "abstract",  "and",          "array",        "as",        "break",      "callable", "case",       "catch",
      "class",     "clone",        "const",        "continue",  "declare",    "default",  "die",        "do",
      "echo",      "else",         "elseif",       "empty",     "enddeclare", "endfor",   "endforeach", "endif",
      "endswitch", "endwhile",     "enum",         "eval",      "exit",       "extends",  "final",      "finally",
      "fn",        "for",          "foreach",      "function",  "global",     "goto",     "if",         "implements",
      "include",   "include_once", "instanceof",   "insteadof", "interface",  "isset",    "list",       "match",
      "namespace", "new",          "or",           "parent",    "print",      "private",  "protected",  "public",
      "readonly",  "require",      "require_once", "return",    "self",       "static",   "switch",     "throw",
      "trait",     "try",          "unset",        "use",       "var",        "while",    "xor",        "yield"};
  return set;
}

// PHP's internal functions, lower case (generated, see the file's header).
const std::unordered_set<std::string_view>& functions() {
  // The included file is pasted into this initializer, so it must hold a comma-separated list of
  // string literals.
  static const std::unordered_set<std::string_view> set = {
#include "outline/languages/phpext/functions.inc"
  };
  return set;
}

}  // namespace

bool isNative(std::string_view name) {
  // A leading "\" names the global namespace: \strlen is strlen.
  if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  // One leading backslash is already gone and the rest is lowered, so "\StrLen" is looked up as
  // "strlen".
  const std::string lower = util::toLower(name);
  return constructs().count(lower) > 0 || functions().count(lower) > 0;
}

}  // namespace tarnwick::outline::phpext
