/*
 * Builds a tool's object input schema, keeping properties in the given order and the required
 * names as an array, empty when none.
 */
#include "mcp/tool.h"

namespace tarnwick::mcp {

OrderedJson objectSchema(OrderedJson properties, std::vector<std::string> required) {
  OrderedJson schema = OrderedJson::object();
  schema["type"] = "object";
  // A null `properties`, such as a default-constructed value, becomes an empty object.
  schema["properties"] = properties.is_null() ? OrderedJson::object() : std::move(properties);
  schema["required"] = OrderedJson::array();
  for (auto& r : required) schema["required"].push_back(std::move(r));
  return schema;
}

}  // namespace tarnwick::mcp
