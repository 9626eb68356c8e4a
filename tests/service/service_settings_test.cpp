/*
 * Runs Serve::parsePort over a table of optional texts. A whole decimal text with at most one sign
 * and a value from 0 to 65535 gives that port; an absent, empty or other text gives 5050.
 */
#include "service/service_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceSettings, PortFromTheEnvironmentOrTheDefault) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint16_t expected;
  } cases[] = {
      {std::nullopt, 5050},
      {"", 5050},
      {"5051", 5051},
      {"+5051", 5051},
      {"65535", 65535},
      {"0", 0},
      {"-0", 0},
      {"-1", 5050},
      {"65536", 5050},
      {"70000", 5050},
      {"abc", 5050},
      {"5051x", 5050},
      {" 5051", 5050},
      {"5051 ", 5050},
      {"+", 5050},
      {"0x10", 5050},
      {"+-1", 5050},
      {"99999999999999999999", 5050},
  };
  for (const auto &c : cases) EXPECT_EQ(Serve::parsePort(c.value), c.expected) << c.value.value_or("(absent)");
}

} // namespace
