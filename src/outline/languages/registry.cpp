/*
 * Builds the standard extractor list for one resolve mode, one fresh factory call per language.
 * Only the script and PHP-family extractors are given `mode`; Go, both Twig extractors and Generic
 * are built without it.
 */
#include "outline/languages/registry.h"

#include "outline/languages/generic/extractor.h"
#include "outline/languages/goext/extractor.h"
#include "outline/languages/jsext/extractor.h"
#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/nextjsext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/reactext/extractor.h"
#include "outline/languages/symfonyext/extractor.h"
#include "outline/languages/tsext/extractor.h"
#include "outline/languages/twigext/extractor.h"

namespace tarnwick::outline::languages {

// Every call builds new extractors, so two callers never share instances through this function.
// Under ResolveMode::Name the mode-taking factories read files by name matching, while the others
// are created the same way in either mode.
std::vector<std::shared_ptr<const SymbolExtractor>> StandardExtractors(ResolveMode mode) {
  return {
      goext::NewExtractor(),           jsext::NewExtractor(mode),     tsext::NewExtractor(mode),
      reactext::NewExtractor(mode),    phpext::NewExtractor(mode),    twigext::NewExtractor(),
      twigext::NewShopwareExtractor(), nextjsext::NewExtractor(mode), laravelext::NewExtractor(mode),
      symfonyext::NewExtractor(mode),  generic::NewExtractor(),
  };
}

}  // namespace tarnwick::outline::languages
