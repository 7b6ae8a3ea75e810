#include "util/blob_id.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tarnwick::util {

namespace {

// SHA-1 over a stream of bytes, fed in pieces.
class Sha1 {
 public:
  void update(std::string_view bytes) {
    total_ += bytes.size();
    size_t i = 0;
    if (used_ > 0) {
      const size_t take = std::min(bytes.size(), kBlock - used_);
      std::memcpy(buf_.data() + used_, bytes.data(), take);
      used_ += take;
      i = take;
      if (used_ < kBlock) return;
      block(buf_.data());
      used_ = 0;
    }
    for (; i + kBlock <= bytes.size(); i += kBlock) block(reinterpret_cast<const unsigned char*>(bytes.data() + i));
    used_ = bytes.size() - i;
    std::memcpy(buf_.data(), bytes.data() + i, used_);
  }

  std::array<unsigned char, 20> finish() {
    const uint64_t bits = total_ * 8;
    buf_[used_++] = 0x80;
    if (used_ > kBlock - 8) {
      std::memset(buf_.data() + used_, 0, kBlock - used_);
      block(buf_.data());
      used_ = 0;
    }
    std::memset(buf_.data() + used_, 0, kBlock - 8 - used_);
    for (int k = 0; k < 8; ++k) buf_[kBlock - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
    block(buf_.data());
    std::array<unsigned char, 20> out{};
    for (int w = 0; w < 5; ++w)
      for (int k = 0; k < 4; ++k) out[w * 4 + k] = static_cast<unsigned char>(h_[w] >> (24 - 8 * k));
    return out;
  }

 private:
  static constexpr size_t kBlock = 64;

  static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  void block(const unsigned char* p) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
      w[t] = uint32_t{p[4 * t]} << 24 | uint32_t{p[4 * t + 1]} << 16 | uint32_t{p[4 * t + 2]} << 8 | uint32_t{p[4 * t + 3]};
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t next = rotl(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = next;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
  }

  uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<unsigned char, kBlock> buf_{};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

Result<std::string> gitBlobId(std::string_view content) {
  const std::string header = "blob " + std::to_string(content.size()) + std::string(1, '\0');
  Sha1 sha;
  sha.update(header);
  sha.update(content);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (unsigned char byte : sha.finish()) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

bool isBlobId(std::string_view id) {
  if (id.size() != 40) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace tarnwick::util
