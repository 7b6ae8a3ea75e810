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

std::vector<uint32_t> resolveSymbolName(const projectIndex& idx, std::string_view name) {
  if (const auto exact = idx.lookup(util::toLower(name)); !exact.empty()) return {exact.begin(), exact.end()};
  std::vector<uint32_t> out;
  const std::string asked = comparableName(name);
  if (asked.empty()) return out;
  // Every symbol is filed under the part of its name after the last ".", so the candidates are
  // those filed under the asked name's last part.
  for (uint32_t p : idx.lookup(lastPart(asked)))
    if (endsWithPart(comparableName(idx.symbol(p).Name), asked)) out.push_back(p);
  return out;
}

std::vector<const Symbol*> closeSymbolNames(const projectIndex& idx, std::string_view name, size_t limit) {
  const std::string asked = comparableName(util::trimSpace(name));
  if (asked.empty() || limit == 0) return {};
  const std::string_view askedLast = lastPart(asked);
  // A typo's allowance grows with the name: 1 up to four characters, 2 up to eight, then 3.
  const size_t bound = askedLast.size() <= 4 ? 1 : askedLast.size() <= 8 ? 2 : 3;
  // rank (0: the same last part, 1: the whole name within the bound, 2: the last part within
  // it), distance, name -> the first symbol of that name.
  std::map<std::tuple<int, size_t, std::string>, const Symbol*> found;
  for (uint32_t p = 0; p < idx.symbolCount(); ++p) {
    const Symbol& s = idx.symbol(p);
    const std::string full = comparableName(s.Name);
    const std::string_view last = lastPart(full);
    std::tuple<int, size_t, std::string> key;
    if (last == askedLast) {
      key = {0, 0, s.Name};
    } else if (size_t d = boundedDistance(asked, full, bound); d <= bound) {
      key = {1, d, s.Name};
    } else if (size_t d2 = boundedDistance(askedLast, last, bound); d2 <= bound) {
      key = {2, d2, s.Name};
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
