#pragma once
// The memory as resources: the index and every topic as "memory://<topic>" (the name
// percent-encoded), read as the topic file's Markdown, with the template "memory://{topic}"
// whose argument completes to the topic names. Everything comes from the store's files at the
// moment of asking, as for the tools; reads take regular files only, never through a link.
//
// A change is seen by the file's stamp (inode, size, modification and change times), compared
// when the store directory's watch (inotify) reports a change — made by this process, another
// one or by hand — or, without a working watch, after each message and each tool call.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "knowledge/knowledge_manager.h"
#include "mcp/resources.h"

namespace tarnwick::knowledge {

inline constexpr std::string_view kMemoryScheme = "memory://";
inline constexpr std::string_view kMemoryTemplate = "memory://{topic}";

// "memory://" and the topic with every byte but letters, digits and "-._~" percent-encoded.
std::string memoryUri(std::string_view topic);
// The topic a memory uri names; nullopt for another scheme or a broken escape.
std::optional<std::string> topicOfUri(std::string_view uri);

std::shared_ptr<mcp::ResourceProvider> KnowledgeResources(std::shared_ptr<KnowledgeManager> manager);

}  // namespace tarnwick::knowledge
