#pragma once
// Text helpers. Strings hold bytes as read; these helpers decode UTF-8 where they must
// (white space, case) and treat each invalid byte as one character, as Go does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::util {

// Decodes one code point at s[i]; an invalid or truncated sequence yields U+FFFD with width 1.
struct Rune {
  char32_t cp;
  int width;
};
Rune decodeRune(std::string_view s, size_t i);
void appendUtf8(std::string& out, char32_t cp);
bool validUtf8(std::string_view s);

// Unicode white space as Go's unicode.IsSpace.
bool isSpaceRune(char32_t cp);
// Removes Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);
std::string trimSpaceCopy(std::string_view s);

// Lower-cases every code point (simple mapping); invalid bytes are kept as they are.
std::string toLower(std::string_view s);
// Case-insensitive equality under Unicode simple case folding.
bool equalFold(std::string_view a, std::string_view b);
// Simple case folding of every code point, for use as a comparison key.
std::string foldCase(std::string_view s);

// Go's %q: a double-quoted string literal with Go escapes.
std::string goQuote(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> splitString(std::string_view s, std::string_view sep);
std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace tarnwick::util
