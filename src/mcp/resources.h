#pragma once
// What a module offers as resources, and how the server learns that they changed. The server
// knows resources only through this interface: it pages the list, reads, keeps the client's
// subscriptions and compares stamps to tell what changed; the module knows where its resources
// live and how to read them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tarnwick::mcp {

struct Resource {
  std::string uri;
  std::string name;
  std::string title;        // left out when empty
  std::string description;  // left out when empty
  std::string mimeType;     // left out when empty
  std::optional<uint64_t> size;
};

struct ResourceTemplate {
  std::string uriTemplate;
  std::string name;
  std::string title;        // left out when empty
  std::string description;  // left out when empty
  std::string mimeType;     // left out when empty
};

struct ResourceText {
  std::string uri;
  std::string mimeType;
  std::string text;
};

// Each resource's uri and a stamp that changes whenever its content does.
using ResourceStamps = std::map<std::string, std::string>;

// Ends a watch when destroyed.
class ResourceWatch {
 public:
  virtual ~ResourceWatch() = default;
  // False once the watch can no longer see changes (its directory was removed or replaced).
  virtual bool alive() const { return true; }
};

class ResourceProvider {
 public:
  virtual ~ResourceProvider() = default;

  // Every resource, sorted by uri (byte order).
  virtual util::Result<std::vector<Resource>> list() const = 0;
  virtual std::vector<ResourceTemplate> templates() const = 0;
  // A uri the provider does not have is an error with ErrorCode::NotFound.
  virtual util::Result<ResourceText> read(std::string_view uri) const = 0;
  // The stamps of every resource now, found without reading contents.
  virtual util::Result<ResourceStamps> stamps() const = 0;
  // The values that complete `argument` of the template `uriTemplate` for what was typed so far
  // (`value`), best first; empty for a template or argument it does not know.
  virtual std::vector<std::string> complete(std::string_view uriTemplate, std::string_view argument,
                                            std::string_view value) const = 0;
  // Starts telling `changed` (from any thread) whenever resources may have changed, by this
  // process's calls or by any other means. While the watch is alive the server compares stamps
  // only after it spoke; without one (null, or no longer alive) it compares after every message
  // and every tool call, and asks for a watch again each time.
  virtual std::unique_ptr<ResourceWatch> watch(std::function<void()> changed) const {
    (void)changed;
    return nullptr;
  }
};

// What changed between two sets of stamps: whether the set of uris differs, and the uris
// whose stamp changed, that came or that are gone, in uri order.
struct ResourceChanges {
  bool listChanged = false;
  std::vector<std::string> updated;
};
ResourceChanges compareStamps(const ResourceStamps& before, const ResourceStamps& after);

}  // namespace tarnwick::mcp
