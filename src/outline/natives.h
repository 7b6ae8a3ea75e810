#pragma once
// What omit_native hides: a relation target that belongs to the language rather than to the
// project. Go's built-ins and the names qualified by an imported package count for every file;
// besides, each language family has its keywords and constructs (which the pattern-based
// extractors can record as calls: "if (", "isset(") and its standard library's functions.
#include <string_view>

#include "outline/extractor.h"
#include "outline/index.h"

namespace tarnwick::outline {

enum class LanguageFamily { Other, PHP, Script };

// By the file's extension: php is PHP; js, mjs, cjs, jsx, ts and tsx are JavaScript and TypeScript.
LanguageFamily familyOfFile(std::string_view path);

// A keyword, construct or standard-library function of the family: for PHP (compared without
// regard to case) its constructs and internal functions, for JavaScript and TypeScript their
// keywords and the ECMAScript global objects and functions (also as the first part of a
// qualified name: Math.max).
bool isFamilyNative(LanguageFamily family, std::string_view name);

// Whether omit_native drops `r`: its target is native by isNativeSymbol, or native to the
// family of the relation's file (From.File, or To.File for a reverse relation) and no symbol of
// `idx` has that name (an application's own count() or Map stays).
bool isNativeTarget(const Relation& r, const projectIndex& idx);

}  // namespace tarnwick::outline
