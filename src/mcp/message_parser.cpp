#include "mcp/message_parser.h"

#include <cstring>
#include <vector>

namespace tarnwick::mcp {

namespace {

using Json = nlohmann::json;

// Builds the value from the parser's events, moving each string and key out of the parser's token
// buffer. Containers still open are kept as pointers: a parent container does not change while a
// child of it is open, so they stay valid.
class MovingBuilder {
 public:
  explicit MovingBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr), true; }
  bool boolean(bool v) { return put(v), true; }
  bool number_integer(Json::number_integer_t v) { return put(v), true; }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v), true; }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v), true; }
  bool string(Json::string_t& v) { return put(std::move(v)), true; }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))), true; }
  bool start_object(std::size_t) { return open_.push_back(put(Json::object())), true; }
  bool key(Json::string_t& k) {
    slot_ = &(*open_.back())[std::move(k)];  // a repeated key: the later value wins
    return true;
  }
  bool end_object() { return open_.pop_back(), true; }
  bool start_array(std::size_t) { return open_.push_back(put(Json::array())), true; }
  bool end_array() { return open_.pop_back(), true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  Json* put(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;  // the member the last key named
};

}  // namespace

std::optional<Json> parseMessageLine(Line& line) {
  for (size_t p = 0; p < line.pieceCount(); ++p) {
    const std::string_view piece = line.piece(p);
    if (!piece.empty() && std::memchr(piece.data(), '\0', piece.size()) != nullptr) return std::nullopt;
  }
  Json value;
  MovingBuilder builder(value);
  if (!Json::sax_parse(line.consume(), line.consumed(), &builder)) return std::nullopt;
  return value;
}

std::optional<Json> parseMessageLine(std::string_view text) {
  Line line(text);
  return parseMessageLine(line);
}

}  // namespace tarnwick::mcp
