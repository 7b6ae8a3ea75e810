#pragma once
// Render edges: a PHP method that renders a Twig template named by a literal gets a "uses"
// relation to the template. The forms read:
//   ->render('…'), ->renderView('…'), ->renderStorefront('…')  on any receiver ($this, a Twig
//                                                                environment, a service)
//   #[Template('…')] / #[Template(template: '…')]               on the method declared after it
// The name must be one literal ending in ".twig" and be the whole first argument: a name built
// at run time (`'blog/' . $x`, "{$x}.twig", a variable) is no edge, and neither is a call in a
// comment or inside a string. The target is recorded as written, a symbol of kind "template"
// located at the call in the PHP file: which template it is depends on the project's Twig
// roots, so the index binds it (twigext/render_targets.h).
#include <string_view>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/phpext/extractor.h"

namespace tarnwick::outline::phpext {

// Appends the render edges of the analysed file, each (method, template name) pair once, in text
// order; a form with no method before it (or, for the attribute, after it) gives none.
void appendRenderEdges(const FileAnalysis& a, std::string_view content, std::vector<Relation>& out);

// Whether a relation is a render edge as appendRenderEdges records it.
bool isRenderEdge(const Relation& r);

// Byte ranges [start, end) of the comments and string literals of a PHP text, in text order
// (heredoc and nowdoc bodies included; an attribute's "#[" opens no comment).
std::vector<std::pair<size_t, size_t>> commentAndStringSpans(std::string_view content);

// Whether every pattern of this module compiled.
bool renderPatternsCompiled();

}  // namespace tarnwick::outline::phpext
