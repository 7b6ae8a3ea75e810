#pragma once
// Finding the symbols a name means, and the names close to one that means nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outline/index.h"

namespace tarnwick::outline {

// A qualified name as it is compared: lower-cased, every "(*T)" read as "T".
std::string comparableName(std::string_view name);

// Positions in `idx.symbols` of the symbols `name` means: those filed under it (full or short
// name, any case); when there are none, those whose qualified name ends with it at a "."
// boundary, both read through comparableName, so "ServeMux.ServeHTTP", "(*ServeMux).ServeHTTP"
// and "http.ServeMux.ServeHTTP" all find "http.(*ServeMux).ServeHTTP". Index order.
std::vector<uint32_t> resolveSymbolName(const projectIndex& idx, std::string_view name);

// Up to `limit` symbols whose names are close to `name`, one per distinct name, closest first:
// the same last name part under another qualification, then names within a small edit distance.
std::vector<const Symbol*> closeSymbolNames(const projectIndex& idx, std::string_view name, size_t limit);

}  // namespace tarnwick::outline
