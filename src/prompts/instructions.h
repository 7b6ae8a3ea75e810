#pragma once
#include <string>

namespace tarnwick::prompts {

// The usage guide sent as the server's instructions: the base guide, followed by the outline
// addendum when the experimental tools are on.
std::string ServerInstructions(bool experimental);

}  // namespace tarnwick::prompts
