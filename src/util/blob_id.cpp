/*
 * Computes git's blob id by feeding the header and then the content to SHA-1, and checks whether a
 * string has a blob id's shape.
 */
#include "util/blob_id.h"

#include <nettle/sha1.h>

#include <cstdint>

namespace tarnwick::util {

Result<std::string> gitBlobId(std::string_view content) {
  // Building the NUL with std::string(1, '\0') matters: a "\0" inside a literal would end it. For
  // 5 bytes of content the header is "blob 5" plus the NUL, 7 bytes in all.
  const std::string header = "blob " + std::to_string(content.size()) + std::string(1, '\0');
  sha1_ctx sha;
  sha1_init(&sha);
  sha1_update(&sha, header.size(), reinterpret_cast<const uint8_t*>(header.data()));
  sha1_update(&sha, content.size(), reinterpret_cast<const uint8_t*>(content.data()));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&sha, SHA1_DIGEST_SIZE, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA1_DIGEST_SIZE);
  for (uint8_t byte : digest) {
    // The high nibble comes first and the digits are lower case, so each byte gives two
    // characters, 40 in all.
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

bool isBlobId(std::string_view id) {
  // Upper-case digits pass this check even though gitBlobId only produces lower case.
  if (id.size() != 40) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace tarnwick::util
