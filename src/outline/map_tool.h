#pragma once
// outline_map: the declarations the rest of the project refers to most (ranked by outline/map.h),
// grouped by file, each with its declaration's first line from the source, cut to a budget of
// tokens. The answer an assistant asks for first on a project it does not know.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool.h"
#include "outline/manager.h"
#include "outline/map.h"
#include "util/error.h"
#include "util/project_root.h"

namespace tarnwick::outline {

// What one map answer shows.
struct MapRequest {
  std::string scope;        // root-relative, "/"-separated directory or file; empty: the whole project
  size_t maxBytes = 16000;  // the whole answer, notice included
  bool json = false;
  size_t leftOut = 0;       // files the index left out, for the notice
};

struct MapAnswer {
  std::vector<std::string> texts;  // text: one; JSON: the map, then the notice
  size_t shown = 0;
  size_t total = 0;  // declarations in scope
};

// Renders the declarations of `idx` in scope, best first by `ranking`, within req.maxBytes. The
// declaration lines are read from the files shown, through `root`.
MapAnswer renderMap(const projectIndex& idx, const MapRanking& ranking, const MapRequest& req,
                    const util::ProjectRoot& root, long long maxFileSize);

// The focus the entries name: each is a file or directory of the index (all declarations of the
// files at or below it) or a symbol name as outline_symbol finds it. Fails naming an entry that
// matches nothing, with close names.
util::Result<MapFocus> resolveFocus(const projectIndex& idx, const std::vector<std::string>& entries);

// A declaration's source line as the map shows it: trimmed, cut before the body's opening brace
// (the first "{" outside brackets and quotes), control characters as spaces, at most 120
// characters (a longer one ends in "…").
std::string declarationText(std::string_view line);

// The extractors the map reads the project with. An omitted language takes every file whose
// extension a language extractor claims, each by the first extractor registered for it; files no
// extractor claims are left out.
util::Result<LanguageSelection> mapLanguage(const OutlineManager& m, const std::string& language);

// The outline_map tool over `manager`, with its own cache of ranked indexes.
mcp::Tool OutlineMapTool(std::shared_ptr<const OutlineManager> manager);

}  // namespace tarnwick::outline
