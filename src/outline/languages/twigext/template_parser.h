#pragma once
// Twig templates: the lexer that cuts a template into segments and the shallow tag parser that
// builds a node tree from them.
//
// Only the tags that carry structure or point at other templates get nodes of their own (block,
// macro, extends, include, embed, use, import, from, verbatim); every other tag is a generic
// node, and only the container tags have a body. A template is rejected only when a delimiter or
// a body is left open, a block or macro lacks its name, or the nesting passes maxNestingDepth.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/languages/twigext/ast.h"
#include "outline/languages/twigext/expr_parser.h"
#include "util/error.h"

namespace tarnwick::outline::twigext {

enum segmentKind { segmentText = 0, segmentPrint = 1, segmentTag = 2, segmentComment = 3 };

struct segment {
  segmentKind kind = segmentText;
  // Text: the exact characters. Print and tag: the inner text without one leading and one
  // trailing white-space-control marker ("-" or "~"), trimmed. Comment: the inner text as is.
  std::string raw;
  int line = 1;
};

struct parserOptions {
  std::map<std::string, std::string> tagAliases;  // tag name as written -> tag name as parsed
};

util::Result<std::unique_ptr<templateNode>> parseTemplateWithOptions(std::string_view content, const parserOptions& options);

util::Result<std::vector<segment>> lexTemplate(std::string_view content);

struct delimitedText {
  std::string_view inner;  // the text before the delimiter
  size_t consumed = 0;     // characters up to and including the delimiter
};
// Scans to the first `delimiter` outside single- or double-quoted strings.
util::Result<delimitedText> readDelimited(std::string_view content, std::string_view delimiter);

// The segment written back as template text (verbatim bodies).
std::string segmentSource(const segment& s);

struct tagParts {
  std::string name;
  std::string args;
};
tagParts splitTag(std::string_view raw);

// The end tag that closes a container tag's body, or empty.
std::string_view containerEndTag(std::string_view name);
bool isContainerTag(std::string_view name, std::string_view args);

std::string firstIdentifier(std::string_view raw);

struct macroSignature {
  std::string name;
  std::vector<std::string> params;
};
macroSignature parseMacroSignature(std::string_view raw, int line);

struct importStatement {
  ExprPtr template_;
  std::string alias;
};
util::Result<importStatement> parseImportStatement(std::string_view raw, int line);

struct fromImportStatement {
  ExprPtr template_;
  std::vector<importedMacro> macros;
};
util::Result<fromImportStatement> parseFromImportStatement(std::string_view raw, int line);

util::Result<ExprPtr> parseLeadingExpression(std::string_view raw, int line,
                                             const std::vector<std::string_view>& stopKeywords);

}  // namespace tarnwick::outline::twigext
