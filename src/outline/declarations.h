#pragma once
// Where names are declared, for callers outside the outline tools: which files of the project
// declare a name as a person writes it in prose ("Server.Serve", "UserController",
// "AuthService::login"), and which of some names a file no longer declares. Answered from the
// warm project indexes of the base languages (Go, JavaScript, TypeScript, React, PHP); framework
// languages add routes and services, which are not declarations one names in a sentence.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outline/manager.h"

namespace tarnwick::outline {

class DeclarationFinder {
 public:
  explicit DeclarationFinder(std::shared_ptr<const OutlineManager> manager) : manager_(std::move(manager)) {}

  // For each of `names`, the root-relative files declaring it, each once, in byte order. A
  // symbol counts when its qualified name is the name or ends with it at a "." boundary, letter
  // case and all ("::", "->" and "#" in a name read as ".", "(*T)" as "T"). Where extractors
  // name a method by itself (PHP), "Owner.member" counts in a file declaring both Owner and
  // member.
  std::vector<std::vector<std::string>> filesDeclaring(const std::vector<std::string>& names) const;

  // The names among `names` that the root-relative file does not declare; nothing when no base
  // language takes the file or it cannot be analysed.
  std::optional<std::vector<std::string>> notDeclaredIn(std::string_view file, const std::vector<std::string>& names) const;

 private:
  std::shared_ptr<const OutlineManager> manager_;
};

}  // namespace tarnwick::outline
