/*
 * Checks how origins are brought to one spelling, and how the set of allowed origins is made from
 * a built-in list and an optional variable. Both tests walk a table of cases and put the row's
 * name in the failure message.
 */
#include "service/origin_allowlist.h"

#include <gtest/gtest.h>

namespace {

TEST(OriginAllowlist, NormalizeTrimsDropsTrailingSlashesAndLowersCase) {
  struct Case {
    const char *name, *origin, *expected;
  } cases[] = {
      {"already normal", "https://app.example", "https://app.example"},
      {"capitals", "HTTPS://App.Example", "https://app.example"},
      {"every trailing slash", "https://app.example///", "https://app.example"},
      {"white space and line ends", " \t https://app.example/ \r\n", "https://app.example"},
      {"a path's inner slash stays", "https://app.example/a/", "https://app.example/a"},
      {"only slashes", "///", ""},
      {"only blanks", " \r\n", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(OriginAllowlist::normalize(c.origin), c.expected) << c.name;
}

TEST(OriginAllowlist, TheEnvironmentAddsOriginsAndNeverRemovesTheBuiltInOnes) {
  using Set = std::set<std::string, std::less<>>;
  // Filled from the list itself, so changing an origin needs no edit here; a set holds no repeats,
  // so the size check counts distinct origins.
  Set builtIn;
  for (std::string_view origin : OriginAllowlist::kBuiltInOrigins) builtIn.insert(std::string(origin));
  ASSERT_EQ(builtIn.size(), 6u);
  EXPECT_EQ(OriginAllowlist::build(std::nullopt), builtIn);
  EXPECT_EQ(OriginAllowlist::build(""), builtIn);

  struct Case {
    const char *name, *variable;
    Set added;
  } cases[] = {
      {"semicolon and space", "https://a.example; https://b.example", {"https://a.example", "https://b.example"}},
      {"commas, empty pieces",
       ",,https://a.example,,http://127.0.0.1:8080/,",
       {"https://a.example", "http://127.0.0.1:8080"}},
      {"normalised", "HTTPS://A.Example/", {"https://a.example"}},
      {"a built-in one again", OriginAllowlist::kBuiltInOrigins[0].data(), {}},
      {"separators only", " ;, ", {}},
      {"a tab is part of a piece", "https://a.example\thttps://b.example", {"https://a.example\thttps://b.example"}},
  };
  for (const auto &c : cases) {
    // Starting from the whole built-in set makes a row fail if its variable pushes out a built-in
    // origin; a row that adds nothing expects the set unchanged.
    Set expected = builtIn;
    expected.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(OriginAllowlist::build(c.variable), expected) << c.name;
  }
}

} // namespace
