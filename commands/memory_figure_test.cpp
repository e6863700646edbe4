// Memory figures as the device report prints them, halves rounded up.
#include "commands/memory_figure.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

TEST(Megabytes, OneDecimalWithHalvesRoundedUp) {
  const std::pair<int32_t, const char*> cases[] = {
      {33554432, "32.0"},     {0, "0.0"},         {1572864, "1.5"},
      {262144, "0.3"},        {52428, "0.0"},     {52429, "0.1"},
      {2147483647, "2048.0"}, {-1048576, "-1.0"}, {-262144, "-0.2"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(megabytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace bankvox
