#pragma once
// Topic names. A topic T lives in the file "T.mdk" directly in the store, so a name must never
// reach another file: no slash or backslash, not "." or "..". A new name must also be safe in
// the index (one heading line) and distinct from the store's own files: it is rejected when it is
// empty or only white space, has white space at either end, holds a control character, starts
// with "." (the lock and temporary files), ends in ".mdk", or is longer than 200 bytes. Files
// already on disk under other names can still be read, refined and forgotten.
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarnwick::knowledge {

inline constexpr size_t kMaxTopicBytes = 200;

// The rules for a new topic name: "invalid topic name: %s".
util::Status validateTopic(std::string_view topic);
// The rules every name must pass to reach a file (any name a file on disk can have in the store).
util::Status checkTopicFileName(std::string_view topic);
// True when the name can stand in an index heading line (no control character).
bool fitsIndexHeading(std::string_view topic);

// The name as shown in a message: as it is, or in double quotes with escapes when it is empty,
// has white space at either end, or holds anything that would not show (control characters,
// invalid UTF-8).
std::string displayTopic(std::string_view topic);

// Up to `limit` names from `candidates` close to `wanted`: equal ignoring case (Unicode case
// folding) first, then within an edit distance of two code points (case ignored), nearest
// first, ties by name. `wanted` itself is never suggested.
std::vector<std::string> suggestTopics(std::string_view wanted, const std::vector<std::string>& candidates,
                                       size_t limit = 3);

// "topic '%s' not found", followed by "; did you mean: 'a', 'b'?" when there are suggestions.
std::string topicNotFound(std::string_view topic, const std::vector<std::string>& suggestions);

}  // namespace tarnwick::knowledge
