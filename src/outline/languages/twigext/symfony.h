#pragma once
// Symfony's template conventions for the plain Twig analysis. A bundle keeps its templates in
// `<Name>Bundle/Resources/views`, and templates refer to them as `@<Name>/…` (or `@!<Name>/…`,
// the bundle's own template); an application keeps its templates in a top-level `templates/`
// directory, which plain names refer to from anywhere.
//
// These roots are read off the paths of the templates the project walk found, so they cost no
// walk of their own: the bundles found are those the walk reaches (not those below "vendor").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outline/languages/twigext/project.h"

namespace tarnwick::outline::twigext {

struct bundleTemplatePath {
  std::string namespace_;   // the bundle directory's name without "Bundle"
  std::string logicalPath;  // the path below its Resources/views
};

// The namespace and logical path of a template below `…/<Name>Bundle/Resources/views/`, the
// outermost such directory of the path; none for any other path.
std::optional<bundleTemplatePath> bundleTemplate(std::string_view path);

// Files every bundle template of the model under its namespace and lower-cased logical path
// in `namespaceTemplates`, in walk order.
void indexBundleTemplates(projectModel& model);

// `@Name/path` and `@!Name/path`: the first bundle template in walk order with that logical
// path (two bundles of one name: the first), else the reference unchanged. A plain name: the template the path rules give when the project has it,
// else the one below the top-level `templates/` directory when the project has that, else what
// the path rules give.
std::vector<std::string> resolveSymfonyTemplateRefs(const projectModel& project, const std::string& currentFile,
                                                    const std::string& ref);

}  // namespace tarnwick::outline::twigext
