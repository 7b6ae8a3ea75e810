#include "outline/names.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "util/text.h"

namespace tarnwick::outline {

namespace {

std::string_view lastPart(std::string_view s) {
  const size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

bool endsWithPart(std::string_view full, std::string_view part) {
  if (full == part) return true;
  return full.size() > part.size() && full.substr(full.size() - part.size()) == part &&
         full[full.size() - part.size() - 1] == '.';
}

// Levenshtein distance of a and b when it is at most `bound`, else bound + 1.
size_t boundedDistance(std::string_view a, std::string_view b, size_t bound) {
  if (a.size() > b.size() + bound || b.size() > a.size() + bound) return bound + 1;
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    size_t rowMin = cur[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      rowMin = std::min(rowMin, cur[j]);
    }
    if (rowMin > bound) return bound + 1;
    std::swap(prev, cur);
  }
  return std::min(prev[b.size()], bound + 1);
}

}  // namespace

std::string comparableName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t open = 0;  // "(*" seen and not yet closed
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '(' && i + 1 < name.size() && name[i + 1] == '*') {
      ++open;
      ++i;
      continue;
    }
    if (name[i] == ')' && open > 0) {
      --open;
      continue;
    }
    out += name[i];
  }
  return util::toLower(out);
}

namespace {

bool isTypeKind(std::string_view kind) {
  return kind == kinds::Struct || kind == kinds::Class || kind == kinds::Interface || kind == kinds::Trait ||
         kind == kinds::Type || kind == kinds::Enum;
}

// Every symbol of the index, when a name form has no key of its own to look up.
template <typename F>
void eachSymbol(const projectIndex& idx, F&& f) {
  for (uint32_t p = 0; p < idx.symbolCount(); ++p) f(p, idx.symbol(p));
}

// Templates named as templates reference them: "@Name/rest" and "@!Name/rest" (a bundle's or
// plugin's views: a path ".../<Name>[Bundle]/.../Resources/views/rest", or for "@Name" also an
// application override "templates/bundles/<Name>Bundle/rest"), or a path suffix at a "/".
std::vector<uint32_t> resolveTemplateName(const projectIndex& idx, std::string_view name) {
  std::vector<uint32_t> out;
  const std::string lower = util::toLower(name);
  if (lower.starts_with("@")) {
    const bool original = lower.starts_with("@!");
    const std::string_view rest0 = std::string_view(lower).substr(original ? 2 : 1);
    const size_t slash = rest0.find('/');
    if (slash == std::string_view::npos || slash == 0) return out;
    const std::string ns(rest0.substr(0, slash)), rest(rest0.substr(slash + 1));
    const std::string views = "/resources/views/" + rest, override = "templates/bundles/" + ns + "bundle/" + rest;
    eachSymbol(idx, [&](uint32_t p, const Symbol& s) {
      if (s.Kind != kinds::Template) return;
      const std::string n = util::toLower(s.Name);
      if (!original && (n == override || n.ends_with("/" + override))) {
        out.push_back(p);
        return;
      }
      if (!n.ends_with(views)) return;
      // The namespace names a directory above the views: the bundle, plugin or package.
      const std::string above = "/" + n.substr(0, n.size() - views.size()) + "/";
      if (above.find("/" + ns + "/") != std::string::npos || above.find("/" + ns + "bundle/") != std::string::npos)
        out.push_back(p);
    });
    return out;
  }
  eachSymbol(idx, [&](uint32_t p, const Symbol& s) {
    if (s.Kind != kinds::Template) return;
    const std::string n = util::toLower(s.Name);
    if (n == lower || (n.size() > lower.size() && n.ends_with(lower) && n[n.size() - lower.size() - 1] == '/'))
      out.push_back(p);
  });
  return out;
}

// Type declarations a class name means: the last segment of "A\B\C" (leading "\" optional) or
// "B.C" by name, and the qualifiers as the trailing directories of its file (the autoloading
// convention), the first one allowed to differ when there are three or more segments.
std::vector<uint32_t> resolveClassName(const projectIndex& idx, std::string_view name) {
  std::vector<std::string> segs;
  std::string cur;
  for (char c : name) {
    if (c == '\\') {
      if (!cur.empty()) segs.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) segs.push_back(std::move(cur));
  std::vector<uint32_t> out;
  if (segs.empty()) return out;
  const std::string last = util::toLower(segs.back());
  auto fileMatches = [&](const Symbol& s, size_t from) {
    std::string want;
    for (size_t i = from; i < segs.size(); ++i) want += "/" + util::toLower(segs[i]);
    std::string file = "/" + util::toLower(s.File);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > file.rfind('/')) file.resize(dot);
    return file.ends_with(want);
  };
  std::vector<uint32_t> named;
  for (uint32_t p : idx.lookup(last))
    if (isTypeKind(idx.symbol(p).Kind) && util::toLower(idx.symbol(p).Name) == last) named.push_back(p);
  if (segs.size() == 1) return named;
  // A class that names its namespace is that class exactly; the others by their files.
  std::string full;
  for (const auto& s : segs) {
    if (!full.empty()) full += '\\';
    full += util::toLower(s);
  }
  for (uint32_t p : named)
    if (const Symbol& s = idx.symbol(p); !s.Package.empty()) {
      std::string qualified = util::toLower(s.Package);
      qualified += '\\';
      qualified += last;
      if (qualified == full) out.push_back(p);
    }
  if (!out.empty()) return out;
  for (uint32_t p : named)
    if (fileMatches(idx.symbol(p), 0)) out.push_back(p);
  if (out.empty() && segs.size() >= 3)
    for (uint32_t p : named)
      if (fileMatches(idx.symbol(p), 1)) out.push_back(p);
  return out;
}

// "Class::member" or "Class.member": members of that name declared in a file that declares the
// class, after it, or named as the class's members ("Class.member").
std::vector<uint32_t> resolveMemberName(const projectIndex& idx, std::string_view cls, std::string_view member) {
  std::vector<uint32_t> out;
  if (cls.empty() || member.empty()) return out;
  const auto classes = resolveClassName(idx, cls);
  for (uint32_t m : idx.lookup(util::toLower(member))) {
    const Symbol& ms = idx.symbol(m);
    if (isTypeKind(ms.Kind)) continue;
    const bool bare = util::equalFold(ms.Name, member);
    if (!bare && !util::equalFold(lastPart(ms.Name), member)) continue;
    for (uint32_t c : classes) {
      const Symbol& cs = idx.symbol(c);
      const bool owned = bare ? ms.Line >= cs.Line
                              : ms.Name.size() == cs.Name.size() + 1 + member.size() &&
                                    util::equalFold(std::string_view(ms.Name).substr(0, cs.Name.size()), cs.Name) &&
                                    ms.Package == cs.Package;
      if (cs.File == ms.File && owned) {
        out.push_back(m);
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<uint32_t> resolveSymbolName(const projectIndex& idx, std::string_view name) {
  if (const auto exact = idx.lookup(util::toLower(name)); !exact.empty()) return {exact.begin(), exact.end()};
  std::vector<uint32_t> out;
  const std::string asked = comparableName(name);
  if (asked.empty()) return out;
  // Every symbol is filed under the part of its name after the last ".", so the candidates are
  // those filed under the asked name's last part.
  for (uint32_t p : idx.lookup(lastPart(asked)))
    if (endsWithPart(comparableName(idx.symbol(p).Name), asked)) out.push_back(p);
  if (!out.empty()) return out;
  // Template names as templates write them.
  if (name.find('/') != std::string_view::npos || name.starts_with("@") || util::toLower(name).ends_with(".twig"))
    return resolveTemplateName(idx, name);
  // PHP: "\A\B\C", "B\C", "C::method", "B\C::method"; JavaScript and TypeScript: "C.method".
  std::string_view n = name;
  if (const size_t colons = n.find("::"); colons != std::string_view::npos)
    return resolveMemberName(idx, n.substr(0, colons), n.substr(colons + 2));
  if (n.find('\\') != std::string_view::npos) return resolveClassName(idx, n);
  if (const size_t dot = n.rfind('.'); dot != std::string_view::npos)
    return resolveMemberName(idx, n.substr(0, dot), n.substr(dot + 1));
  return out;
}

namespace {

// The last segment of a name as code or templates write it: after the last "/" of a path, else
// after the last "\\", "::" or ".".
std::string_view lastSegment(std::string_view s) {
  if (const size_t slash = s.rfind('/'); slash != std::string_view::npos) return s.substr(slash + 1);
  const size_t cut = s.find_last_of("\\:.");
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

}  // namespace

std::vector<const Symbol*> closeSymbolNames(const projectIndex& idx, std::string_view name, size_t limit) {
  const std::string asked = comparableName(util::trimSpace(name));
  if (asked.empty() || limit == 0) return {};
  const std::string_view askedLast = lastSegment(asked);
  // A typo's allowance grows with the name: 1 up to four characters, 2 up to eight, then 3.
  const size_t bound = askedLast.size() <= 4 ? 1 : askedLast.size() <= 8 ? 2 : 3;
  // rank (0: the same last segment, 1: the whole name or the last segment within the bound),
  // that distance, the distance of the whole names, path, name -> the first symbol of that name.
  std::map<std::tuple<int, size_t, size_t, std::string, std::string>, const Symbol*> found;
  for (uint32_t p = 0; p < idx.symbolCount(); ++p) {
    const Symbol& s = idx.symbol(p);
    const std::string full = comparableName(s.Name);
    const std::string_view last = lastSegment(full);
    std::tuple<int, size_t, size_t, std::string, std::string> key;
    auto whole = [&] { return boundedDistance(asked, full, asked.size() + full.size()); };
    if (last == askedLast) {
      key = {0, 0, whole(), s.File, s.Name};
    } else if (size_t d = boundedDistance(asked, full, bound); d <= bound) {
      key = {1, d, d, s.File, s.Name};
    } else if (size_t d2 = boundedDistance(askedLast, last, bound); d2 <= bound) {
      key = {1, d2, whole(), s.File, s.Name};
    } else {
      continue;
    }
    found.emplace(std::move(key), &s);
  }
  std::vector<const Symbol*> out;
  std::vector<std::string_view> names;
  for (const auto& [key, sym] : found) {
    if (std::find(names.begin(), names.end(), std::string_view(sym->Name)) != names.end()) continue;
    names.push_back(sym->Name);
    out.push_back(sym);
    if (out.size() == limit) break;
  }
  return out;
}

}  // namespace tarnwick::outline
