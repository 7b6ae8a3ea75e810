/*
 * Builds the usage guide the server sends to clients as its instructions. A fixed base guide
 * covers the memory tools. An outline addendum, kept as an ordered array of text pieces, is
 * appended only when the experimental tools are on. addendumPieces exposes those same pieces as a
 * vector, in the same order.
 */
#include "prompts/instructions.h"

#include <array>
#include <string_view>

namespace tarnwick::prompts {

namespace {

// Ends with no trailing newline. The addendum's first piece, "\n\n", supplies the break, so the
// guide alone ends cleanly on its last sentence.
constexpr std::string_view kBaseGuide =
    "# Quillmere MCP — Usage Guide\n"
    "\n"
    "## Knowledge Management\n"
    "\n"
    "This server maintains a **persistent long-term memory** for the project, stored under\n"
    "`.ai-knowledge/` in the project root.\n"
    "\n"
    "### When to recall memory\n"
    "- At the start of EVERY session, call `recall_general_memory` first.\n"
    "- Before any non-trivial task, call `list_memories` to discover the topic files, then\n"
    "  `recall_memory` for the topics relevant to the task.\n"
    "- Use `search_memories` to search across topics by keyword or tag.\n"
    "\n"
    "### When to update memory\n"
    "- After a feature or refactor that changes the architecture, update the affected topic(s) via "
    "`refine_memory`.\n"
    "- If a topic does not exist yet, create it with `memorize_new_topic`:\n"
    "  - a concise `summary` (1–2 sentences for the index),\n"
    "  - meaningful `tags` (language, framework, layer, e.g. `[\"go\",\"auth\",\"middleware\"]`),\n"
    "  - detailed `content` that future sessions can act on without re-reading source files.\n"
    "- To overwrite the project-level summary, use `memorize_general_info`.\n"
    "- Use `forget_memory` only when a topic is fully obsolete and misleading.\n"
    "\n"
    "### When memory is stale\n"
    "A topic records the project files its content names (relative paths such as `src/auth/service.ts`,\n"
    "and with the outline tools the code names in backticks, such as `AuthService.login`) by their\n"
    "content. It is **stale** when one of them has changed, been deleted or no longer declares a name\n"
    "since the topic was written (a file touched without a change does not count): `recall_memory`\n"
    "ends with \"Sources changed since this topic was written: …\", `list_memories` marks it\n"
    "\"(stale)\", and `recall_general_memory` ends with the list of stale topics.\n"
    "- Check a stale topic against the code, then `refine_memory` it with new content, or\n"
    "  `forget_memory` it when it no longer holds.\n"
    "- When it still holds as written, call `refine_memory` with only the topic: the sources are\n"
    "  recorded anew and the mark goes.\n"
    "- Name the files and symbols a topic is about in its content, so that it can tell when they change.\n"
    "\n"
    "### Workflow\n"
    "1. `recall_general_memory` → understand the project at a high level.\n"
    "2. `list_memories` → see the available topics.\n"
    "3. `recall_memory` on the relevant topics → get the details before editing code.\n"
    "4. Do your work.\n"
    "5. `refine_memory` / `memorize_new_topic` → persist what changed.\n"
    "\n"
    "### Tip: run the setup prompt\n"
    "If no memory exists yet, invoke the **memorize-project** prompt to build the knowledge\n"
    "base from scratch in a single guided pass.";

// The outline addendum, piece by piece.
constexpr std::array<std::string_view, 55> kAddendum = {
    "\n\n",
    "## Code Outline Tools\n\n",
    "Four tools expose a **symbol + dependency graph** across the project. They are powered by\n",
    "language-specific extractors and are most useful for understanding call chains, inheritance,\n",
    "and import graphs before making changes.\n\n",
    "### Tool selection\n",
    "| Goal | Tool |\n",
    "|---|---|\n",
    "| Get a first map of an unfamiliar project: what matters, ranked | `outline_map` |\n",
    "| Understand a specific function, class, or type | `outline_symbol` |\n",
    "| Understand all symbols declared in one file | `outline_file` |\n",
    "| Understand the entire project's symbol graph | `outline_project` |\n\n",
    "On an unfamiliar project, call `outline_map` first, then drill down with `outline_project`\n"
    "(`format: \"list\"`), `outline_file` and `outline_symbol`.\n\n",
    "### The `language` parameter\n",
    "Optional. Leave it out (or pass `\"auto\"`) to outline every language of the project: each file is\n",
    "read by the language the project's `composer.json` / `package.json` call for (Laravel, Symfony,\n",
    "Next.js, React, Shopware), and each root names its language. Name one language, or a list such as\n",
    "`[\"php\",\"twig\"]`, to read only those files.\n\n",
    "| Language value  | File types analysed |\n",
    "|-----------------|---------------------|\n",
    "| `go`            | `.go` |\n",
    "| `javascript`    | `.js`, `.mjs`, `.cjs` |\n",
    "| `typescript`    | `.ts` |\n",
    "| `react`         | `.jsx`, `.tsx` — components and hooks |\n",
    "| `nextjs`        | `.jsx`, `.tsx`, `.js`, `.ts` — Next.js conventions |\n",
    "| `php`           | `.php` — plain PHP |\n",
    "| `laravel`       | `.php` — Laravel routes, Eloquent relationships, commands |\n",
    "| `symfony`       | `.php` — Symfony routes, services, event subscribers |\n",
    "| `twig`          | `.twig` — template blocks, macros, imports, includes, macro calls, inheritance |\n",
    "| `shopware-twig` | `.twig` — Shopware namespaces, plugin/storefront templates, `sw_*` template directives |\n\n",
    "> **Framework languages** (`laravel`, `symfony`, `nextjs`) are supersets of their base language.\n",
    "> Use them when analysing framework-specific patterns, and the base language for generic\n",
    "> analysis.\n\n",
    "### Relation kinds\n",
    "- `calls` / `calledBy` — function call graph (both directions)\n",
    "- `uses` / `usedBy` — type references\n",
    "- `extends` / `extendedBy` — class/template inheritance\n",
    "- `implements` / `implementedBy` — interface satisfaction\n",
    "- `imports` — module/file dependencies\n",
    "- `accesses` / `accessedBy` — global variable reads\n",
    "- `assigns` / `assignedBy` — global variable writes\n\n",
    "Pass a `relations` list to focus the output, e.g. `[\"calls\",\"calledBy\"]`.\n",
    "Pass `omit_native: true` to hide stdlib/built-in symbols from the results.\n",
    "Pass `path` (a directory or file) to keep only the roots declared there; start with `format: \"list\"`.\n\n",
    "### Suggested workflows\n\n",
    "**A first look at an unfamiliar project** — the symbols that matter, ranked:\n",
    "  outline_map(path=\"src\", max_tokens=2000)\n\n",
    "**Before refactoring a function** — find everything that calls it:\n",
    "  outline_symbol(symbol=\"MyFunc\", language=\"go\", relations=[\"calledBy\"], depth=3)\n\n",
    "**Understanding a PHP class hierarchy:**\n",
    "  outline_symbol(symbol=\"UserController\", language=\"laravel\", relations=[\"extends\",\"implements\",\"calls\"])\n\n",
    "**Finding all React components that use a hook:**\n",
    "  outline_symbol(symbol=\"useAuth\", language=\"react\", relations=[\"calledBy\"], depth=2)\n\n",
    "**Full file dependency map:**\n",
    "  outline_file(file=\"src/auth/service.ts\", language=\"typescript\", depth=1, omit_native=true)",
};

}  // namespace

// Built once, on first call, from the array and in its order. Each view points into the string
// literals, which live for the whole program, so the returned reference and its views stay valid.
const std::vector<std::string_view>& addendumPieces() {
  static const std::vector<std::string_view> pieces(kAddendum.begin(), kAddendum.end());
  return pieces;
}

std::string ServerInstructions(bool experimental) {
  // The base guide is always present. Without the experimental tools, the result is exactly
  // kBaseGuide.
  std::string text(kBaseGuide);
  // Appending the pieces in array order reproduces the addendum. Since the first piece is "\n\n",
  // no separator is inserted here.
  if (experimental)
    for (auto piece : kAddendum) text += piece;
  return text;
}

}  // namespace tarnwick::prompts
