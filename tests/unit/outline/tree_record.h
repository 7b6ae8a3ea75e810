#pragma once
// What tests read of a walk: the trees a TreeVisitor was handed, recorded as values, and the
// answers the tools' renderers write for a prepared query or for recorded trees.
#include <memory>
#include <string>
#include <vector>

#include "outline/manager.h"
#include "outline/renderer.h"
#include "outline/tree.h"

namespace tarnwick::outline {

struct TreeNode {
  Symbol symbol;
  std::vector<Relation> Relations;
  std::vector<TreeNode> Children;
  std::shared_ptr<const NodeNotes> notes;  // what scoped resolution said of the node; null: none
};

// Records every node of a walk, with the relations and notes it was handed.
class TreeRecorder : public TreeVisitor {
 public:
  bool enter(const Symbol& sym, std::span<const RelationView> relations) override {
    TreeNode node;
    node.symbol = sym;
    for (const RelationView& r : relations) node.Relations.push_back(Relation{*r.from, *r.to, std::string(r.kind)});
    auto& siblings = open_.empty() ? roots : open_.back()->Children;
    siblings.push_back(std::move(node));
    open_.push_back(&siblings.back());  // a parent's list grows only while it is open
    return true;
  }
  bool enterNoted(const Symbol& sym, std::span<const RelationView> relations, const NodeNotes& notes) override {
    enter(sym, relations);
    open_.back()->notes = std::make_shared<const NodeNotes>(notes);
    return true;
  }
  void leave() override { open_.pop_back(); }

  std::vector<TreeNode> roots;

 private:
  std::vector<TreeNode*> open_;
};

// Hands recorded trees to a visitor as a walk would; false when the visitor stopped.
inline bool feedTrees(const std::vector<TreeNode>& nodes, TreeVisitor& v) {
  for (const TreeNode& n : nodes) {
    std::vector<RelationView> rels;
    for (const auto& r : n.Relations) rels.push_back({&r.From, &r.To, r.Kind});
    if (!(n.notes != nullptr ? v.enterNoted(n.symbol, rels, *n.notes) : v.enter(n.symbol, rels))) return false;
    if (!feedTrees(n.Children, v)) return false;
    v.leave();
  }
  return true;
}

// The whole answer of `format` for recorded trees.
inline std::string renderTrees(const std::vector<TreeNode>& nodes, const std::string& format = "text") {
  auto r = StreamRenderer::New(format, 0);
  feedTrees(nodes, *r);
  return r->finish();
}

// The trees of a prepared query, as its walk hands them out.
inline std::vector<TreeNode> treesOf(const PreparedQuery& q, const QueryOptions& query) {
  TreeRecorder rec;
  q.walk(rec, query);
  return std::move(rec.roots);
}
inline util::Result<std::vector<TreeNode>> treesOf(const util::Result<PreparedQuery>& q, const QueryOptions& query) {
  if (!q.ok()) return q.error();
  return treesOf(*q, query);
}

// A recorded node's relations with what scoped resolution noted of each, one line a relation:
// "calls F a.go:3", "(by name)" after a target matched by name, "calls M (by name: 4)" for one not
// expanded, and " xN" after a pair seen N times when `counts`. Empty without notes.
inline std::vector<std::string> notedRelations(const TreeNode& node, bool counts) {
  std::vector<std::string> out;
  if (node.notes == nullptr) return out;
  for (size_t i = 0; i < node.Relations.size(); ++i) {
    const Relation& r = node.Relations[i];
    const RelationNote& n = node.notes->relations[i];
    std::string line = r.Kind + " " + r.To.Name;
    if (n.candidates > 0) {
      out.push_back(line + " (by name: " + std::to_string(n.candidates) + ")");
      continue;
    }
    line += " " + r.To.File + ":" + std::to_string(r.To.Line);
    if (n.byName) line += " (by name)";
    if (counts && n.count > 1) line += " x" + std::to_string(n.count);
    out.push_back(line);
  }
  return out;
}

// The whole answer of `format` for a prepared query, as the tools write it; an error's text.
inline std::string answerText(const util::Result<PreparedQuery>& q, const QueryOptions& query) {
  if (!q.ok()) return "error: " + q.error().message;
  auto r = StreamRenderer::New(query.format, 0);
  q->walk(*r, query);
  return r->finish();
}

}  // namespace tarnwick::outline

namespace tarnwick::outline {

// The three queries with their trees recorded: prepared, then walked with the same options.
inline util::Result<std::vector<TreeNode>> outlineProject(const OutlineManager& m, const std::string& language,
                                                          const QueryOptions& query = {}) {
  return treesOf(m.PrepareProject(language, query), query);
}
inline util::Result<std::vector<TreeNode>> outlineFile(const OutlineManager& m, const std::string& file,
                                                       const std::string& language, const QueryOptions& query = {}) {
  return treesOf(m.PrepareFile(file, language, query), query);
}
inline util::Result<std::vector<TreeNode>> outlineSymbol(const OutlineManager& m, const std::string& name,
                                                         const std::string& file, const std::string& language,
                                                         const QueryOptions& query = {}) {
  return treesOf(m.PrepareSymbol(name, file, language, query), query);
}

}  // namespace tarnwick::outline
