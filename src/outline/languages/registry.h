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
// last Generic, the fallback for files no other extractor claims. The PHP family reads files for
// the resolve mode given (by tokens for the scoped mode, by pattern for name matching).
std::vector<std::shared_ptr<const SymbolExtractor>> StandardExtractors(ResolveMode mode = ResolveMode::Name);

}  // namespace tarnwick::outline::languages
