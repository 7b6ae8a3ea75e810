#pragma once
// Interface inheritance in TypeScript syntax (TypeScript, and React and Next.js files written
// in it): `interface Name<…> extends A, ns.B<…>, C {`, the header spread over any number of
// lines, type parameters and arguments nested to any depth. Unlike the line patterns of the
// JavaScript family, this reader skips comments and string literals, so a code example in a
// doc comment or a template string declares nothing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/script_common.h"
#include "util/line_index.h"

namespace tarnwick::outline::scriptcommon {

// The text with every comment and the contents of every string and template literal turned
// into spaces; line feeds, quotes and everything else stay, so offsets and lines are those of
// the original. A "/" that can only start a regular expression skips that expression.
std::string blankCommentsAndStrings(std::string_view content);

struct InterfaceParent {
  size_t start = 0;  // where the parent's name is written
  size_t end = 0;    // the name ends here; type arguments are not part of it
};

// One interface declaration at a line start (optionally exported or declared).
struct InterfaceDecl {
  size_t start = 0;      // the start of its line's match (where the line's indentation begins)
  size_t nameStart = 0;
  size_t nameEnd = 0;
  // The parents of a well-formed extends list ending at the body's "{"; empty when the
  // header has no extends list or is not one this reader understands.
  std::vector<InterfaceParent> parents;
};

// Every interface declaration of the content, in text order, comments and strings left out.
std::vector<InterfaceDecl> findInterfaces(std::string_view content);

// Adds every interface with an extends list as an "interface" symbol at its first such
// declaration, after whatever the set holds already (a name listed before keeps its entry).
void addInheritingInterfaces(const std::vector<InterfaceDecl>& decls, std::string_view content, SymbolSet& symbols);

// Whether any declaration has an extends list.
bool anyInheritance(const std::vector<InterfaceDecl>& decls);

// One "extends" relation per (interface, parent) pair, in text order. The interface end is the
// symbol `reported` lists under its name (the extractor's own symbol list), else an
// "interface" symbol at its declaration. The parent is an "interface" at its first declaration
// when this file declares an interface of that name, else "unknown" at the line where it is
// written; dotted names stay whole, type arguments are dropped.
void appendInterfaceExtends(const std::vector<InterfaceDecl>& decls, std::string_view content,
                            const std::string& path, const util::LineIndex& lines,
                            const std::vector<Symbol>& reported, std::vector<Relation>& out);

// Empty when the header pattern compiled, else RE2's complaint.
std::string interfacePatternError();

// Whether a path names a file written in TypeScript syntax (".ts" or ".tsx", any letter case).
bool isTypeScriptPath(std::string_view path);

}  // namespace tarnwick::outline::scriptcommon
