/*
 * Checks the rules that decide who may call the local service and how a request is dispatched:
 * which origins count as the extension, which Host values name this machine, and which requests
 * can be answered at once. The rules are called directly with plain values or a hand-built
 * request, so no server or socket is involved.
 */
#include "service/routes.h"

#include <gtest/gtest.h>

namespace {

TEST(CallerRules, ExtensionOriginsAreTheProductsChromiumIdsAndAnyFirefoxOne) {
  // Chromium origins must match a known id exactly once trailing slashes are gone, so two slashes
  // pass but one extra letter fails. For Firefox the prefix at the very start is enough, even with
  // nothing after it; a leading space breaks it.
  struct Case {
    const char *origin;
    bool extension;
  } cases[] = {
      {"chrome-extension://pkhjgnaofbeldmcipkhjgnaofbeldmci", true},
      {"chrome-extension://glcpanhkbfoimejdglcpanhkbfoimejd/", true},
      {"chrome-extension://nfaobkpjdlhcgmeinfaobkpjdlhcgmei//", true},
      {"moz-extension://0d1e2f3a-4b5c-6d7e-8f90-a1b2c3d4e5f6", true},
      {"moz-extension://", true},
      {"", false},
      {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // another extension
      {"chrome-extension://pkhjgnaofbeldmcipkhjgnaofbeldmcix", false}, // a longer id
      {"CHROME-EXTENSION://pkhjgnaofbeldmcipkhjgnaofbeldmci", false},  // compared as sent
      {"https://moz-extension.example", false},
      {" moz-extension://0d1e2f3a", false},
  };
  for (const auto &c : cases) EXPECT_EQ(Serve::isExtension(c.origin), c.extension) << c.origin;
}

TEST(CallerRules, TrimSlashRemovesEveryTrailingSlash) {
  EXPECT_EQ(Serve::trimSlash("/api/health///"), "/api/health");
  // The root path becomes empty, so code that compares trimmed paths must expect "" and not "/".
  EXPECT_EQ(Serve::trimSlash("/"), "");
  EXPECT_EQ(Serve::trimSlash("/a/b"), "/a/b");
  EXPECT_EQ(Serve::trimSlash(""), "");
}

TEST(CallerRules, HostNamesThisMachineAnswersTo) {
  // The port is compared as text: "05050" is refused for 5050 although the number is equal. A
  // missing Host passes, but an empty one does not.
  struct Case {
    std::optional<std::string> host;
    std::uint16_t port;
    bool local;
  } cases[] = {
      {std::nullopt, 5050, true},
      {"127.0.0.1:5050", 5050, true},
      {"localhost:5050", 5050, true},
      {"LOCALHOST:5050", 5050, true},
      {"[::1]:5050", 5050, true},
      {"127.0.0.1:5051", 5050, false},
      {"127.0.0.1", 5050, false},
      {"127.0.0.1:05050", 5050, false},
      {"attacker.example:5050", 5050, false},
      {"127.0.0.2:5050", 5050, false},
      {"[::1]", 5050, false},
      {"", 5050, false},
      {"localhost:5050.", 5050, false},
      {"127.0.0.1:5050 ", 5050, false},
      // Browsers leave HTTP's own port out of the Host header.
      {"localhost", 80, true},
      {"[::1]", 80, true},
      {"localhost:80", 80, true},
      {"attacker.example", 80, false},
  };
  // The placeholder keeps a missing header apart from an empty one in the failure message.
  for (const auto &c : cases) EXPECT_EQ(Serve::isLocalHost(c.host, c.port), c.local) << c.host.value_or("(absent)");
}

// Only routes that never wait may be answered on the server's own thread: one that waited there (for
// the card gate, or a file) would hold back every other connection.
TEST(CallerRules, OnlyHealthAndPreflightsAreAnsweredAtOnce) {
  // An empty origin means that no Origin header is sent. Both method and path count: POST to the
  // health path is not answered at once, and neither is the longer path /api/healthz.
  struct Case {
    const char *method;
    const char *path;
    const char *origin;
    bool atOnce;
  } cases[] = {
      {"GET", "/api/health", "", true},
      {"GET", "/api/health/", "https://allowed.example", true},
      {"OPTIONS", "/api/ext", "chrome-extension://pkhjgnaofbeldmcipkhjgnaofbeldmci", true},
      {"OPTIONS", "/api/devices", "", true},
      {"GET", "/api/health", "chrome-extension://pkhjgnaofbeldmcipkhjgnaofbeldmci", false}, // records the visit
      {"GET", "/api/health", "moz-extension://0d1e2f3a", false},
      {"GET", "/api/devices", "", false}, // waits for the card gate
      {"POST", "/api/ext", "", false},
      {"POST", "/api/health", "", false},
      {"GET", "/api/healthz", "", false},
  };
  for (const auto &c : cases) {
    LocalHTTP::Request request;
    request.method = c.method;
    request.path = c.path;
    // The key is in lower case because the request's header map holds its names that way.
    if (*c.origin) request.headers["origin"] = c.origin;
    EXPECT_EQ(Serve::answersAtOnce(request), c.atOnce) << c.method << " " << c.path << " " << c.origin;
  }
}

} // namespace
