#pragma once
// The forms of an outline answer: indented text meant for a language model to read, JSON, and a
// list of one line per root symbol. All are written while the trees grow (StreamRenderer is a
// TreeVisitor), so an answer can be held to a bound in bytes: it then ends after the last whole
// root that fits, or, when not even the first root fits, after the last whole node of it; the
// output stays well formed (closed JSON, no half node).
#include <memory>
#include <string>
#include <vector>

#include "outline/extractor.h"
#include "outline/tree.h"

namespace tarnwick::outline {

// "json" (exactly) selects JSON; every other value selects text.
std::string RenderNodes(const std::vector<RelationNode>& nodes, const std::string& format);
std::string renderText(const std::vector<RelationNode>& nodes);
std::string renderJSON(const std::vector<RelationNode>& nodes);
// Appends one node and, recursively, its children in the text form.
void renderNodeText(std::string& sb, const RelationNode& node, int indent);

// A path or name as a line of a text answer shows it: every control character escaped (a line
// feed as \n, a tab as \t, a carriage return as \r, any other C0 control or DEL as \xNN, a C1
// control or a line or paragraph separator as \uNNNN), so no file or symbol name can start a line
// of its own. Everything else, backslashes included, is kept as it is.
void appendPrintable(std::string& out, std::string_view s);
std::string printable(std::string_view s);

// A JSON string literal: the standard escapes, "<", ">", "&", U+2028 and U+2029 as \u escapes,
// and each byte that is not valid UTF-8 as \ufffd.
void appendJSONString(std::string& out, std::string_view s);

// "list": one line per root symbol with its relation counts; the trees below the roots are not
// rendered, so a list is walked with roots only.
inline bool isListFormat(const std::string& format) { return format == "list"; }

class StreamRenderer : public TreeVisitor {
 public:
  // "json" selects JSON, "list" the list, every other value text. maxBytes 0: no bound.
  static std::unique_ptr<StreamRenderer> New(const std::string& format, size_t maxBytes);
  ~StreamRenderer() override = default;

  // Whether something was left out because it did not fit.
  bool truncated() const { return truncated_; }
  // Roots in the answer: whole ones, or the single root that was cut inside.
  size_t rootsShown() const { return rootsShown_; }
  // Whether the answer is part of one root that alone does not fit.
  bool cutInside() const { return truncated_ && rootsWhole_ == 0; }
  // Completes the output and hands it over; call once, after the walk.
  virtual std::string finish() = 0;

 protected:
  explicit StreamRenderer(size_t maxBytes) : maxBytes_(maxBytes) {}
  // Called when the node being written does not fit: the output goes back to the end of the last
  // whole root when there is one, else to `mark` (the end of the last whole node).
  void cut(size_t mark);
  // Called when a root's tree is complete.
  void rootDone() {
    ++rootsWhole_;
    lastRootEnd_ = out_.size();
  }
  size_t maxBytes_;
  bool truncated_ = false;
  size_t rootsShown_ = 0;
  size_t rootsWhole_ = 0;
  size_t lastRootEnd_ = 0;
  std::string out_;
};

// What the notice after a cut answer says, and what it may suggest.
struct PageNotice {
  size_t maxBytes = 0;
  size_t offset = 0;  // roots skipped before this answer
  size_t shown = 0;   // roots in this answer
  size_t total = 0;   // roots of the query
  bool cutInside = false;
  std::string format;
  long long depth = 0;
  bool filtered = false;    // a relations filter was given
  bool omitNative = false;
  std::string narrowHint;   // how to narrow to one file with this tool; empty: no hint
};
// The notice that follows a cut answer: which roots are shown, how to ask for the next page,
// and what the caller can change to fit more into one answer.
std::string pageNotice(const PageNotice& p);

// Renders value trees through a StreamRenderer.
void renderNodesTo(const std::vector<RelationNode>& nodes, TreeVisitor& visitor);

}  // namespace tarnwick::outline
