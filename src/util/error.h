#pragma once
// Errors are values: an Error carries the message a user will read and, where a caller must
// tell cases apart, a code. Result<T> holds either a value or an Error.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarnwick::util {

enum class ErrorCode { Other, NotFound, Canceled, OutsideRoot };

struct Error {
  std::string message;
  ErrorCode code = ErrorCode::Other;

  Error() = default;
  explicit Error(std::string msg, ErrorCode c = ErrorCode::Other) : message(std::move(msg)), code(c) {}

  bool isNotFound() const { return code == ErrorCode::NotFound; }
  // "context: cause", keeping the cause's code.
  Error wrap(const std::string& context) const { return Error(context + ": " + message, code); }
};

// The error of work stopped because its caller gave up (the request was cancelled, the client
// went away): "context canceled", ErrorCode::Canceled.
inline Error canceledError() { return Error("context canceled", ErrorCode::Canceled); }

// Status: success or an Error.
class Status {
 public:
  Status() = default;
  Status(Error e) : err_(std::move(e)) {}  // NOLINT: implicit on purpose, `return Error(...)`
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }
  const std::string& message() const { return err_->message; }

 private:
  std::optional<Error> err_;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT
  Result(Error e) : v_(std::move(e)) {}      // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tarnwick::util
