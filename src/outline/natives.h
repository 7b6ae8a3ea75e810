#pragma once
// What omit_native hides: a relation target that belongs to the language rather than to the
// project. Go's built-ins and the names qualified by an imported package count for every file;
// besides, each language answers for its own names through its extractor
// (SymbolExtractor::IsNative): the keywords and constructs a pattern-based extractor can record
// as calls ("if (", "isset(") and its standard library's functions. A file's language is the
// one the index keeps for it, the language of the extractor that made its records, as when its
// resolver is chosen.
#include <string_view>

#include "outline/extractor.h"
#include "outline/index.h"

namespace tarnwick::outline {

// The registered extractor of a language as SymbolExtractor::Language names it (compared
// without regard to case); null for a language no extractor has.
const SymbolExtractor* extractorOfLanguage(std::string_view language);

// Whether `name`, the target of a relation in `file`, is native to that file's language: its
// extractor says so and, where the language's names can be declared over
// (SymbolExtractor::ProjectCanShadowNatives), no symbol of `idx` is filed under the lower-cased
// name (an application's own count() or Map stays). `lowerName` is that key when the caller
// has it at hand; empty, it is made when needed.
bool isLanguageNative(const projectIndex& idx, std::string_view file, std::string_view name,
                      std::string_view lowerName = {});

// Whether omit_native drops `r`: its target is native by isNativeSymbol, or native to the
// language of the relation's file (From.File, or To.File for a reverse relation).
bool isNativeTarget(const Relation& r, const projectIndex& idx);

}  // namespace tarnwick::outline
