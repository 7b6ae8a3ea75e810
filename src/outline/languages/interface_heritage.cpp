#include "outline/languages/interface_heritage.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/paths.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::scriptcommon {

namespace {

// An interface declaration at a line start, optionally exported (also as default) or declared
// ambient; group 1 is its name. Run over the blanked text only.
const auto reInterfaceHeader = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:declare\s+)?interface\s+([A-Za-z_$][A-Za-z0-9_$]*))re");

bool isIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Words after which a "/" starts a regular expression rather than a division.
bool isRegexPrefixWord(std::string_view w) {
  static const std::unordered_set<std::string_view> words = {
      "return", "typeof", "case", "do", "else", "in", "of", "new", "delete", "void", "throw", "instanceof", "yield", "await"};
  return words.count(w) != 0;
}

}  // namespace

std::string blankCommentsAndStrings(std::string_view content) {
  std::string out(content);
  const size_t n = out.size();
  auto blank = [&](size_t i) {
    if (out[i] != '\n') out[i] = ' ';
  };
  // Brace depth of the code, and for each open "${" of a template literal the depth at which
  // its "}" returns to the template's text.
  long depth = 0;
  std::vector<long> templateDepths;
  char prevSig = 0;        // the last character of code that is not white space
  size_t prevWordEnd = 0;  // where the last identifier ended, when prevSig ends one
  size_t i = 0;
  // The text of a template literal from i (just after "`" or the "}" of a substitution) up to
  // its closing "`" or its next "${".
  auto templateText = [&]() {
    while (i < n) {
      const char c = out[i];
      if (c == '\\' && i + 1 < n) {
        blank(i);
        blank(i + 1);
        i += 2;
      } else if (c == '`') {
        ++i;
        prevSig = '`';
        return;
      } else if (c == '$' && i + 1 < n && out[i + 1] == '{') {
        templateDepths.push_back(depth);
        i += 2;
        prevSig = '{';
        return;
      } else {
        blank(i);
        ++i;
      }
    }
  };
  while (i < n) {
    const char c = out[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && out[i + 1] == '/') {
      while (i < n && out[i] != '\n') blank(i++);
      continue;
    }
    if (c == '/' && i + 1 < n && out[i + 1] == '*') {
      const size_t close = out.find("*/", i + 2);
      const size_t stop = close == std::string::npos ? n : close + 2;
      while (i < stop) blank(i++);
      continue;
    }
    if (c == '\'' || c == '"') {
      // Contents blanked, quotes kept; a line feed ends an unterminated literal.
      ++i;
      while (i < n && out[i] != c && out[i] != '\n') {
        if (out[i] == '\\' && i + 1 < n) {
          // An escape, or a line continuation: a backslash before a line end (LF, CR LF or CR)
          // carries the literal on to the next line.
          blank(i++);
          if (out[i] == '\r' && i + 1 < n && out[i + 1] == '\n') blank(i++);
          if (out[i] == '\n') ++i;
          else blank(i++);
          continue;
        }
        blank(i++);
      }
      if (i < n && out[i] == c) ++i;
      prevSig = c;
      continue;
    }
    if (c == '`') {
      ++i;
      templateText();
      continue;
    }
    if (c == '/') {
      bool regex = prevSig == 0 || std::string_view("(,=:[!&|?{};+-*%<>~^").find(prevSig) != std::string_view::npos;
      if (!regex && isIdentChar(prevSig)) {
        size_t s = prevWordEnd;
        while (s > 0 && isIdentChar(out[s - 1])) --s;
        regex = isRegexPrefixWord(std::string_view(out).substr(s, prevWordEnd - s));
      }
      ++i;
      if (regex) {
        // Skipped as it is, so quotes and comment openers inside it mean nothing.
        bool inClass = false;
        while (i < n && out[i] != '\n') {
          const char r = out[i];
          if (r == '\\' && i + 1 < n && out[i + 1] != '\n') {
            i += 2;
            continue;
          }
          ++i;
          if (r == '[') inClass = true;
          else if (r == ']') inClass = false;
          else if (r == '/' && !inClass) break;
        }
        prevSig = ')';  // flags or an operator may follow, as after any value
      } else {
        prevSig = '/';
      }
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (!templateDepths.empty() && templateDepths.back() == depth) {
        templateDepths.pop_back();
        ++i;
        templateText();
        continue;
      }
      --depth;
    }
    if (isIdentChar(c)) {
      while (i < n && isIdentChar(out[i])) ++i;
      prevSig = out[i - 1];
      prevWordEnd = i;
      continue;
    }
    prevSig = c;
    ++i;
  }
  return out;
}

namespace {

size_t skipSpace(std::string_view t, size_t i) {
  while (i < t.size() && isSpace(t[i])) ++i;
  return i;
}

// From a "<" at i to just after its matching ">": brackets of every kind nest inside, and the
// ">" of an arrow ("=>") closes nothing. npos when the text ends first or brackets cross.
size_t skipAngles(std::string_view t, size_t i) {
  std::string open;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    switch (c) {
      case '<': case '(': case '[': case '{': open.push_back(c); break;
      case '>':
        if (i > 0 && t[i - 1] == '=') break;
        if (open.empty() || open.back() != '<') return std::string_view::npos;
        open.pop_back();
        if (open.empty()) return i + 1;
        break;
      case ')': case ']': case '}': {
        const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
        if (open.empty() || open.back() != want) return std::string_view::npos;
        open.pop_back();
        break;
      }
      case ';':
        // Directly inside "<…>" a statement ended: this was no type list. Inside an object
        // type (`{ value: T; }`) or a parameter list it only separates members.
        if (open.empty() || open.back() == '<') return std::string_view::npos;
        break;
      default: break;
    }
  }
  return std::string_view::npos;
}

// An identifier, possibly dotted ("ns.Name"), from i; its end, or i when there is none.
size_t scanDottedName(std::string_view t, size_t i) {
  if (i >= t.size() || !isIdentStart(t[i])) return i;
  size_t end = i;
  while (end < t.size() && isIdentChar(t[end])) ++end;
  while (end + 1 < t.size() && t[end] == '.' && isIdentStart(t[end + 1])) {
    end += 1;
    while (end < t.size() && isIdentChar(t[end])) ++end;
  }
  return end;
}

// The extends list of a header whose name ends at i; empty when there is none or it does not
// end at the body's "{".
std::vector<InterfaceParent> parseExtendsList(std::string_view t, size_t i) {
  i = skipSpace(t, i);
  if (i < t.size() && t[i] == '<') {
    i = skipAngles(t, i);
    if (i == std::string_view::npos) return {};
    i = skipSpace(t, i);
  }
  constexpr std::string_view kw = "extends";
  if (t.substr(i, kw.size()) != kw || i + kw.size() >= t.size() || isIdentChar(t[i + kw.size()])) return {};
  i += kw.size();
  std::vector<InterfaceParent> parents;
  for (;;) {
    i = skipSpace(t, i);
    const size_t end = scanDottedName(t, i);
    if (end == i) return {};
    parents.push_back({i, end});
    i = skipSpace(t, end);
    if (i < t.size() && t[i] == '<') {
      i = skipAngles(t, i);
      if (i == std::string_view::npos) return {};
      i = skipSpace(t, i);
    }
    if (i >= t.size()) return {};
    if (t[i] == '{') return parents;
    if (t[i] != ',') return {};
    ++i;
  }
}

}  // namespace

std::vector<InterfaceDecl> findInterfaces(std::string_view content) {
  // Most files declare no interface at all: skip the blanking for them.
  if (content.find("interface") == std::string_view::npos) return {};
  const std::string code = blankCommentsAndStrings(content);
  std::vector<InterfaceDecl> out;
  for (const auto& m : util::findAll(*reInterfaceHeader, code)) {
    InterfaceDecl d;
    d.start = static_cast<size_t>(m.start());
    d.nameStart = static_cast<size_t>(m.start(1));
    d.nameEnd = static_cast<size_t>(m.end(1));
    d.parents = parseExtendsList(code, d.nameEnd);
    out.push_back(std::move(d));
  }
  return out;
}

void addInheritingInterfaces(const std::vector<InterfaceDecl>& decls, std::string_view content, SymbolSet& symbols) {
  for (const auto& d : decls)
    if (!d.parents.empty())
      symbols.add(content.substr(d.nameStart, d.nameEnd - d.nameStart), kinds::Interface, d.start);
}

bool anyInheritance(const std::vector<InterfaceDecl>& decls) {
  for (const auto& d : decls)
    if (!d.parents.empty()) return true;
  return false;
}

void appendInterfaceExtends(const std::vector<InterfaceDecl>& decls, std::string_view content,
                            const std::string& path, const util::LineIndex& lines,
                            const std::vector<Symbol>& reported, std::vector<Relation>& out) {
  std::unordered_map<std::string_view, size_t> declared;  // interface name -> its first declaration
  for (const auto& d : decls) declared.emplace(content.substr(d.nameStart, d.nameEnd - d.nameStart), d.start);
  std::unordered_map<std::string_view, const Symbol*> listed;
  for (const auto& s : reported) listed.emplace(s.Name, &s);
  std::unordered_set<std::string> pairs;
  for (const auto& d : decls) {
    if (d.parents.empty()) continue;
    std::string_view name = content.substr(d.nameStart, d.nameEnd - d.nameStart);
    auto own = listed.find(name);
    const Symbol from = own != listed.end()
                            ? *own->second
                            : Symbol{std::string(name), kinds::Interface, path, lines.lineOf(d.start), ""};
    for (const auto& p : d.parents) {
      std::string_view parent = content.substr(p.start, p.end - p.start);
      std::string key(name);
      key.append(1, '\0').append(parent);
      if (!pairs.insert(std::move(key)).second) continue;
      auto decl = declared.find(parent);
      Symbol to = decl != declared.end()
                      ? Symbol{std::string(parent), kinds::Interface, path, lines.lineOf(decl->second), ""}
                      : Symbol{std::string(parent), kinds::Unknown, path, lines.lineOf(p.start), ""};
      out.push_back(Relation{from, std::move(to), std::string(kinds::Extends)});
    }
  }
}

bool isTypeScriptPath(std::string_view path) {
  const std::string ext = util::extensionOf(path);
  return ext == "ts" || ext == "tsx";
}

std::string interfacePatternError() { return util::patternError({{"reInterfaceHeader", reInterfaceHeader.get()}}); }

}  // namespace tarnwick::outline::scriptcommon
