/*
 * Checks how a browser is recognised from a request's user agent and origin. A Firefox extension
 * origin settles the answer alone; otherwise the user agent is searched for markers, and no match
 * gives no key. The user agents are shared constants, paired with origins in one table.
 */
#include "service/browser_recognition.h"

#include <gtest/gtest.h>

namespace {

constexpr const char *kChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                "Chrome/120.0.0.0 Safari/537.36";
// The Edge and Opera strings hold the whole Chrome string plus a token of their own at the end, so
// those tokens must be looked for before Chrome/, or both browsers would be reported as "chrome".
constexpr const char *kEdge = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91";
constexpr const char *kOpera = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/120.0.0.0 Safari/537.36 OPR/106.0.0.0";
constexpr const char *kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0";
constexpr const char *kChromeExtension = "chrome-extension://pkhjgnaofbeldmcipkhjgnaofbeldmci";

TEST(BrowserRecognition, OriginThenUserAgentMarkersInOrder) {
  // An absent header is nullopt, and so is the expected key when nothing matches. The Chromium
  // origin decides nothing: with it, a Firefox user agent still gives "firefox".
  struct Case {
    const char *name;
    std::optional<std::string_view> userAgent, origin, expected;
  } cases[] = {
      {"Chrome", kChrome, kChromeExtension, "chrome"},
      {"Edge also says Chrome/", kEdge, kChromeExtension, "edge"},
      {"Opera also says Chrome/", kOpera, kChromeExtension, "opera"},
      {"Firefox user agent", kFirefox, kChromeExtension, "firefox"},
      {"a Firefox extension whatever its user agent", kEdge, "moz-extension://1234-abcd", "firefox"},
      {"a Firefox extension without user agent", std::nullopt, "moz-extension://1234-abcd", "firefox"},
      {"no marker", "curl/7.88.1", kChromeExtension, std::nullopt},
      {"no user agent", std::nullopt, kChromeExtension, std::nullopt},
      {"markers are case-sensitive", "chrome/120", std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(BrowserHelper::browserKey(c.userAgent, c.origin), c.expected) << c.name;
}

} // namespace
