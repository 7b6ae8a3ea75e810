#pragma once
// JSON string escaping, the one place a text becomes the inside of a JSON string literal. Two
// forms, as the two kinds of output need them:
//   - the protocol form (appendJsonStringBody): the bytes nlohmann/json writes when it dumps a
//     string with invalid UTF-8 replaced: `"` and `\` escaped, the control characters as \b \t
//     \n \f \r or \u00xx, every invalid or cut UTF-8 sequence as one U+FFFD, all else as it is;
//   - the HTML-safe form (appendJsonStringHtmlSafe): also "<", ">", "&", U+2028 and U+2029 as \u
//     escapes, and each byte that is not valid UTF-8 as \ufffd, as Go's encoding/json writes it.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::util {

// At most how many bytes `s` takes in the protocol form.
size_t jsonEscapedBound(std::string_view s);
// Appends `s` in the protocol form, without the quotes; reserves nothing (see jsonEscapedBound).
void appendJsonStringBody(std::string& out, std::string_view s);
// Appends `s` as a whole string literal (with its quotes) in the HTML-safe form.
void appendJsonStringHtmlSafe(std::string& out, std::string_view s);

}  // namespace tarnwick::util
