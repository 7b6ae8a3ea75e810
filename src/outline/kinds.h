#pragma once
// The kinds of the outline records: the closed vocabulary of relation kinds and the symbol kinds
// the extractors produce. Symbol kinds are open (a language may add its own), but every kind an
// extractor emits or a reader tests is named here, so a kind is spelled in one place.
#include <string_view>

namespace tarnwick::outline::kinds {

// Relation kinds: the eight forward kinds and the six reverse ones.
inline constexpr std::string_view Declares = "declares";
inline constexpr std::string_view Calls = "calls";
inline constexpr std::string_view CalledBy = "calledBy";
inline constexpr std::string_view Accesses = "accesses";
inline constexpr std::string_view AccessedBy = "accessedBy";
inline constexpr std::string_view Assigns = "assigns";
inline constexpr std::string_view AssignedBy = "assignedBy";
inline constexpr std::string_view Uses = "uses";
inline constexpr std::string_view UsedBy = "usedBy";
inline constexpr std::string_view Extends = "extends";
inline constexpr std::string_view ExtendedBy = "extendedBy";
inline constexpr std::string_view Implements = "implements";
inline constexpr std::string_view ImplementedBy = "implementedBy";
inline constexpr std::string_view Imports = "imports";

// Symbol kinds. Character arrays rather than views: they initialise a Symbol's Kind in place
// (Symbol{name, kinds::Function, ...}) and compare with one directly.
inline constexpr char Function[] = "function";
inline constexpr char Method[] = "method";
inline constexpr char Type[] = "type";
inline constexpr char Struct[] = "struct";
inline constexpr char Interface[] = "interface";
inline constexpr char Variable[] = "variable";
inline constexpr char Constant[] = "constant";
// An endpoint whose kind the extractor cannot tell (both ends of an import, a whole file).
inline constexpr char Unknown[] = "unknown";
// Identified by name and file together (isFileScopedKind): a template file, a block or a macro in it.
inline constexpr char Template[] = "template";
inline constexpr char Block[] = "block";
inline constexpr char Macro[] = "macro";
// Kinds of other languages' type declarations that name lookups treat as types.
inline constexpr char Class[] = "class";
inline constexpr char Trait[] = "trait";
inline constexpr char Enum[] = "enum";

}  // namespace tarnwick::outline::kinds
