#pragma once
// Arrow components as the scoped mode reads them (React and Next.js): a capitalised const or
// let at a line start bound to
//   - an arrow function whose header may run over several lines, with generic parameters
//     (`<T,>(…) =>`), parameters holding brackets of any kind, and a return-type annotation
//     (`(…): React.JSX.Element =>`);
//   - or a `memo`/`forwardRef` wrapper (`React.` optional, type arguments allowed), whatever it
//     wraps: `forwardRef<HTMLDivElement, Props>(function Box(p, ref) {…})`, `memo(Inner)`.
// The declaration may carry a type annotation of its own. Unlike the line patterns, the
// header is read bracket by bracket, skipping strings and comments inside it.
#include <vector>

#include "outline/languages/script_common.h"
#include "util/regex.h"

namespace tarnwick::outline::scriptcommon {

// Every such declaration, in text order: group 1 is the name; the match ends just after the
// arrow's "=>" or the wrapper's "(".
std::vector<util::Match> typedArrowComponents(const ScriptFile& file);

// Merges two lists of declaration matches sorted by start: `extra` adds the matches whose start
// no match of `base` has; `base` keeps its own.
std::vector<util::Match> mergeByStart(const std::vector<util::Match>& base, const std::vector<util::Match>& extra);

// Empty when the header pattern compiled, else RE2's complaint.
std::string arrowComponentPatternError();

}  // namespace tarnwick::outline::scriptcommon
