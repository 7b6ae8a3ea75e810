#pragma once
// Line numbers of many offsets into one text. Each answer equals lineOf(text, offset); the
// counter moves from the previous offset to the next, so a run of ascending offsets (the
// matches of one pattern) costs one pass over the text instead of one pass per offset.
#include <string_view>

#include "util/text.h"

namespace tarnwick::util {

class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}

  int at(size_t offset) {
    if (offset > text_.size()) offset = text_.size();
    if (offset >= pos_) {
      line_ += lineOf(text_.substr(pos_, offset - pos_), offset - pos_) - 1;
    } else {
      line_ -= lineOf(text_.substr(offset, pos_ - offset), pos_ - offset) - 1;
    }
    pos_ = offset;
    return line_;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace tarnwick::util
