#pragma once
// The two forms of an outline answer: indented text meant for a language model to read, and
// JSON. Both are written while the trees grow (StreamRenderer is a TreeVisitor), so an answer
// can be held to a bound in bytes: it is then cut after the last whole node that fits, and the
// output stays well formed (closed JSON, no half node).
#include <memory>
#include <string>
#include <vector>

#include "outline/extractor.h"
#include "outline/tree.h"
#include "util/error.h"

namespace tarnwick::outline {

// "json" (exactly) selects JSON; every other value selects text.
util::Result<std::string> RenderNodes(const std::vector<RelationNode>& nodes, const std::string& format);
std::string renderText(const std::vector<RelationNode>& nodes);
util::Result<std::string> renderJSON(const std::vector<RelationNode>& nodes);
// Appends one node and, recursively, its children in the text form.
void renderNodeText(std::string& sb, const RelationNode& node, int indent);

// A JSON string literal: the standard escapes, "<", ">", "&", U+2028 and U+2029 as \u escapes,
// and each byte that is not valid UTF-8 as \ufffd.
void appendJSONString(std::string& out, std::string_view s);

class StreamRenderer : public TreeVisitor {
 public:
  // maxBytes 0: no bound.
  static std::unique_ptr<StreamRenderer> New(const std::string& format, size_t maxBytes);
  ~StreamRenderer() override = default;

  // Whether a node was left out because it did not fit.
  bool truncated() const { return truncated_; }
  // Roots written, wholly or in part.
  size_t rootsShown() const { return rootsShown_; }
  // Completes the output and hands it over; call once, after the walk.
  virtual std::string finish() = 0;

 protected:
  explicit StreamRenderer(size_t maxBytes) : maxBytes_(maxBytes) {}
  size_t maxBytes_;
  bool truncated_ = false;
  size_t rootsShown_ = 0;
  std::string out_;
};

// The notice that follows a cut answer.
std::string truncationNotice(size_t maxBytes, size_t rootsShown, size_t rootsTotal);

// Renders value trees through a StreamRenderer.
void renderNodesTo(const std::vector<RelationNode>& nodes, TreeVisitor& visitor);

}  // namespace tarnwick::outline
