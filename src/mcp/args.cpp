/*
 * Binds a tool call's arguments into a handler's fields one property at a time, with error
 * messages worded like a JSON decoder's. Every binding call goes through find, which records the
 * property in asked_ so that noOthers can later refuse keys that no call named. fail keeps only
 * the first error, and once an error is set find returns nothing, so no later binding changes a
 * field. The constructor refuses an arguments value that is neither null nor an object before any
 * property is read.
 */
#include "mcp/args.h"

#include <limits>

#include "util/text.h"

namespace tarnwick::mcp {

// Integer, unsigned and floating values, and any other kind, all fall to the default and are named
// "number".
std::string jsonTypeName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::null: return "null";
    default: return "number";
  }
}

ArgBinder::ArgBinder(const nlohmann::json& arguments, std::string recordName)
    : args_(arguments), record_(std::move(recordName)) {
  if (!args_.is_null() && !args_.is_object()) {
    error_ = "json: cannot unmarshal " + jsonTypeName(args_) + " into Go value of type " + record_;
  }
}

// The property is recorded before any early return, so it counts as accepted even when it is
// absent or an error is already set. An exact key wins; otherwise the first key equal ignoring
// case, in the object's iteration order, is taken.
const nlohmann::json* ArgBinder::find(std::string_view prop) {
  asked_.emplace_back(prop);
  if (!ok() || !args_.is_object()) return nullptr;
  auto exact = args_.find(std::string(prop));
  const nlohmann::json* v = nullptr;
  if (exact != args_.end()) {
    v = &*exact;
  } else {
    for (auto it = args_.begin(); it != args_.end(); ++it) {
      if (util::equalFold(it.key(), prop)) {
        v = &it.value();
        break;
      }
    }
  }
  // A null value is treated as absent, so the field keeps its value.
  if (v != nullptr && v->is_null()) return nullptr;
  return v;
}

// Only the first failure is kept. A number's own text is added, so 1.5 reads "number 1.5".
void ArgBinder::fail(const nlohmann::json& value, std::string_view prop, std::string_view type) {
  if (!error_.empty()) return;
  std::string what = jsonTypeName(value);
  if (value.is_number()) what.append(" ").append(value.dump());
  error_ = "json: cannot unmarshal " + what + " into Go struct field " + record_ + "." + std::string(prop) +
           " of type " + std::string(type);
}

ArgBinder& ArgBinder::str(std::string_view prop, std::string& out) {
  if (const auto* v = find(prop)) {
    if (v->is_string()) out = v->get<std::string>();
    else fail(*v, prop, "string");
  }
  return *this;
}

ArgBinder& ArgBinder::optStr(std::string_view prop, std::optional<std::string>& out) {
  if (const auto* v = find(prop)) {
    if (v->is_string()) out = v->get<std::string>();
    else fail(*v, prop, "string");
  }
  return *this;
}

// A null element becomes an empty string. The items are gathered aside, so a bad element leaves
// out as it was.
ArgBinder& ArgBinder::strList(std::string_view prop, std::vector<std::string>& out) {
  if (const auto* v = find(prop)) {
    if (!v->is_array()) {
      fail(*v, prop, "[]string");
      return *this;
    }
    std::vector<std::string> items;
    for (const auto& e : *v) {
      if (e.is_string()) {
        items.push_back(e.get<std::string>());
      } else if (e.is_null()) {
        items.emplace_back();
      } else {
        fail(e, prop, "string");
        return *this;
      }
    }
    out = std::move(items);
  }
  return *this;
}

ArgBinder& ArgBinder::boolean(std::string_view prop, bool& out) {
  if (const auto* v = find(prop)) {
    if (v->is_boolean()) out = v->get<bool>();
    else fail(*v, prop, "bool");
  }
  return *this;
}

// Negative and small values arrive as signed integers. An unsigned value above the largest long
// long, such as 18446744073709551615, fails as a fraction does.
ArgBinder& ArgBinder::optInt(std::string_view prop, std::optional<long long>& out) {
  if (const auto* v = find(prop)) {
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      out = v->get<long long>();
    } else if (v->is_number_unsigned() &&
               v->get<unsigned long long>() <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
      out = static_cast<long long>(v->get<unsigned long long>());
    } else {
      fail(*v, prop, "int");
    }
  }
  return *this;
}

ArgBinder& ArgBinder::strOrList(std::string_view prop, std::vector<std::string>& out) {
  if (const auto* v = find(prop)) {
    if (v->is_string()) {
      out = {v->get<std::string>()};
      return *this;
    }
    // Without this pop the property would be recorded twice and listed twice in noOthers' accepted
    // list.
    asked_.pop_back();  // strList asks again
    strList(prop, out);
  }
  return *this;
}

// Each key is compared with every asked name, ignoring case. The accepted names are listed in the
// order they were bound.
ArgBinder& ArgBinder::noOthers() {
  if (!ok() || !args_.is_object()) return *this;
  for (auto it = args_.begin(); it != args_.end(); ++it) {
    bool known = false;
    for (const auto& a : asked_)
      if (util::equalFold(a, it.key())) known = true;
    if (known) continue;
    std::string accepted;
    for (const auto& a : asked_) accepted += (accepted.empty() ? "" : ", ") + a;
    error_ = "unknown argument " + util::goQuote(it.key()) +
             (asked_.empty() ? "; this tool takes no arguments" : "; accepted: " + accepted);
    break;
  }
  return *this;
}

}  // namespace tarnwick::mcp
