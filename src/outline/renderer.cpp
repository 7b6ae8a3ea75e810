#include "outline/renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "util/json_string.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

void appendIndent(std::string& out, long long levels) { out.append(static_cast<size_t>(levels) * 2, ' '); }

// "file" or "file:line" (line > 0).
void appendLocation(std::string& out, const Symbol& s) {
  appendPrintable(out, s.File);
  if (s.Line > 0) {
    out += ':';
    out += std::to_string(s.Line);
  }
}

// "Close (by name: 83 candidates)": what stands for candidates too many to show; with no name,
// the count of the relations of one reverse kind whose forward side is such a leaf.
void appendCandidates(std::string& out, std::string_view name, uint32_t n) {
  if (name.empty()) {
    out += "(by name: ";
    out += std::to_string(n);
    out += " more, each matching more than 3 declarations)";
    return;
  }
  appendPrintable(out, name);
  out += " (by name: ";
  out += std::to_string(n);
  out += n == 1 ? " candidate)" : " candidates)";
}

// Header and relation sections of one node, each line ending in "\n"; a root's language after
// its kind when given. `notes` (scoped resolution) marks what was matched by name and counts what
// is shown once.
void appendNodeText(std::string& out, const Symbol& sym, std::span<const RelationView> rels, long long indent,
                    std::string_view language = {}, const NodeNotes* notes = nullptr) {
  appendIndent(out, indent);
  out += "## ";
  if (notes != nullptr && notes->candidates > 0) {
    appendCandidates(out, sym.Name, notes->candidates);
    out += '\n';
    return;
  }
  appendPrintable(out, sym.Name);
  out += " [";
  appendLocation(out, sym);
  out += ']';
  if (!sym.Package.empty()) {
    out += " (";
    appendPrintable(out, sym.Package);
    out += ')';
  }
  out += " \xE2\x80\x94 ";
  appendPrintable(out, sym.Kind);
  if (!language.empty()) {
    out += " \xC2\xB7 ";
    out += language;
  }
  if (notes != nullptr && notes->byName) out += " (by name)";
  out += '\n';
  if (rels.empty()) return;
  for (std::string_view kind : kindOrder()) {
    bool any = false;
    for (size_t i = 0; i < rels.size(); ++i) {
      const RelationView& r = rels[i];
      if (r.kind != kind) continue;
      if (!any) {
        appendIndent(out, indent);
        out += "  ### ";
        out += kindLabel(kind);
        out += '\n';
        any = true;
      }
      appendIndent(out, indent);
      out += "  - ";
      const RelationNote* note = notes != nullptr && i < notes->relations.size() ? &notes->relations[i] : nullptr;
      if (note != nullptr && note->candidates > 0) {
        appendCandidates(out, r.to->Name, note->candidates);
        out += '\n';
        continue;
      }
      appendPrintable(out, r.to->Name);
      out += " [";
      appendLocation(out, *r.to);
      out += "] (";
      appendPrintable(out, r.to->Kind);
      if (note != nullptr && note->byName) out += ", by name";
      out += ')';
      if (note != nullptr && note->count > 1) {
        out += " \xC3\x97";  // "×"
        out += std::to_string(note->count);
      }
      out += '\n';
    }
  }
}

void appendReferencedLine(std::string& out, long long indent) {
  appendIndent(out, indent);
  out += "  ### Referenced symbols\n";
}

size_t trailingNewlines(const std::string& s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\n') ++n;
  return n;
}

class TextRenderer : public StreamRenderer {
 public:
  explicit TextRenderer(size_t maxBytes) : StreamRenderer(maxBytes) {}

  bool enter(const Symbol& sym, std::span<const RelationView> rels) override {
    return enterNoted(sym, rels, nullptr);
  }
  bool enterNoted(const Symbol& sym, std::span<const RelationView> rels, const NodeNotes& notes) override {
    return enterNoted(sym, rels, &notes);
  }

  bool enterNoted(const Symbol& sym, std::span<const RelationView> rels, const NodeNotes* notes) {
    const size_t mark = out_.size();
    const auto depth = static_cast<long long>(childrenOpen_.size());
    if (depth == 0 && stopAtRoot_) return false;
    if (depth == 0) {
      if (rootsShown_ > 0) out_ += '\n';
    } else if (!childrenOpen_.back()) {
      appendReferencedLine(out_, depth - 1);
    }
    appendNodeText(out_, sym, rels, depth, depth == 0 ? rootLanguage(sym) : std::string(), notes);
    if (measuring_) {
      if (!measureGoesOn()) return false;
    } else if (maxBytes_ > 0 && out_.size() - trailingNewlines(out_) > maxBytes_) {
      // The answer ends without its trailing line breaks: measure it that way.
      if (depth == 0 && rootsWhole_ == 0) return keepLinesThatFit(mark);
      if (!overflow(mark)) return false;
    }
    if (depth == 0) rootsShown_ += measuring_ ? 0 : 1;
    else childrenOpen_.back() = true;
    childrenOpen_.push_back(false);
    return true;
  }

  void leave() override {
    childrenOpen_.pop_back();
    if (childrenOpen_.empty()) rootDone();
  }

  std::string finish() override {
    if (measuring_) endMeasure();
    if (rootsShown_ == 0 && !truncated_) return "No symbols found.";
    out_.resize(out_.size() - trailingNewlines(out_));
    return std::move(out_);
  }

 private:
  void resetOpen() override { childrenOpen_.clear(); }
  // A first root whose own lines do not fit: the whole lines of it that do, and the page ends.
  bool keepLinesThatFit(size_t mark) {
    truncated_ = true;
    size_t end = mark;
    for (size_t nl = out_.find('\n', mark); nl != std::string::npos && nl <= maxBytes_; nl = out_.find('\n', nl + 1))
      end = nl + 1;
    out_.resize(end);
    if (end > mark) ++rootsShown_;
    return false;
  }

  std::vector<bool> childrenOpen_;  // per open node: whether its "Referenced symbols" line is written
};

void appendJSONSymbol(std::string& out, const Symbol& s, long long indent) {
  out += "{\n";
  appendIndent(out, indent + 1);
  out += "\"name\": ";
  appendJSONString(out, s.Name);
  out += ",\n";
  appendIndent(out, indent + 1);
  out += "\"kind\": ";
  appendJSONString(out, s.Kind);
  out += ",\n";
  appendIndent(out, indent + 1);
  out += "\"file\": ";
  appendJSONString(out, s.File);
  out += ",\n";
  appendIndent(out, indent + 1);
  out += "\"line\": ";
  out += std::to_string(s.Line);
  if (!s.Package.empty()) {
    out += ",\n";
    appendIndent(out, indent + 1);
    out += "\"package\": ";
    appendJSONString(out, s.Package);
  }
  out += '\n';
  appendIndent(out, indent);
  out += '}';
}

// What scoped resolution adds to a JSON object: "resolution": "name" when matched by name, the
// number of candidates a leaf stands for, and the lines of a relation's sites.
void appendJSONNotes(std::string& out, bool byName, uint32_t candidates, const std::vector<uint32_t>* sites,
                     long long indent) {
  if (byName) {
    out += ",\n";
    appendIndent(out, indent);
    out += "\"resolution\": \"name\"";
  }
  if (candidates > 0) {
    out += ",\n";
    appendIndent(out, indent);
    out += "\"candidates\": ";
    out += std::to_string(candidates);
  }
  if (sites != nullptr && candidates == 0) {
    out += ",\n";
    appendIndent(out, indent);
    out += "\"sites\": [";
    for (size_t k = 0; k < sites->size(); ++k) {
      if (k > 0) out += ", ";
      out += std::to_string((*sites)[k]);
    }
    out += ']';
  }
}

class JSONRenderer : public StreamRenderer {
 public:
  explicit JSONRenderer(size_t maxBytes) : StreamRenderer(maxBytes) { out_.push_back('['); }

  bool enter(const Symbol& sym, std::span<const RelationView> rels) override {
    return enterNoted(sym, rels, nullptr);
  }
  bool enterNoted(const Symbol& sym, std::span<const RelationView> rels, const NodeNotes& notes) override {
    return enterNoted(sym, rels, &notes);
  }

  // A node object opens at indent 1 + 2 * depth; its children's array at the next level.
  bool enterNoted(const Symbol& sym, std::span<const RelationView> rels, const NodeNotes* notes) {
    const size_t mark = out_.size();
    const auto depth = static_cast<long long>(open_.size());
    const long long ind = 1 + 2 * depth;
    if (depth == 0 && stopAtRoot_) return false;
    if (depth == 0) {
      if (rootsShown_ > 0) out_ += ',';
    } else if (!open_.back()) {
      out_ += ",\n";
      appendIndent(out_, ind - 1);
      out_ += "\"children\": [";
    } else {
      out_ += ',';
    }
    out_ += '\n';
    appendIndent(out_, ind);
    out_ += "{\n";
    if (depth == 0) {
      if (std::string lang = rootLanguage(sym); !lang.empty()) {
        appendIndent(out_, ind + 1);
        out_ += "\"language\": ";
        appendJSONString(out_, lang);
        out_ += ",\n";
      }
    }
    appendIndent(out_, ind + 1);
    out_ += "\"symbol\": ";
    appendJSONSymbol(out_, sym, ind + 1);
    if (notes != nullptr) appendJSONNotes(out_, notes->byName, notes->candidates, nullptr, ind + 1);
    out_ += ",\n";
    appendIndent(out_, ind + 1);
    out_ += "\"relations\": ";
    if (rels.empty()) {
      out_ += "null";
    } else {
      out_ += '[';
      relEnds_.clear();
      relEnds_.push_back(out_.size());
      for (size_t i = 0; i < rels.size(); ++i) {
        const RelationView& r = rels[i];
        out_ += i == 0 ? "\n" : ",\n";
        appendIndent(out_, ind + 2);
        out_ += "{\n";
        appendIndent(out_, ind + 3);
        out_ += "\"from\": ";
        appendJSONSymbol(out_, *r.from, ind + 3);
        out_ += ",\n";
        appendIndent(out_, ind + 3);
        out_ += "\"to\": ";
        appendJSONSymbol(out_, *r.to, ind + 3);
        out_ += ",\n";
        appendIndent(out_, ind + 3);
        out_ += "\"kind\": ";
        appendJSONString(out_, r.kind);
        if (notes != nullptr && i < notes->relations.size()) {
          const RelationNote& n = notes->relations[i];
          appendJSONNotes(out_, n.byName, n.candidates, &n.sites, ind + 3);
        }
        out_ += '\n';
        appendIndent(out_, ind + 2);
        out_ += '}';
        relEnds_.push_back(out_.size());
      }
      out_ += '\n';
      appendIndent(out_, ind + 1);
      out_ += ']';
    }
    if (measuring_) {
      if (!measureGoesOn()) return false;
    } else if (maxBytes_ > 0) {
      // What closing everything would take once this node is written (no children yet).
      // Every ancestor then has its children's array open.
      size_t closing = 2 + static_cast<size_t>(ind) * 2;  // "\n", indent, "}"
      for (size_t k = 0; k < open_.size(); ++k) {
        const size_t ancestorInd = 1 + 2 * k;
        closing += (2 + (ancestorInd + 1) * 2) + (2 + ancestorInd * 2);  // its "]" and "}"
      }
      closing += 2;  // "\n]"
      if (rootsWhole_ == 0) closing += truncatedKeySize();  // the first root may yet be cut
      if (out_.size() + closing > maxBytes_) {
        if (depth == 0 && rootsWhole_ == 0) return keepRelationsThatFit(mark, rels.empty() ? 0 : ind, closing);
        if (!overflow(mark)) return false;
      }
    }
    if (depth == 0) rootsShown_ += measuring_ ? 0 : 1;
    else open_.back() = true;
    open_.push_back(false);
    return true;
  }

  void leave() override {
    closeTop();
    if (open_.empty()) rootDone();
  }

  std::string finish() override {
    if (measuring_) endMeasure();
    while (!open_.empty()) closeTop();
    if (rootsShown_ > 0) out_ += '\n';
    out_ += ']';
    return std::move(out_);
  }

 private:
  void resetOpen() override { open_.clear(); }
  // ",\n" + indent 2 + "\"truncated\": true" on a root object.
  static size_t truncatedKeySize() { return 2 + 4 + 17; }
  // A first root whose own node does not fit: the node with the relations that fit, closed, and
  // the page ends. `relInd` is the relations array's indent (0: the node has none).
  bool keepRelationsThatFit(size_t mark, long long relInd, size_t closing) {
    truncated_ = true;
    // After the last relation kept: "\n", indent, "]" closes the array.
    const size_t closeArray = relInd > 0 ? 1 + static_cast<size_t>(relInd + 1) * 2 + 1 : 0;
    size_t keep = 0;
    bool found = false;
    for (size_t i = relEnds_.size(); i-- > 0 && relInd > 0;) {
      if (relEnds_[i] + closeArray + closing <= maxBytes_) {
        keep = i;
        found = true;
        break;
      }
    }
    if (!found) {
      out_.resize(mark);
      return false;
    }
    out_.resize(relEnds_[keep]);
    if (keep == 0) {
      out_.resize(relEnds_[0] - 1);  // drop the "[": no relation fits
      out_ += "[]";
    } else {
      out_ += '\n';
      appendIndent(out_, relInd + 1);
      out_ += ']';
    }
    ++rootsShown_;
    open_.push_back(false);
    return false;
  }

  void closeTop() {
    const long long ind = 1 + 2 * static_cast<long long>(open_.size() - 1);
    if (open_.back()) {
      out_ += '\n';
      appendIndent(out_, ind + 1);
      out_ += ']';
    }
    if (open_.size() == 1 && truncated_ && rootsWhole_ == 0) {
      out_ += ",\n";
      appendIndent(out_, ind + 1);
      out_ += "\"truncated\": true";
    }
    out_ += '\n';
    appendIndent(out_, ind);
    out_ += '}';
    open_.pop_back();
  }

  std::vector<bool> open_;  // per open node: whether its "children" array is open
  std::vector<size_t> relEnds_;  // the node being written: where each relation ends ([0]: after "[")
};

// One line per root: "name [file:line] (package) — kind", then the number of relations of each
// kind in section order ("; calls 3, calledBy 1").
void appendListLine(std::string& out, const Symbol& sym, std::span<const RelationView> rels,
                    std::string_view language, const NodeNotes* notes = nullptr) {
  appendPrintable(out, sym.Name);
  out += " [";
  appendLocation(out, sym);
  out += ']';
  if (!sym.Package.empty()) {
    out += " (";
    appendPrintable(out, sym.Package);
    out += ')';
  }
  out += " \xE2\x80\x94 ";
  appendPrintable(out, sym.Kind);
  if (!language.empty()) {
    out += " \xC2\xB7 ";
    out += language;
  }
  // The relations counted per kind in one pass, then written in the kinds' order.
  const std::vector<std::string_view>& order = kindOrder();
  constexpr size_t kMaxKinds = 32;
  std::array<size_t, kMaxKinds> counts{}, byNames{};
  const bool counted = order.size() <= kMaxKinds;
  if (counted) {
    for (size_t i = 0; i < rels.size(); ++i) {
      const auto at = std::find(order.begin(), order.end(), rels[i].kind) - order.begin();
      if (static_cast<size_t>(at) == order.size()) continue;
      if (notes != nullptr && i < notes->relations.size() && notes->relations[i].byName) ++byNames[at];
      else ++counts[at];
    }
  }
  bool first = true;
  for (size_t k = 0; k < order.size(); ++k) {
    const std::string_view kind = order[k];
    size_t n = 0, byName = 0;
    if (counted) {
      n = counts[k];
      byName = byNames[k];
    } else {
      for (size_t i = 0; i < rels.size(); ++i) {
        if (rels[i].kind != kind) continue;
        if (notes != nullptr && i < notes->relations.size() && notes->relations[i].byName) ++byName;
        else ++n;
      }
    }
    if (n == 0 && byName == 0) continue;
    out += first ? "; " : ", ";
    first = false;
    out += kind;
    out += ' ';
    out += std::to_string(n);
    if (byName > 0) {
      out += " (+";
      out += std::to_string(byName);
      out += " by name)";
    }
  }
}

class ListRenderer : public StreamRenderer {
 public:
  explicit ListRenderer(size_t maxBytes) : StreamRenderer(maxBytes) {}

  bool enter(const Symbol& sym, std::span<const RelationView> rels) override {
    return enterNoted(sym, rels, nullptr);
  }
  bool enterNoted(const Symbol& sym, std::span<const RelationView> rels, const NodeNotes& notes) override {
    return enterNoted(sym, rels, &notes);
  }

  bool enterNoted(const Symbol& sym, std::span<const RelationView> rels, const NodeNotes* notes) {
    if (open_ > 0) {  // a list shows roots only
      ++open_;
      return true;
    }
    if (stopAtRoot_) return false;
    const size_t mark = out_.size();
    if (rootsShown_ > 0) out_ += '\n';
    appendListLine(out_, sym, rels, rootLanguage(sym), notes);
    if (measuring_) {
      if (!measureGoesOn()) return false;
    } else if (maxBytes_ > 0 && out_.size() > maxBytes_) {
      if (!overflow(mark)) return false;
    }
    rootsShown_ += measuring_ ? 0 : 1;
    ++open_;
    return true;
  }

  void leave() override {
    if (--open_ == 0) rootDone();
  }

  std::string finish() override {
    if (measuring_) endMeasure();
    if (rootsShown_ == 0 && !truncated_) return "No symbols found.";
    return std::move(out_);
  }

 private:
  void resetOpen() override { open_ = 0; }
  size_t open_ = 0;  // nodes entered and not yet left
};

}  // namespace

void appendJSONString(std::string& out, std::string_view s) { util::appendJsonStringHtmlSafe(out, s); }

namespace {

// Whether the 8 bytes at `p` are all printable ASCII (0x20 to 0x7E): no byte below 0x20 (the
// first such byte sets its top bit in x - 0x20.. & ~x), none of 0x7F (x + 1 sets it) and none
// from 0x80 (x has it). A byte that is none of these cannot set a top bit in any of the terms.
bool printableWord(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  constexpr uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
  return ((((x - 0x20 * ones) & ~x) | (x + ones) | x) & tops) == 0;
}

}  // namespace

void appendPrintable(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size() && printableWord(s.data() + i)) {
      i += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) {
      out.append(s.substr(start, i - start));
      switch (b) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
          out += "\\x";
          out += hex[b >> 4];
          out += hex[b & 0xF];
      }
      start = ++i;
      continue;
    }
    if (b < 0x80) {
      ++i;
      continue;
    }
    util::Rune r = util::decodeRune(s, i);
    const bool control = (r.cp >= 0x80 && r.cp <= 0x9F && r.width == 2) || r.cp == 0x2028 || r.cp == 0x2029;
    if (control) {
      out.append(s.substr(start, i - start));
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(r.cp >> shift) & 0xF];
      i += r.width;
      start = i;
      continue;
    }
    i += r.width;
  }
  out.append(s.substr(start));
}

std::string printable(std::string_view s) {
  std::string out;
  appendPrintable(out, s);
  return out;
}

void StreamRenderer::cut(size_t mark) {
  truncated_ = true;
  if (rootsWhole_ > 0) {
    out_.resize(lastRootEnd_);
    rootsShown_ = rootsWhole_;
  } else {
    out_.resize(mark);
  }
}

std::unique_ptr<StreamRenderer> StreamRenderer::New(const std::string& format, size_t maxBytes) {
  if (format == "json") return std::make_unique<JSONRenderer>(maxBytes);
  if (isListFormat(format)) return std::make_unique<ListRenderer>(maxBytes);
  return std::make_unique<TextRenderer>(maxBytes);
}

namespace {

// 31912 -> "31,912"
std::string groupedBytes(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string pageNotice(const QueryOptions& q, const PageNotice& p) {
  const std::string first = std::to_string(q.offset + 1);
  const std::string next = std::to_string(q.offset + p.shown);
  const std::string total = std::to_string(p.total);
  std::string out = "Output truncated at " + std::to_string(p.maxBytes) + " bytes: ";
  if (p.cutInside) {
    out += "root " + first + " of " + total + " alone does not fit into one answer, so it is shown cut inside its tree";
    if (q.format == "json") out += " (marked \"truncated\": true)";
    // Root offset + 1 is this one, so offset + 1 skips it.
    if (q.offset + 1 < p.total) out += "; call again with offset " + first + " for the next root.";
    else out += "; it is the last root.";
  } else {
    out += "roots " + first + "\xE2\x80\x93" + next + " of " + total;
    const std::string stopped = std::to_string(q.offset + p.shown + 1);
    if (p.nextRootBytes > 0) {
      out += "; root " + stopped + " (" + (p.nextRootLarger ? "more than " : "") + groupedBytes(p.nextRootBytes) +
             " bytes) does not fit into the " + groupedBytes(p.maxBytes > p.bytesShown ? p.maxBytes - p.bytesShown : 0) +
             " bytes left";
    }
    out += "; call again with offset " + next + " for the next page.";
  }
  std::vector<std::string> hints;
  const bool list = q.rootsOnly();
  if (!list) hints.push_back("format \"list\" for one line per root symbol");
  if (!p.narrowHint.empty()) hints.emplace_back(p.narrowHint);
  if (!list && q.depth > 0) hints.push_back("a lower depth (now " + std::to_string(q.depth) + ")");
  if (!q.filtered()) hints.push_back("relations naming only the kinds you need");
  if (!q.omitNative) hints.push_back("omit_native");
  if (!hints.empty()) {
    out += " To fit more into one answer, use ";
    for (size_t i = 0; i < hints.size(); ++i) {
      if (i > 0) out += i + 1 == hints.size() ? " or " : ", ";
      out += hints[i];
    }
    out += '.';
  }
  out += " (The bound is the server's -max-output setting, chosen by whoever starts the server.)";
  return out;
}

}  // namespace tarnwick::outline
