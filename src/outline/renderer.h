#pragma once
// The forms of an outline answer: indented text meant for a language model to read, JSON, and a
// list of one line per root symbol. All are written while the trees grow (StreamRenderer is a
// TreeVisitor), so an answer can be held to a bound in bytes: it then ends after the last whole
// root that fits, or, when not even the first root fits, with that root cut inside (its node with
// the relations that fit, then the whole nodes below it that fit; in JSON the root object carries
// "truncated": true); the output stays well formed (closed JSON, no half node). When a later root
// does not fit, its size is measured (up to a cap) so the notice can tell why the page stopped.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outline/extractor.h"
#include "outline/query.h"
#include "outline/tree.h"

namespace tarnwick::outline {

// A path or name as a line of a text answer shows it: every control character escaped (a line
// feed as \n, a tab as \t, a carriage return as \r, any other C0 control or DEL as \xNN, a C1
// control or a line or paragraph separator as \uNNNN), so no file or symbol name can start a line
// of its own. Everything else, backslashes included, is kept as it is.
void appendPrintable(std::string& out, std::string_view s);
std::string printable(std::string_view s);

// A JSON string literal: the standard escapes, "<", ">", "&", U+2028 and U+2029 as \u escapes,
// and each byte that is not valid UTF-8 as \ufffd.
void appendJSONString(std::string& out, std::string_view s);

class StreamRenderer : public TreeVisitor {
 public:
  // "json" (exactly) selects JSON, "list" the list, every other value text. maxBytes 0: no bound.
  static std::unique_ptr<StreamRenderer> New(const std::string& format, size_t maxBytes);
  ~StreamRenderer() override = default;

  // Whether something was left out because it did not fit.
  bool truncated() const { return truncated_; }
  // Roots in the answer: whole ones, or the single root that was cut inside.
  size_t rootsShown() const { return rootsShown_; }
  // Whether the answer is part of one root that alone does not fit.
  bool cutInside() const { return truncated_ && rootsWhole_ == 0; }
  // When the page stopped before a root that did not fit: that root's size in bytes, and whether
  // it is larger still (measuring gave up at that size). 0: not measured.
  size_t nextRootBytes() const { return nextRootBytes_; }
  bool nextRootLarger() const { return nextRootLarger_; }
  // Names each root's language (text " · php", list " · php", JSON "language"); unset: none.
  void setRootLanguage(std::function<std::string(const Symbol&)> languageOf) { languageOf_ = std::move(languageOf); }
  // Completes the output and hands it over; call once, after the walk.
  virtual std::string finish() = 0;

 protected:
  explicit StreamRenderer(size_t maxBytes) : maxBytes_(maxBytes) {}
  // Called when the node being written does not fit: the output goes back to the end of the last
  // whole root when there is one, else to `mark` (the end of the last whole node).
  void cut(size_t mark);
  // Called when a root's tree is complete.
  void rootDone() {
    if (measuring_) {
      nextRootBytes_ = out_.size() - cutAt_;
      endMeasure();
      return;
    }
    ++rootsWhole_;
    lastRootEnd_ = out_.size();
  }
  // Whether a node that does not fit at `mark` starts the measuring of a later root (true: keep
  // writing), else cuts there.
  bool overflow(size_t mark) {
    if (rootsWhole_ > 0 && !measuring_) {
      truncated_ = true;
      rootsShown_ = rootsWhole_;
      cutAt_ = lastRootEnd_;
      measuring_ = true;
      return true;
    }
    cut(mark);
    return false;
  }
  // While measuring: false once the root grew past the cap (the answer goes back to its end).
  bool measureGoesOn() {
    if (out_.size() - cutAt_ <= measureCap()) return true;
    nextRootBytes_ = out_.size() - cutAt_;
    nextRootLarger_ = true;
    endMeasure();
    return false;
  }
  void endMeasure() {
    out_.resize(cutAt_);
    measuring_ = false;
    stopAtRoot_ = true;
    resetOpen();
  }
  size_t measureCap() const { return maxBytes_ * 16; }
  // Forgets the nodes left open (the answer is back at the end of a whole root).
  virtual void resetOpen() = 0;
  std::string rootLanguage(const Symbol& s) const { return languageOf_ ? languageOf_(s) : std::string(); }
  bool measuring_ = false;
  bool stopAtRoot_ = false;  // the page is complete: the next root is not entered
  size_t cutAt_ = 0;
  size_t nextRootBytes_ = 0;
  bool nextRootLarger_ = false;
  std::function<std::string(const Symbol&)> languageOf_;
  size_t maxBytes_;
  bool truncated_ = false;
  size_t rootsShown_ = 0;
  size_t rootsWhole_ = 0;
  size_t lastRootEnd_ = 0;
  std::string out_;
};

// Where a cut answer stopped, beside the query it answers.
struct PageNotice {
  size_t maxBytes = 0;
  size_t shown = 0;   // roots in this answer
  size_t total = 0;   // roots of the query
  bool cutInside = false;
  size_t bytesShown = 0;      // bytes of the answer before the notice
  size_t nextRootBytes = 0;   // that root's size (0: unknown)
  bool nextRootLarger = false;  // it is larger than nextRootBytes
  std::string_view narrowHint;  // how to narrow to one file with this tool; empty: no hint
};
// The notice that follows a cut answer: which roots are shown, how to ask for the next page,
// and what the caller can change in `query` to fit more into one answer.
std::string pageNotice(const QueryOptions& query, const PageNotice& page);

}  // namespace tarnwick::outline
