#include "util/allocator.h"

#include <gtest/gtest.h>

#include <utility>

namespace tarnwick::util {
namespace {

TEST(Allocator, HugePageModeIsTheBracketedOne) {
  const std::pair<const char*, HugePages> cases[] = {
      {"always [madvise] never\n", HugePages::OnRequest},
      {"[always] madvise never\n", HugePages::Always},
      {"always madvise [never]\n", HugePages::Never},
      {"", HugePages::Never},  // no such file: a system without transparent huge pages
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(hugePageMode(text), want) << text;
}

}  // namespace
}  // namespace tarnwick::util
