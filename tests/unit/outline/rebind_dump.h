#pragma once
// What a chain of edits is checked by: an index built after the one before must bind as a fresh
// index of the same files does. The records of each file are made the way the warm index makes
// them (records equal to those held keep the held ones), and an index is written out by what
// its bindings name, so two equal indexes give equal lines whatever positions they use.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outline/index.h"

namespace tarnwick::outline::rebind {

using Files = std::map<std::string, std::string>;  // path -> content, in walk order
using Held = std::map<std::string, std::shared_ptr<const FileExtraction>>;
using Extract = std::function<std::shared_ptr<const FileExtraction>(const std::string& path, const std::string& text)>;

inline std::string show(const Symbol& s) {
  return s.Name + " " + s.Kind + " " + s.File + ":" + std::to_string(s.Line);
}

// Every binding of an index and every list of relations bound to a declaration, written out by
// what they name (positions of the targets the resolver made may differ between equal indexes).
inline std::vector<std::string> dump(const projectIndex& idx) {
  std::vector<std::string> out;
  for (uint32_t p = 0; p < idx.collectedCount(); ++p) {
    const Relation& r = *idx.collectedRelation(p);
    const auto b = idx.binding(p);
    std::string line = std::to_string(p) + " " + r.Kind + " " + r.From.Name + " -> " + r.To.Name + " [" +
                       std::to_string(static_cast<int>(b.how)) + "]";
    for (uint32_t t : b.targets) line.append(" ").append(show(idx.target(t)));
    for (uint32_t l : b.moreLines) line.append(" +").append(std::to_string(l));
    out.push_back(line);
  }
  std::vector<std::string> bound;
  for (uint32_t t = 0; t < idx.targetCount(); ++t) {
    std::string line = "bound to ";
    line.append(show(idx.target(t))).append(":");
    for (uint32_t p : idx.boundTo(t)) line.append(" ").append(std::to_string(p));
    bound.push_back(line);
  }
  std::sort(bound.begin(), bound.end());
  out.insert(out.end(), bound.begin(), bound.end());
  return out;
}

inline std::vector<std::shared_ptr<const FileExtraction>> extractAll(const Files& files, Held& held,
                                                                     const Extract& extract) {
  std::vector<std::shared_ptr<const FileExtraction>> out;
  Held now;
  for (const auto& [path, text] : files) {
    auto fresh = extract(path, text);
    auto it = held.find(path);
    if (it != held.end() && it->second->symbols == fresh->symbols && it->second->relations == fresh->relations &&
        it->second->facts == fresh->facts && it->second->moreSites == fresh->moreSites)
      fresh = it->second;
    now[path] = fresh;
    out.push_back(fresh);
  }
  held = std::move(now);
  return out;
}

}  // namespace tarnwick::outline::rebind
