#include "util/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::util {

namespace {
// strerror is not thread-safe; strerror_r comes in a GNU form (returns the text) and an XSI form
// (fills the buffer), and the headers pick one.
[[maybe_unused]] std::string errorText(const char* gnuResult, const char*) { return gnuResult; }
[[maybe_unused]] std::string errorText(int xsiResult, const char* buf) {
  return xsiResult == 0 ? std::string(buf) : std::string("unknown error");
}
}  // namespace

std::string systemMessage(int err) {
  char buf[256] = {0};
  return errorText(::strerror_r(err, buf, sizeof buf), buf);
}

Error osError(std::string_view op, const std::string& path, int err) {
  std::string msg = systemMessage(err);
  if (msg.size() > 1 && msg[0] >= 'A' && msg[0] <= 'Z' && !(msg[1] >= 'A' && msg[1] <= 'Z'))
    msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  return Error(std::string(op) + " " + path + ": " + msg, err == ENOENT ? ErrorCode::NotFound : ErrorCode::Other);
}

}  // namespace tarnwick::util
