#pragma once
// The language extractors the server offers, in the order they are registered. The order decides
// which extractor wins a shared file extension when no language is named (JavaScript before
// Next.js for .js, PHP before Laravel and Symfony), and the order languages are listed in.
#include <memory>
#include <vector>

#include "outline/extractor.h"
#include "outline/resolve.h"

namespace tarnwick::outline::languages {

// Go, JavaScript, TypeScript, React, PHP, Twig, Shopware-Twig, Next.js, Laravel, Symfony, and
// last Generic, the fallback for files no other extractor claims. `mode` is the manager's
// resolve mode: the extensions of the scoped mode (framework edges, wider component headers, PHP
// read by tokens) are read only under ResolveMode::Scoped, so name matching keeps its answers.
std::vector<std::shared_ptr<const SymbolExtractor>> StandardExtractors(ResolveMode mode = ResolveMode::Scoped);

}  // namespace tarnwick::outline::languages
