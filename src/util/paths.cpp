/*
 * Manipulates "/"-separated paths as plain strings, touching the file system only in workingDir:
 * cleanPath is the base the join and relative forms build on, and relPath walks both cleaned paths
 * element by element to find their shared prefix.
 */
#include "util/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/file.h"
#include "util/text.h"

namespace tarnwick::util {

bool isAbsPath(std::string_view p) { return !p.empty() && p[0] == '/'; }

std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view el = p.substr(i, j - i);
    i = j + 1;
    if (el.empty() || el == ".") continue;
    // A ".." cancels the element before it; with nothing to cancel it stays in a relative path and
    // vanishes at the root, so "a/../../b" becomes "../b" and "/../x" becomes "/x".
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
      }
      continue;
    }
    parts.push_back(el);
  }
  if (parts.empty()) return rooted ? std::string("/") : std::string(".");
  std::string out;
  if (rooted) out.push_back('/');
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  return out;
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string s(a);
  s += '/';
  s.append(b);
  return cleanPath(s);
}

Result<std::string> relPath(std::string_view basepath, std::string_view targpath) {
  std::string base = cleanPath(basepath);
  std::string targ = cleanPath(targpath);
  if (targ == base) return std::string(".");
  // An empty base makes "." match no element, so base "." and target "x" give "x" instead of
  // "../x".
  if (base == ".") base.clear();
  auto fail = [&] {
    return Error("Rel: can't make " + std::string(targpath) + " relative to " + std::string(basepath));
  };
  const bool baseSlashed = !base.empty() && base[0] == '/';
  const bool targSlashed = !targ.empty() && targ[0] == '/';
  if (baseSlashed != targSlashed) return fail();
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // A remaining base element ".." cannot be undone by climbing, so no relative path exists.
  if (base.compare(b0, bi - b0, "..") == 0) return fail();
  // Each base element left needs one "..": base "a/b" and target "a/c/d" leave "b" and "c/d",
  // giving "../c/d".
  if (b0 != bl) {
    size_t seps = 0;
    for (size_t k = b0; k < bl; ++k) seps += base[k] == '/';
    std::string out = "..";
    for (size_t k = 0; k < seps; ++k) out += "/..";
    if (t0 != tl) {
      out += '/';
      out.append(targ, t0, std::string::npos);
    }
    return out;
  }
  // Base is an element prefix of target: base "a" and target "a/b/c" give "b/c".
  return targ.substr(t0);
}

std::string baseName(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t k = p.rfind('/');
  return std::string(k == std::string_view::npos ? p : p.substr(k + 1));
}

Result<std::string> workingDir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    // ERANGE means the buffer was too short, so it doubles from 4096 and retries; any other error
    // ends the call.
    if (errno != ERANGE) return Error("getwd: " + systemMessage(errno));
    buf.resize(buf.size() * 2);
  }
}

std::string toSlash(std::string_view p) {
  std::string out(p);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string extensionOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot of the base name counts even at its start: ".bashrc" gives "bashrc" and "a/b."
  // gives "".
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : toLower(base.substr(dot + 1));
}

}  // namespace tarnwick::util
