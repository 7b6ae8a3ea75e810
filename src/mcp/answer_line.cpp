#include "mcp/answer_line.h"

#include "util/json_string.h"

namespace tarnwick::mcp {

void appendJsonStringBody(std::string& out, std::string_view s) {
  out.reserve(out.size() + util::jsonEscapedBound(s));
  util::appendJsonStringBody(out, s);
}

std::string toolResponseLine(const OrderedJson& id, ToolResult&& result) {
  static constexpr std::string_view head = "{\"jsonrpc\":\"2.0\",\"id\":", open = ",\"result\":{\"content\":[",
                                    item = "{\"type\":\"text\",\"text\":\"", itemEnd = "\"}",
                                    isError = ",\"isError\":true", close = "]}}";
  const std::string idText = id.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  size_t size = head.size() + idText.size() + open.size() + isError.size() + close.size();
  for (const auto& t : result.texts) size += item.size() + util::jsonEscapedBound(t) + itemEnd.size() + 1;

  // Sized once: the texts are escaped straight into it and nothing is moved while it fills.
  std::string line;
  line.reserve(size);
  line += head;
  line += idText;
  line += open;
  for (size_t i = 0; i < result.texts.size(); ++i) {
    if (i > 0) line += ',';
    line += item;
    util::appendJsonStringBody(line, result.texts[i]);
    line += itemEnd;
    std::string().swap(result.texts[i]);  // the text's memory back before the next is written
  }
  line += ']';
  if (result.isError) line += isError;
  line += "}}";
  return line;
}

}  // namespace tarnwick::mcp
