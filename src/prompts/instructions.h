#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::prompts {

// The usage guide sent as the server's instructions: the base guide, followed by the outline
// addendum when the experimental tools are on.
std::string ServerInstructions(bool experimental);

// The outline addendum as the ordered pieces it is made of.
const std::vector<std::string_view>& addendumPieces();

}  // namespace tarnwick::prompts
